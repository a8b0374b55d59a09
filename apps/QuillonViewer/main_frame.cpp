// CMainFrame: MDI client, Output pane and the command menu.
#include "main_frame.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include "app_commands.h"
#include "output_view_bar.h"

// dispatch_ is declared before sink_, so it is already built when sink_ is handed it here.
CMainFrame::CMainFrame(viewer::Prompt &prompt, QWidget *parent)
    : QMainWindow(parent), dispatch_(this), sink_(std::make_unique<viewer::OutputSink>(dispatch_)) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Quillon Suite 7"));
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("MdiClient"));
    setCentralWidget(mdi_);

    // The Output bar must exist before sink_->attach below, which takes its pane and calls into
    // it.
    output_ = new COutputViewBar(prompt, this);
    addDockWidget(Qt::BottomDockWidgetArea, output_);
    // Default beep; setBeep replaces it at any time because the sink's callback reads beep_ each
    // time it runs rather than capturing this function.
    beep_ = [] { QApplication::beep(); };
    // The null test covers a setBeep given an empty function, which silences the beep instead of
    // throwing on the call.
    sink_->attach(&output_->pane(), [this] { output_->ShowErrorTab(); }, [this] {
        if (beep_) beep_();
    });

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    // Exit is wired straight to close() and never goes through commandTriggered.
    file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
    QMenu *device = menuBar()->addMenu(QStringLiteral("&Device"));
    addCommand(device, QStringLiteral("Force IP"), viewer::kCmdForceIp);
    addCommand(device, QStringLiteral("VSub"), viewer::kCmdVSub);
    addCommand(device, QStringLiteral("Multi-Casting"), viewer::kCmdMultiCasting);
    device->addSeparator();
    addCommand(device, QStringLiteral("Use External XML"), viewer::kCmdUseExternalXml);
    addCommand(device, QStringLiteral("Export XML"), viewer::kCmdExportXml);
    QMenu *image = menuBar()->addMenu(QStringLiteral("&Image"));
    addCommand(image, QStringLiteral("Save Image Settings"), viewer::kCmdSaveImageSettings);
    addCommand(image, QStringLiteral("Buffer Size"), viewer::kCmdBufferSize);
    // This is the only checkable action, so updateCommandChecks changes the check mark of this
    // entry alone.
    addCommand(image, QStringLiteral("Show Corrupted Images"), viewer::kCmdShowCorrupted, true);
    // The mark is read again each time the Image menu opens, so it follows the core's state even
    // when something else changed it.
    connect(image, &QMenu::aboutToShow, this, &CMainFrame::updateCommandChecks);
    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(output_->toggleViewAction());
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    addCommand(help, QStringLiteral("About"), viewer::kCmdAbout);
}

CMainFrame::~CMainFrame() {
    // Lines still queued go nowhere once the pane is gone.
    sink_->detach();
}

void CMainFrame::addCommand(QMenu *menu, const QString &text, int command, bool checkable) {
    QAction *action = menu->addAction(text);
    action->setCheckable(checkable);
    // After the signal, the checks are read again, so a command that flips its own state shows the
    // new mark at once.
    connect(action, &QAction::triggered, this, [this, command] {
        emit commandTriggered(command);
        updateCommandChecks();
    });
    // A second addCommand with the same id replaces the map entry, and the first action is then
    // reached by neither commandAction nor updateCommandChecks.
    actions_[command] = action;
}

QAction *CMainFrame::commandAction(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::updateCommandChecks() {
    for (auto &[command, action] : actions_)
        if (action->isCheckable()) action->setChecked(checkedTest_ && checkedTest_(command));
}

void CMainFrame::setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

void CMainFrame::AddOutputMessage(const std::string &type, const std::string &message) {
    sink_->addOutputMessage(type, message);
}
