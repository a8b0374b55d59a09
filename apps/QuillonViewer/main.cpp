// The viewer program: the application object, its start-up, the event loop and its exit step.
#include <cstring>

#include "kestrana_gige_viewer_app.h"

int main(int argc, char **argv) {
    CKestranaGigEViewerApp::Settings settings;
    // --non-interactive: for scripts and tests; prompts go to stderr, questions are answered No.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--non-interactive") == 0) settings.interactive = false;
    CKestranaGigEViewerApp app(argc, argv, settings);
    if (!app.InitInstance()) return app.ExitInstance();
    const int result = app.exec();
    const int exitResult = app.ExitInstance();
    return result != 0 ? result : exitResult;
}
