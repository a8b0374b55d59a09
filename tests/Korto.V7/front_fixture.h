// A private copy of the front and its modules in a temporary folder, loaded with dlopen, and its event-log
// records.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_module.h"

/// Test module builds, as their file name in the build tree.
enum class ModuleBuild { Complete, WithoutEntry, EntryReturnsNull };

/// One record of the source "Korto7" as the front wrote it.
struct FrontRecord {
    std::string type; ///< "Error", "Warning", "Information", "Success"
    std::string message;
    std::string module;
    std::string sourceFile;
    std::string function;
};

/// Copies Korto.V7.so and the given modules (under the given file names)
/// into a fresh folder, points the key store and the state folder there and
/// loads the copied front. Each instance has its own front, with its own
/// globals, so tests never share library state.
using ModuleList = std::vector<std::pair<std::string, ModuleBuild>>;

class FrontFolder {
public:
    explicit FrontFolder(ModuleList modules = {{"KortoGigE.so", ModuleBuild::Complete}});
    ~FrontFolder();
    FrontFolder(const FrontFolder &) = delete;
    FrontFolder &operator=(const FrontFolder &) = delete;

    template <class F> F fn(const char *name) const { return reinterpret_cast<F>(symbol(name)); }
    /// The control block of a module file in the folder (loaded by the front or not).
    ModuleControl *control(const std::string &fileName);
    std::vector<FrontRecord> records() const;
    bool hasRecord(const std::string &type, const std::string &message,
                   const std::string &function = {}) const;
    /// The calling thread's last-error text through GCGetLastError.
    std::string lastErrorText() const;

    const std::filesystem::path &folder() const { return folder_; }

private:
    void *symbol(const char *name) const;

    std::filesystem::path folder_;
    void *front_ = nullptr;
    std::vector<void *> modules_;
};

#define FRONT_FN(front, name) (front).fn<decltype(&name)>(#name)
