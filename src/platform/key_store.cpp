// Key store: registry-style keys as folders under the user's configuration folder, values in one checked file
// per key.
#include "platform/key_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include "atomic_file.h"
#include "key_file.h"
#include "platform/log.h"

// Maps backslash-separated key paths onto nested folders under KeyStore::root() and keeps each
// key's values in a checksummed ".key" file inside its folder. Every path goes through resolve,
// which splits it and turns each component into a lower-cased, escaped folder name, so keys match
// regardless of ASCII case. Writers take lockStore (an in-process mutex, then a file lock on
// "<root>/.lock") before creating folders, loading, changing and storing the values file; readers
// and listings take no lock and simply load and parse. Value names are matched case-insensitively
// and keep their first spelling, and caught exceptions become Io errors.
LOG_CATEGORY(Platform)

// Layout: each key component is a folder whose name is the component lower-cased
// and percent-encoded (so "..", "/" and hidden names cannot occur); the key's
// values and its name as written live in "<folder>/.key" (key_file.h).

namespace platform {
namespace fs = std::filesystem;
using detail::hexDigit;
using detail::KeyFile;
using shared::Error;
using shared::Result;
using shared::Status;
using Value = detail::KeyValue;

namespace {

// The name starts with '.', which folderName escapes at the start of a component, so no subkey
// folder can share it.
constexpr const char *kValuesFile = ".key";
// Checked after encoding, because each escaped byte takes three characters in the folder name.
constexpr size_t kMaxComponentBytes = 255;

std::mutex gWriteMutex; // orders this process's writers before the cross-process lock

bool equalNoCase(std::string_view a, std::string_view b) {
    // Sizes must match first, so "Abc" and "abcd" differ; the empty test returns true for two
    // empty names without calling strncasecmp.
    return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

// Key paths: backslash-separated components; one leading or trailing separator is tolerated.
Result<std::vector<std::string>> splitKey(std::string_view key) {
    // Example: "\Software\Quillon\" gives "Software" and "Quillon"; "A\\B" fails with an empty
    // component, and "\" alone is an empty key name.
    if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    if (key.empty()) return Error(KeyStoreCode::InvalidName, "empty key name");
    std::vector<std::string> parts;
    for (;;) {
        size_t sep = key.find('\\');
        std::string_view part = key.substr(0, sep);
        if (part.empty()) return Error(KeyStoreCode::InvalidName, "empty component in key name");
        parts.emplace_back(part);
        if (sep == std::string_view::npos) break;
        key.remove_prefix(sep + 1);
    }
    return parts;
}

Result<std::string> folderName(std::string_view component) {
    std::string out;
    for (size_t i = 0; i < component.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(component[i]);
        // Only ASCII A to Z are lowered, so "Quillon" and "QUILLON" share a folder while other
        // bytes, UTF-8 included, pass unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        // '%' is escaped so escapes stay unambiguous, and a leading '.' becomes "%2E": ".." turns
        // into "%2E." and ".key" into "%2Ekey".
        if (c < 0x20 || c == 0x7f || c == '/' || c == '%' || (i == 0 && c == '.')) {
            out += '%';
            out += hexDigit(c >> 4);
            out += hexDigit(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    // Example: a component of 100 control bytes encodes to 300 bytes and is rejected although it
    // is only 100 bytes long.
    if (out.size() > kMaxComponentBytes)
        return Error(KeyStoreCode::InvalidName,
                     "key name component too long: " + std::string(component.substr(0, 40)));
    return out;
}

// folders[i] is the folder of the first i + 1 components, so folder() is the key itself; resolve
// only succeeds with at least one part, which keeps back() valid.
struct KeyPath {
    std::vector<std::string> parts; // as written
    std::vector<fs::path> folders;  // folder of each prefix
    const fs::path &folder() const { return folders.back(); }
};

// Example: "Software\Quillon" gives root/software and root/software/quillon, with parts kept as
// "Software" and "Quillon".
Result<KeyPath> resolve(std::string_view key) {
    auto parts = splitKey(key);
    if (!parts) return parts.error();
    KeyPath path;
    fs::path folder = KeyStore::root();
    for (const std::string &part : *parts) {
        auto name = folderName(part);
        if (!name) return name.error();
        folder /= *name;
        path.folders.push_back(folder);
    }
    path.parts = std::move(*parts);
    return path;
}

// symlink_status does not follow links, so a symlink to a folder is not a key; an error such as a
// missing path counts as not a folder.
bool isFolder(const fs::path &p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

// NotFound when the key does not exist; an existing key without a values file is empty.
Result<KeyFile> loadKey(const fs::path &folder, std::string_view fallbackName) {
    if (!isFolder(folder)) return Error(KeyStoreCode::NotFound, "no key " + folder.string());
    const fs::path file = folder / kValuesFile;
    auto text = detail::readWholeFile(file);
    if (!text) {
        // A key folder without a values file is a key with no values, named by the given spelling;
        // other read errors become Io, and a parse failure returns parseKeyFile's Io error.
        if (text.error().code == ENOENT) return KeyFile{std::string(fallbackName), {}};
        return Error(KeyStoreCode::Io, text.error().text);
    }
    return detail::parseKeyFile(*text, file);
}

Status storeKey(const fs::path &folder, const KeyFile &key) {
    detail::removeStaleTemporaries(folder / kValuesFile);
    // The values file is written with mode 0600, readable by the owner only, and any failure is
    // turned into an Io error.
    auto written = detail::replaceFileAtomically(folder / kValuesFile, detail::serializeKeyFile(key), 0600);
    if (!written) return Error(KeyStoreCode::Io, written.error().text);
    return {};
}

// Under the write lock: creates every missing folder of the path with its name file.
Status createFolders(const KeyPath &path) {
    // Walks from the outermost folder inward so each parent exists before its child; existing
    // folders and their files are left alone. Each new folder gets a values file holding just its
    // component as written, which subkeys later reports as its name.
    for (size_t i = 0; i < path.folders.size(); ++i) {
        const fs::path &folder = path.folders[i];
        if (isFolder(folder)) continue;
        auto made = detail::makeFolders(folder, 0700);
        if (!made) return Error(KeyStoreCode::Io, made.error().text);
        auto stored = storeKey(folder, KeyFile{path.parts[i], {}});
        if (!stored) return stored;
    }
    return {};
}

// Members are destroyed in reverse order, so the file lock is released before the mutex.
struct WriteLock {
    std::unique_lock<std::mutex> local;
    detail::FileLock file;
};

Result<WriteLock> lockStore() {
    // The mutex comes first so threads of this process queue here before the file lock; the root
    // is created first because the lock file lives in it.
    std::unique_lock local(gWriteMutex);
    const fs::path root = KeyStore::root();
    auto made = detail::makeFolders(root, 0700);
    if (!made) return Error(KeyStoreCode::Io, made.error().text);
    auto lock = detail::FileLock::lock(root / ".lock");
    if (!lock) return Error(KeyStoreCode::Io, lock.error().text);
    return WriteLock{std::move(local), std::move(*lock)};
}

// A damaged values file is moved aside (kept for inspection), so that a new
// write starts the key afresh instead of failing for ever.
Result<KeyFile> loadForWrite(const KeyPath &path) {
    auto key = loadKey(path.folder(), path.parts.back());
    // Only Io errors, a failed read or a corrupt file, are handled here; success and NotFound pass
    // through unchanged.
    if (key || !key.error().is(KeyStoreCode::Io)) return key;
    const fs::path file = path.folder() / kValuesFile;
    std::error_code ec;
    // On POSIX the rename replaces an earlier .key.corrupt; if it fails, the original error is
    // returned and the write stops.
    fs::rename(file, path.folder() / ".key.corrupt", ec);
    if (ec) return key;
    LOG(Platform, Warning) << key.error().text << "; moved aside as .key.corrupt";
    return KeyFile{path.parts.back(), {}};
}

// Resolving, creating, loading, merging and storing all happen under one lock, so two writers to
// the same key cannot drop each other's values.
Status writeValue(std::string_view key, std::string_view name, Value value) {
    try {
        auto path = resolve(key);
        if (!path) return path.error();
        auto lock = lockStore();
        if (!lock) return lock.error();
        auto created = createFolders(*path);
        if (!created) return created;
        auto file = loadForWrite(*path);
        if (!file) return file.error();
        value.name = std::string(name);
        bool replaced = false;
        for (Value &v : file->values) {
            if (!equalNoCase(v.name, name)) continue;
            // The stored value's type and content are replaced: writing "color" over an existing
            // "Color" keeps the name "Color".
            value.name = v.name; // the value keeps the spelling it was created with
            v = std::move(value);
            replaced = true;
            break;
        }
        if (!replaced) file->values.push_back(std::move(value));
        return storeKey(path->folder(), *file);
    } catch (const std::exception &e) {
        return Error(KeyStoreCode::Io, std::string("key store: ") + e.what());
    }
}

// A name that exists with another type gives WrongType, not NotFound, so callers can tell the two
// apart.
Result<Value> readValue(std::string_view key, std::string_view name, KeyValueType type) {
    try {
        auto path = resolve(key);
        if (!path) return path.error();
        auto file = loadKey(path->folder(), path->parts.back());
        if (!file) return file.error();
        for (Value &v : file->values) {
            if (!equalNoCase(v.name, name)) continue;
            if (v.type != type)
                return Error(KeyStoreCode::WrongType,
                             "value " + std::string(name) + " of " + std::string(key) + " has another type");
            return std::move(v);
        }
        return Error(KeyStoreCode::NotFound, "no value " + std::string(name) + " in " + std::string(key));
    } catch (const std::exception &e) {
        return Error(KeyStoreCode::Io, std::string("key store: ") + e.what());
    }
}

// HOME when set and non-empty, then the password entry of the current user, else /tmp.
fs::path homeFolder() {
    if (const char *home = std::getenv("HOME"); home && *home) return home;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

}  // namespace

// Precedence example: with XDG_CONFIG_HOME=/x and no QUILLON_KEYSTORE_DIR the root is
// /x/quillon/registry; QUILLON_KEYSTORE_DIR is used as it stands, without the quillon/registry
// suffix.
fs::path KeyStore::root() {
    if (const char *dir = std::getenv("QUILLON_KEYSTORE_DIR"); dir && *dir) return dir;
    if (const char *dir = std::getenv("XDG_CONFIG_HOME"); dir && *dir)
        return fs::path(dir) / "quillon" / "registry";
    return homeFolder() / ".config" / "quillon" / "registry";
}

Result<uint32_t> KeyStore::readDword(std::string_view key, std::string_view name) {
    auto v = readValue(key, name, KeyValueType::Dword);
    if (!v) return v.error();
    return v->dword;
}

Result<std::string> KeyStore::readString(std::string_view key, std::string_view name) {
    auto v = readValue(key, name, KeyValueType::String);
    if (!v) return v.error();
    return std::move(v->data);
}

Result<std::vector<uint8_t>> KeyStore::readBinary(std::string_view key, std::string_view name) {
    auto v = readValue(key, name, KeyValueType::Binary);
    if (!v) return v.error();
    // Binary values travel in a std::string and are copied out byte for byte.
    return std::vector<uint8_t>(v->data.begin(), v->data.end());
}

Result<uint64_t> KeyStore::readQword(std::string_view key, std::string_view name) {
    auto v = readValue(key, name, KeyValueType::Qword);
    if (!v) return v.error();
    return v->qword;
}

Status KeyStore::writeQword(std::string_view key, std::string_view name, uint64_t value) {
    Value v;
    v.type = KeyValueType::Qword;
    v.qword = value;
    return writeValue(key, name, std::move(v));
}

Status KeyStore::writeDword(std::string_view key, std::string_view name, uint32_t value) {
    Value v;
    v.type = KeyValueType::Dword;
    v.dword = value;
    return writeValue(key, name, std::move(v));
}

Status KeyStore::writeString(std::string_view key, std::string_view name, std::string_view value) {
    Value v;
    v.type = KeyValueType::String;
    v.data = std::string(value);
    return writeValue(key, name, std::move(v));
}

Status KeyStore::writeBinary(std::string_view key, std::string_view name, const std::vector<uint8_t> &value) {
    Value v;
    v.type = KeyValueType::Binary;
    v.data.assign(value.begin(), value.end());
    return writeValue(key, name, std::move(v));
}

// An unparsable key name reports false rather than an error.
bool KeyStore::keyExists(std::string_view key) {
    try {
        auto path = resolve(key);
        return path && isFolder(path->folder());
    } catch (const std::exception &) {
        return false;
    }
}

// Creating a key that already exists succeeds without changing anything.
Status KeyStore::createKey(std::string_view key) {
    try {
        auto path = resolve(key);
        if (!path) return path.error();
        auto lock = lockStore();
        if (!lock) return lock.error();
        return createFolders(*path);
    } catch (const std::exception &e) {
        return Error(KeyStoreCode::Io, std::string("key store: ") + e.what());
    }
}

Status KeyStore::deleteValue(std::string_view key, std::string_view name) {
    try {
        auto path = resolve(key);
        if (!path) return path.error();
        auto lock = lockStore();
        if (!lock) return lock.error();
        // Uses loadKey directly, so a damaged values file fails this delete with Io instead of
        // being moved aside.
        auto file = loadKey(path->folder(), path->parts.back());
        if (!file) return file.error();
        for (auto it = file->values.begin(); it != file->values.end(); ++it) {
            if (!equalNoCase(it->name, name)) continue;
            // Returns at once after erasing, since the iterator is no longer valid, so at most one
            // matching value is removed.
            file->values.erase(it);
            return storeKey(path->folder(), *file);
        }
        return Error(KeyStoreCode::NotFound, "no value " + std::string(name) + " in " + std::string(key));
    } catch (const std::exception &e) {
        return Error(KeyStoreCode::Io, std::string("key store: ") + e.what());
    }
}

Status KeyStore::deleteKey(std::string_view key) {
    try {
        auto path = resolve(key);
        if (!path) return path.error();
        auto lock = lockStore();
        if (!lock) return lock.error();
        if (!isFolder(path->folder())) return Error(KeyStoreCode::NotFound, "no key " + std::string(key));
        std::error_code ec;
        // remove_all takes the key's values file and every subkey below it.
        fs::remove_all(path->folder(), ec);
        if (ec) return Error(KeyStoreCode::Io, "cannot delete key " + std::string(key) + ": " + ec.message());
        return {};
    } catch (const std::exception &e) {
        return Error(KeyStoreCode::Io, std::string("key store: ") + e.what());
    }
}

// Errors give an empty or partial list instead of a failure; the error_code stops the directory
// walk quietly.
std::vector<std::string> KeyStore::subkeys(std::string_view key) {
    std::vector<std::string> names;
    try {
        auto path = resolve(key);
        if (!path || !isFolder(path->folder())) return names;
        std::error_code ec;
        for (fs::directory_iterator it(path->folder(), ec), end; !ec && it != end; it.increment(ec)) {
            // Plain files such as the values and lock files are skipped, and so are symlinks,
            // matching isFolder.
            if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
            const std::string folder = it->path().filename().string();
            // The name as written comes from the subkey's own file; the folder name is the fallback.
            auto sub = loadKey(it->path(), folder);
            // A subkey whose file fails to parse, or has an empty name, is listed by its folder
            // name.
            names.push_back(sub && !sub->name.empty() ? sub->name : folder);
        }
    } catch (const std::exception &e) {
        LOG(Platform, Warning) << "key store: cannot list " << key << ": " << e.what();
    }
    // Sorted case-insensitively so the order does not depend on the directory's listing order.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

std::vector<KeyValueInfo> KeyStore::values(std::string_view key) {
    std::vector<KeyValueInfo> infos;
    try {
        auto path = resolve(key);
        if (!path) return infos;
        auto file = loadKey(path->folder(), path->parts.back());
        if (!file) {
            // A missing key gives an empty list silently; any other load error is logged first.
            if (!file.error().is(KeyStoreCode::NotFound)) {
                LOG(Platform, Warning) << file.error().text;
            }
            return infos;
        }
        for (const Value &v : file->values)
            infos.push_back({v.name, v.type});
    } catch (const std::exception &e) {
        LOG(Platform, Warning) << "key store: cannot list " << key << ": " << e.what();
    }
    return infos;
}

}  // namespace platform
