// QtPrompt: message boxes and file choosers.
#include "qt_prompt.h"

#include <cstdio>

#include <QFileDialog>
#include <QMessageBox>

#include "viewer_log.h"

namespace viewer {

namespace {
// Error becomes Critical. Information, and any value not listed, falls through to Information.
QMessageBox::Icon boxIcon(Prompt::Icon icon) {
    switch (icon) {
    case Prompt::Icon::Warning: return QMessageBox::Warning;
    case Prompt::Icon::Error: return QMessageBox::Critical;
    case Prompt::Icon::Question: return QMessageBox::Question;
    default: return QMessageBox::Information;
    }
}
}  // namespace

// The line is logged whether or not a person is present. Without one, it goes to stderr as
// "caption: text" and no box is built.
void QtPrompt::message(const std::string &text, const std::string &caption, Icon icon) {
    LOG(Viewer, Info) << caption << ": " << text;
    if (!interactive_) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    // exec() blocks in a local event loop until OK is pressed. If the parent window has been
    // destroyed, the QPointer reads null and the box has no parent.
    QMessageBox box(boxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    parent_);
    box.exec();
}

bool QtPrompt::question(const std::string &text, const std::string &caption) {
    // Unlike message(), a question asked without a person is not logged. It is printed with "[No]"
    // and answered false.
    if (!interactive_) {
        std::fprintf(stderr, "%s: %s [No]\n", caption.c_str(), text.c_str());
        return false;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // Any result other than Yes counts as No.
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtPrompt::saveFileName(const std::string &caption, const std::string &filter) {
    if (!interactive_) return std::nullopt;
    // No default suffix, and the overwrite question is the caller's.
    const QString path = QFileDialog::getSaveFileName(parent_, QString::fromStdString(caption), QString(),
                                                      QString::fromStdString(filter), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    // getSaveFileName returns an empty string when the chooser is cancelled, and that becomes
    // nullopt.
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace viewer
