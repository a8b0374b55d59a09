// Prompt: the message boxes, questions and file choosers of the viewer, behind one small interface.
#pragma once

#include <optional>
#include <string>

namespace viewer {

/// What the viewer asks of the person in front of it. Every pane and dialog
/// reaches message boxes, yes/no questions and file choosers only through
/// this, so that tests answer them and a program run without a person
/// (--non-interactive) never blocks. Graphical thread only.
class Prompt {
public:
    enum class Icon { Information, Warning, Error, Question };

    virtual ~Prompt() = default;

    /// A message with an OK button; returns when it was acknowledged.
    virtual void message(const std::string &text, const std::string &caption, Icon icon) = 0;
    /// A Yes/No question; true for Yes.
    virtual bool question(const std::string &text, const std::string &caption) = 0;
    /// A file chooser for saving. `filter` is a Qt name filter such as
    /// "TEXT File(*.txt)". The chosen file need not exist, and the chooser
    /// never asks about overwriting (the caller does). nullopt: cancelled.
    virtual std::optional<std::string> saveFileName(const std::string &caption, const std::string &filter) = 0;
};

}  // namespace viewer
