// ScriptedPrompt: answers the viewer's prompts from a script and records what was shown.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "prompt.h"

namespace viewer::test {

class ScriptedPrompt final : public Prompt {
public:
    struct Shown {
        std::string text;
        std::string caption;
    };

    void message(const std::string &text, const std::string &caption, Icon) override {
        messages.push_back({text, caption});
    }
    bool question(const std::string &text, const std::string &caption) override {
        questions.push_back({text, caption});
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::optional<std::string> saveFileName(const std::string &, const std::string &filter) override {
        filters.push_back(filter);
        if (files.empty()) return std::nullopt;
        std::optional<std::string> path = files.front();
        files.pop_front();
        return path;
    }

    std::deque<bool> answers;                       // Yes/No, in order; No when empty
    std::deque<std::optional<std::string>> files;   // chosen files; cancelled when empty
    std::vector<Shown> messages;
    std::vector<Shown> questions;
    std::vector<std::string> filters;
};

}  // namespace viewer::test
