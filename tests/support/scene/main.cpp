// lmscene: writes one synthetic shot (images, truth, calibration records) into a folder.
#include <cstdio>
#include <string>
#include <vector>

#include "lmscene/command_line.h"
#include "lmscene/shot_folder.h"

int main(int argc, char **argv) {
    // Drops argv[0], the program's own name, so the parser sees only the options.
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto cl = lmscene::parseCommandLine(args);
    if (!cl) {
        std::fprintf(stderr, "%s\n%s", cl.error().text.c_str(), lmscene::usage().c_str());
        // Exit status 2 marks a bad command line, printed with the usage text on stderr; a failed
        // write gives 1, and help or success give 0.
        return 2;
    }
    if (cl->help) {
        std::fputs(lmscene::usage().c_str(), stdout);
        return 0;
    }
    const lmscene::Scene scene(cl->spec);
    if (auto st = lmscene::writeShotFolder(scene, cl->out); !st) {
        std::fprintf(stderr, "lmscene: %s\n", st.error().text.c_str());
        return 1;
    }
    return 0;
}
