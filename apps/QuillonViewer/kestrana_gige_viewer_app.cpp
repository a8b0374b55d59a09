// CKestranaGigEViewerApp: start-up, exit and the application's commands.
#include "kestrana_gige_viewer_app.h"

#include "main_frame.h"
#include "platform/crash_report.h"
#include "shared/crash_dump_filter.h"
#include "viewer_log.h"

namespace {
std::filesystem::path optionsFolderOf(const CKestranaGigEViewerApp::Settings &settings) {
    return settings.optionsFolder.empty() ? platform::programFolder() : settings.optionsFolder;
}

// Before anything else of the application, so that a crash during start-up leaves its dump too.
int installCrashFilter() {
    shared::CrashDumpFilter::install("QuillonDump.dmp");
    return 0;
}
}  // namespace

CKestranaGigEViewerApp::CKestranaGigEViewerApp(int &argc, char **argv, Settings settings)
    : QApplication((installCrashFilter(), argc), argv), prompt_(settings.interactive),
      core_(optionsFolderOf(settings), prompt_) {
    setApplicationName(QStringLiteral("Quillon Suite 7"));
    setOrganizationName(QStringLiteral("Kestrana"));
}

CKestranaGigEViewerApp::~CKestranaGigEViewerApp() = default;

std::string CKestranaGigEViewerApp::GetOptionsPath() {
    return (platform::programFolder() / viewer::ViewerAppCore::kOptionsFileName).string();
}

void CKestranaGigEViewerApp::WriteDefaultOptions() { core_.writeDefaultOptions(); }

// Start-up has no steps for OLE, the common controls, the restart manager, an application identifier or the
// taskbar: Qt on Linux has no counterpart of them. The settings profile is the key store under kProfileKey.
bool CKestranaGigEViewerApp::InitInstance() {
    if (!core_.acquireInstanceLock()) return false;
    WriteDefaultOptions();
    core_.setShowCorrupted(1);
    mainFrame_ = std::make_unique<CMainFrame>(prompt_);
    prompt_.setParent(mainFrame_.get());
    mainFrame_->setCheckedTest([this](int command) { return core_.isChecked(command); });
    connect(mainFrame_.get(), &CMainFrame::commandTriggered, this, &CKestranaGigEViewerApp::OnCommand);
    mainFrame_->updateCommandChecks();
    mainFrame_->resize(1024, 768);
    mainFrame_->show();
    viewer::trace("CKestranaGigEViewerApp::InitInstance", __LINE__, "Quillon Viewer Start!!");
    return true;
}

int CKestranaGigEViewerApp::ExitInstance() {
    viewer::trace("CKestranaGigEViewerApp::ExitInstance", __LINE__, "Quillon Viewer End!!");
    if (core_.alreadyRunning())
        prompt_.message(viewer::ViewerAppCore::kAlreadyRunning, "Quillon Suite 7", viewer::Prompt::Icon::Warning);
    viewer::trace("CKestranaGigEViewerApp::ExitInstance", __LINE__, "CKestranaGigEViewerApp::ExitInstance - complete");
    prompt_.setParent(nullptr);
    mainFrame_.reset();
    return core_.alreadyRunning() ? 1 : 0;
}

void CKestranaGigEViewerApp::OnCommand(int command) {
    core_.execute(command);
    if (mainFrame_) mainFrame_->updateCommandChecks();
}
