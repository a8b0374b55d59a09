// A fresh temporary folder per test, removed afterwards, and a scoped environment variable.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::test {

class TempFolder {
public:
    // mkdtemp makes a new, uniquely named folder; if it fails, path_ stays empty and the
    // destructor removes nothing.
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in place, so it is given the string's own
        // writable buffer.
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }
    // Joins a name onto the folder, as in folder_ / "quillon".
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Sets (or with nullopt removes) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
        // The previous value is saved before it is changed, so the destructor can put it back.
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Restores the saved value, or removes the variable if it was unset before.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // The name is kept as a pointer, not copied, so the caller's string must outlive this object;
    // string literals do.
    const char *name_;
    std::optional<std::string> old_;
};

}  // namespace platform::test
