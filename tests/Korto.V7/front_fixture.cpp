// The temporary front folder of the tests.
#include "front_fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "korto/korto.h"

namespace fs = std::filesystem;

namespace {

// Maps a build variant to the module file path fixed at compile time. A value outside the three
// enumerators falls through to an empty path, and the copy_file call in the constructor then
// throws on it.
std::string buildOf(ModuleBuild build) {
    switch (build) {
    case ModuleBuild::Complete:
        return KORTO_TEST_MODULE_COMPLETE;
    case ModuleBuild::WithoutEntry:
        return KORTO_TEST_MODULE_NOENTRY;
    case ModuleBuild::EntryReturnsNull:
        return KORTO_TEST_MODULE_NULL;
    }
    return {};
}

// The escaped record text "<kind> : \n\r<message>\n\r<module>\n\r<file>\n\r<function>\n\r<line>..."
std::vector<std::string> splitRecord(const std::string &escaped) {
    std::vector<std::string> parts;
    // The separator is the literal four-character text backslash, n, backslash, r, not real
    // control characters. For example, "E : \n\rmsg\n\rmod" splits into {"E : ", "msg", "mod"};
    // text without a separator gives one part, and a trailing separator gives a final empty part.
    const std::string sep = "\\n\\r";
    size_t start = 0;
    while (true) {
        const size_t at = escaped.find(sep, start);
        // When no separator is left, npos as the length takes the rest of the string, and the loop
        // then ends.
        parts.push_back(escaped.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + sep.size();
    }
    return parts;
}

} // namespace

FrontFolder::FrontFolder(ModuleList modules) {
    // mkdtemp overwrites the six X's in place, so the string's buffer must be writable and keep
    // its length; afterwards the string names the created folder.
    std::string pattern = (fs::temp_directory_path() / "korto-front-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    // With default copy options, copy_file throws when the target already exists, so a module list
    // with a duplicate file name, or one named Korto.V7.so, makes the constructor throw.
    fs::copy_file(KORTO_FRONT_PATH, folder_ / "Korto.V7.so");
    for (const auto &[name, build] : modules)
        fs::copy_file(buildOf(build), folder_ / name);
    ::setenv("QUILLON_KEYSTORE_DIR", (folder_ / "registry").c_str(), 1);
    ::setenv("QUILLON_STATE_DIR", (folder_ / "state").c_str(), 1);
    // Both variables are set before dlopen, so anything the front reads while loading already sees
    // this folder. setenv is process-wide and overwrites the values of any earlier instance.
    // RTLD_NOW resolves all symbols here rather than on first call.
    front_ = ::dlopen((folder_ / "Korto.V7.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!front_) throw std::runtime_error(std::string("cannot load the front: ") + ::dlerror());
}

// The front is unloaded first, then each module handle that control() opened is closed once,
// matching its own dlopen. The error_code overload keeps remove_all from throwing out of the
// destructor.
FrontFolder::~FrontFolder() {
    if (front_) ::dlclose(front_);
    for (void *m : modules_)
        ::dlclose(m);
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

// Throwing instead of returning null means fn<F>() never hands a test a null function pointer.
void *FrontFolder::symbol(const char *name) const {
    void *s = ::dlsym(front_, name);
    if (!s) throw std::runtime_error(std::string("front has no export ") + name);
    return s;
}

// dlopen of a path the process already loaded returns that same image, so if the front loaded this
// file, the block returned here is the one its module uses.
ModuleControl *FrontFolder::control(const std::string &fileName) {
    void *m = ::dlopen((folder_ / fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m) throw std::runtime_error(std::string("cannot load ") + fileName + ": " + ::dlerror());
    // The handle is recorded before the symbol lookup, so the destructor still closes it when the
    // lookup throws.
    modules_.push_back(m);
    auto get = reinterpret_cast<ControlFn>(::dlsym(m, kControlSymbol));
    if (!get) throw std::runtime_error("module has no control block");
    return get();
}

std::vector<FrontRecord> FrontFolder::records() const {
    std::vector<FrontRecord> out;
    // If the log file does not exist, the stream is failed and the loop reads nothing, so the
    // result is empty rather than an error.
    std::ifstream in(folder_ / "state" / "eventlog" / "Korto7.log");
    std::string line;
    while (std::getline(in, line)) {
        // "<time> <type> <id> <message>"
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        const size_t c = line.find(' ', b + 1);
        // Lines with fewer than three blanks are skipped; the type is the second word, and
        // everything after the third blank is the escaped record.
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
        FrontRecord r;
        r.type = line.substr(a + 1, b - a - 1);
        const std::vector<std::string> parts = splitRecord(line.substr(c + 1));
        // parts[0] is the "<kind> : " header and is dropped; records with fewer than five parts
        // are skipped, and the line field is not read.
        if (parts.size() < 5) continue;
        r.message = parts[1];
        r.module = parts[2];
        r.sourceFile = parts[3];
        r.function = parts[4];
        out.push_back(std::move(r));
    }
    return out;
}

// Each call rereads and parses the whole log; an empty function matches a record from any
// function.
bool FrontFolder::hasRecord(const std::string &type, const std::string &message,
                            const std::string &function) const {
    for (const FrontRecord &r : records())
        if (r.type == type && r.message == message && (function.empty() || r.function == function))
            return true;
    return false;
}

// The 600-byte buffer is zeroed and its size is passed in and out. If the call itself fails, a
// marker text is returned instead of an exception, so a comparison in a test shows it.
std::string FrontFolder::lastErrorText() const {
    auto getLastError = FRONT_FN(*this, GCGetLastError);
    GC_ERROR code = 0;
    char text[600] = {};
    size_t size = sizeof text;
    if (getLastError(&code, text, &size) != GC_ERR_SUCCESS) return "<GCGetLastError failed>";
    return text;
}
