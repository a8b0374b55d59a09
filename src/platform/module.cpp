// Shared libraries loaded by absolute path (dlopen) with symbols resolved by name (dlsym).
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/log.h"

// Module owns one dlopen handle: load checks the file name and folder, builds an absolute path and
// opens exactly that file, symbol looks names up in it, and the destructor or a move-assignment
// closes it through unload. Moves pass the handle on and leave the source empty, so each handle is
// closed once. folderOf works the other way, from an address to the folder of the loaded object
// that contains it.
LOG_CATEGORY(Platform)

namespace platform {
namespace fs = std::filesystem;
using shared::Error;

namespace {

std::string lastDlError(const char *fallback) {
    const char *text = ::dlerror();
    return text ? text : fallback;
}

// Rejects names that could leave the folder or cut the C string short: "lib.so" passes, while
// "../x.so", "sub/x.so" and ".." fail.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

shared::Result<Module> Module::load(const fs::path &folder, std::string_view fileName) {
    if (!isPlainFileName(fileName))
        return Error(ModuleCode::InvalidName,
                     "not a plain module file name: \"" + std::string(fileName) + "\"");
    if (folder.empty())
        return Error(ModuleCode::InvalidName, "no folder given for module " + std::string(fileName));
    try {
        std::error_code ec;
        fs::path absolute = fs::absolute(folder, ec);
        if (ec)
            return Error(ModuleCode::InvalidName,
                         "bad module folder " + folder.string() + ": " + ec.message());
        // A path with a '/' is never searched for: dlopen takes exactly this file.
        const fs::path path = absolute.lexically_normal() / std::string(fileName);
        struct stat st {};
        // stat follows symlinks; requiring a regular file gives a clear NotFound before dlopen
        // runs.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return Error(ModuleCode::NotFound, "module not found: " + path.string());
        ::dlerror();
        // dlerror was cleared just before, so the message read after a failure belongs to this
        // call; RTLD_NOW resolves every symbol at load time so missing ones fail here, and
        // RTLD_LOCAL keeps its symbols out of lookups for objects loaded later.
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return Error(ModuleCode::LoadFailed,
                         "cannot load " + path.string() + ": " + lastDlError("dlopen failed"));
        Module module;
        module.handle_ = handle;
        module.path_ = path;
        return module;
    } catch (const std::exception &e) {
        return Error(ModuleCode::LoadFailed, "cannot load " + std::string(fileName) + ": " + e.what());
    }
}

Module::Module(Module &&other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = nullptr;
}

Module &Module::operator=(Module &&other) noexcept {
    if (this != &other) {
        unload();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

Module::~Module() {
    unload();
}

void Module::unload() {
    if (!handle_) return;
    // A failed dlclose is only logged, and the handle is dropped either way.
    if (::dlclose(handle_) != 0) {
        LOG(Platform, Warning) << "cannot unload " << path_.string() << ": " << lastDlError("dlclose failed");
    }
    handle_ = nullptr;
}

shared::Result<void *> Module::symbol(std::string_view name) const {
    if (!handle_)
        return Error(ModuleCode::SymbolNotFound, "no module loaded to resolve " + std::string(name));
    const std::string symbolName(name);
    ::dlerror();
    // dlerror was cleared just before for the same reason; a symbol whose address is null is
    // reported as not found.
    void *address = ::dlsym(handle_, symbolName.c_str());
    if (!address)
        return Error(ModuleCode::SymbolNotFound, "symbol " + symbolName + " not found in " + path_.string() +
                                                     ": " + lastDlError("null symbol"));
    return address;
}

fs::path Module::folderOf(const void *address) {
    Dl_info info{};
    link_map *map = nullptr;
    // dladdr1 returns 0 when the address lies in no loaded object, and the result is then an empty
    // path.
    if (::dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0) return {};
    fs::path file;
    if (map && map->l_name && *map->l_name)
        file = map->l_name;
    else if (!map && info.dli_fname && *info.dli_fname)
        file = info.dli_fname;
    else
        file = "/proc/self/exe"; // the main program's link map has an empty name
    std::error_code ec;
    // canonical resolves symlinks to the real file; if it fails, the path is only made absolute.
    fs::path resolved = fs::canonical(file, ec);
    if (ec) resolved = fs::absolute(file, ec);
    return resolved.parent_path();
}

}  // namespace platform
