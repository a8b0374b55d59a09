// CKestranaGigEViewerApp: the viewer's application object over QApplication.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>

#include "qt_prompt.h"
#include "viewer_app_core.h"

class CMainFrame;

/// One per process. InitInstance takes the single-instance lock, writes the
/// defaults of options.ini, sets the show-corrupted switch and shows the main
/// frame; ExitInstance undoes it and, when start-up met another instance,
/// shows the already-running message. Graphical thread only.
class CKestranaGigEViewerApp final : public QApplication {
    Q_OBJECT
public:
    struct Settings {
        /// Where options.ini lives; empty: the program's folder.
        std::filesystem::path optionsFolder;
        /// false: no message box or chooser is shown (see QtPrompt).
        bool interactive = true;
    };

    /// Installs the crash filter ("QuillonDump.dmp" beside the program).
    CKestranaGigEViewerApp(int &argc, char **argv, Settings settings);
    ~CKestranaGigEViewerApp() override;

    /// false: start-up stopped (another instance runs); call ExitInstance.
    bool InitInstance();
    /// The exit step; 1 when start-up stopped at the single-instance test.
    int ExitInstance();

    /// The folder of the program, "/" and "options.ini".
    static std::string GetOptionsPath();
    void WriteDefaultOptions();
    /// The build is 64-bit only.
    static int IsWin64() { return 1; }

    /// Runs one command of the application's table.
    void OnCommand(int command);

    CMainFrame *mainFrame() const { return mainFrame_.get(); }
    viewer::ViewerAppCore &core() { return core_; }
    viewer::QtPrompt &prompt() { return prompt_; }

private:
    viewer::QtPrompt prompt_;
    viewer::ViewerAppCore core_;
    std::unique_ptr<CMainFrame> mainFrame_;
};
