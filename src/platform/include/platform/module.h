// Shared libraries loaded by absolute path from a given folder, with symbols resolved by name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace platform {

enum class ModuleCode { NotFound = 1, LoadFailed, SymbolNotFound, InvalidName };

/// A loaded shared library; unloads when destroyed. Move-only. Owner thread only.
class Module {
public:
    /// Loads folder/fileName by absolute path, never through the library search
    /// path. fileName must be a plain file name (no separators, not "..").
    static shared::Result<Module> load(const std::filesystem::path &folder, std::string_view fileName);

    Module() = default;
    Module(Module &&other) noexcept;
    Module &operator=(Module &&other) noexcept;
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    ~Module();

    bool isLoaded() const { return handle_ != nullptr; }
    const std::filesystem::path &path() const { return path_; }
    shared::Result<void *> symbol(std::string_view name) const;
    template <class F>
    shared::Result<F> function(std::string_view name) const {
        auto s = symbol(name);
        if (!s) return s.error();
        return reinterpret_cast<F>(*s);
    }
    void unload();

    /// The folder of the shared object (or program) that holds `address`:
    /// how a library finds its own folder.
    static std::filesystem::path folderOf(const void *address);

private:
    void *handle_ = nullptr;
    std::filesystem::path path_;
};

}  // namespace platform
