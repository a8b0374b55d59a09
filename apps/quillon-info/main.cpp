// quillon-info: lists the deliverables beside this program with their version records.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crash_report.h"
#include "platform/module.h"

// The program's own version record, a string defined by the build and printed first.
extern "C" const char QuillonVersionRecord_quillon_info[];

namespace {
// "Korto.V7.so" -> "QuillonVersionRecord_Korto_V7", as the build names it.
std::string recordSymbol(const std::string &fileName) {
    // This drops the last three characters, the ".so" that main's filter guarantees. For example,
    // "Korto.V7.so" becomes "Korto.V7", then "Korto_V7".
    std::string stem = fileName.substr(0, fileName.size() - 3);
    for (char &c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return "QuillonVersionRecord_" + stem;
}
}  // namespace

int main() {
    const std::filesystem::path folder = platform::programFolder();
    std::printf("Quillon Suite: %s\n", QuillonVersionRecord_quillon_info);
    std::vector<std::string> names;
    std::error_code ec;
    // An error opening the folder goes into ec instead of throwing. The loop then yields no
    // entries and the count printed is 0.
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".so") names.push_back(entry.path().filename().string());
    // The names are sorted so that the listing order does not depend on directory order.
    std::sort(names.begin(), names.end());
    int loaded = 0;
    for (const std::string &name : names) {
        auto module = platform::Module::load(folder, name);
        if (!module) {
            std::printf("  %-24s not loadable: %s\n", name.c_str(), module.error().text.c_str());
            continue;
        }
        auto record = module->symbol(recordSymbol(name));
        // A library that loads but lacks its record is neither printed nor counted.
        if (!record) continue;  // a test module, not a deliverable
        std::printf("  %-24s %s\n", name.c_str(), static_cast<const char *>(*record));
        ++loaded;
    }
    std::printf("%d deliverable libraries in %s\n", loaded, folder.c_str());
    return 0;
}
