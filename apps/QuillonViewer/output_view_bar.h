// COutputViewBar: the Output pane, a dock with the INFO and ERROR lists on tabs at the bottom.
#pragma once

#include <string>

#include <QDockWidget>

#include "output_pane.h"

class COutputList;
class QTabWidget;

/// The viewer's visible log. Lines arrive through AddMessage on the
/// graphical thread (the main frame's sink routes every report here); the
/// report requests save a whole list without asking. On creation the INFO
/// list holds "The program has started successfully." and "Enjoy using it!".
/// Graphical thread only.
class COutputViewBar final : public QDockWidget {
    Q_OBJECT
public:
    COutputViewBar(viewer::Prompt &prompt, QWidget *parent = nullptr);

    void AddMessage(const std::string &type, const std::string &message);
    void ShowErrorTab();

    /// The report requests: every row of the ERROR (or INFO) list appended
    /// to the file, never asking. 1 saved, 0 not saved, -1 no path.
    int SaveErrorListTo(const std::string &path);
    int SaveInfoListTo(const std::string &path);

    viewer::OutputPane &pane() { return pane_; }
    COutputList *list(viewer::OutputTab tab) const { return tab == viewer::OutputTab::Error ? error_ : info_; }
    QTabWidget *tabs() const { return tabs_; }

private:
    viewer::OutputPane pane_;
    QTabWidget *tabs_;
    COutputList *info_;
    COutputList *error_;
};
