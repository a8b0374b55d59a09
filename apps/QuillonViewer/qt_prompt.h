// QtPrompt: the viewer's prompts as Qt message boxes and file choosers, or on stderr without a person.
#pragma once

#include <QPointer>
#include <QWidget>

#include "prompt.h"

namespace viewer {

/// Message boxes and file choosers over the given parent window. Built
/// non-interactive, it shows nothing: messages go to stderr and to the log,
/// questions are answered No and choosers cancelled, so that a program run
/// by scripts or tests never waits for a click. Graphical thread only.
class QtPrompt final : public Prompt {
public:
    explicit QtPrompt(bool interactive) : interactive_(interactive) {}

    void setParent(QWidget *parent) { parent_ = parent; }

    void message(const std::string &text, const std::string &caption, Icon icon) override;
    bool question(const std::string &text, const std::string &caption) override;
    std::optional<std::string> saveFileName(const std::string &caption, const std::string &filter) override;

private:
    bool interactive_;
    QPointer<QWidget> parent_;
};

}  // namespace viewer
