// CMainFrame: the viewer's main window: the MDI client for image windows and the docked panes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QMainWindow>

#include "output_sink.h"
#include "prompt.h"
#include "shared_qt/qt_dispatch.h"

class COutputViewBar;
class QAction;
class QMdiArea;

/// Kept thin: its central widget is the MDI client, the Output pane is docked
/// at the bottom, and its menu turns the application's commands into
/// commandTriggered(). AddOutputMessage is the viewer's one visible log.
/// Graphical thread only, except outputSink().post().
class CMainFrame final : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(viewer::Prompt &prompt, QWidget *parent = nullptr);
    ~CMainFrame() override;

    /// A type of exactly "Error" shows the ERROR tab and beeps; then the
    /// Output pane adds the line. Graphical thread only.
    void AddOutputMessage(const std::string &type, const std::string &message);
    /// Worker threads post their lines here; they arrive in order on the
    /// graphical thread.
    viewer::OutputSink &outputSink() { return *sink_; }

    COutputViewBar *outputBar() const { return output_; }
    QMdiArea *mdiArea() const { return mdi_; }

    /// How the menu learns whether a command shows a check mark.
    void setCheckedTest(std::function<bool(int command)> test) { checkedTest_ = std::move(test); }
    /// The menu action of an application command, or null.
    QAction *commandAction(int command) const;
    /// Re-reads the check marks of the command actions.
    void updateCommandChecks();
    /// Replaces the beep (QApplication::beep): where no sound device exists
    /// it goes to a null sink, and tests count it.
    void setBeep(std::function<void()> beep);

signals:
    void commandTriggered(int command);

private:
    void addCommand(QMenu *menu, const QString &text, int command, bool checkable = false);

    sharedqt::QtDispatch dispatch_;
    std::unique_ptr<viewer::OutputSink> sink_;
    QMdiArea *mdi_;
    COutputViewBar *output_;
    std::function<bool(int)> checkedTest_;
    std::function<void()> beep_;
    std::map<int, QAction *> actions_;
};
