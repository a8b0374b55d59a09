// Module loading by interface kind: file names, key-store values, the module entry.
#include "korto_factory.h"

#include <exception>
#include <string>

#include "front_common.h"
#include "front_state.h"
#include "korto/korto.h"
#include "platform/key_store.h"
#include "platform/log.h"
#include "platform/module.h"

LOG_CATEGORY(Korto)

namespace korto {
namespace {

// Key-store key that holds both the CTIFilePath text and the UseMultiBankCamera switch;
// ReadUseMultiBankCamera creates it when it is missing.
constexpr char kApplicationKey[] = "HKEY_CURRENT_USER\\Software\\Kestrana\\Quillon Suite 7\\APPLICATION_DATA";
constexpr char kAllocate[] = "CKortoFactory::AllocateKorto";
constexpr char kDeallocate[] = "CKortoFactory::DeallocateKorto";

// Records with this file's source name and the line of the call, so each factory record points at
// where it came from.
#define FACTORY_RECORD(level, function, ...)                                                                 \
    ::korto::recordAt(level, kFactorySourceFile, function, __LINE__, __VA_ARGS__)

// Runs at the start of every AllocateKorto, so the CoaXPress file name follows the key-store value
// at each load, not just the first one. This means every kind touches the key store.
void setModuleNames() {
    FrontState &s = state();
    s.moduleNames[Korto_GIGE] = "KortoGigE.so";
    s.moduleNames[Korto_CL] = "KortoCL.so";
    s.moduleNames[Korto_CXP] = CKortoFactory::ReadUseMultiBankCamera() != 0 ? "KortoCXPEx.so" : "KortoCXP.so";
    s.moduleNames[Korto_USB] = "KortoUSB.so";
}

/// Where the front itself lives: modules are taken from there and nowhere else.
std::filesystem::path frontFolder() {
    // Takes the folder of the loaded library that contains GCInitLib, which is the front itself,
    // so modules are looked up beside the front.
    return platform::Module::folderOf(reinterpret_cast<const void *>(&GCInitLib));
}

// Returns the CTIFilePath text, or an empty string both when the value is absent and when reading
// fails. Each outcome is recorded as a warning.
std::string readDescriptionFilePath() {
    auto path = platform::KeyStore::readString(kApplicationKey, "CTIFilePath");
    if (path) {
        FACTORY_RECORD(kWarning, kAllocate, "Sussessed RegCloseKey. %s ", path->c_str());
        return *path;
    }
    if (path.error().is(platform::KeyStoreCode::NotFound)) {
        FACTORY_RECORD(kWarning, kAllocate, "Sussessed RegCloseKey. %s ", "");
    } else {
        FACTORY_RECORD(kWarning, kAllocate, " Failed RegCloseKey. %s (status = %d)",
                       path.error().text.c_str(), path.error().code);
    }
    return {};
}

} // namespace

// Gives 0 when the key can be neither found nor created. A missing value is written back as 0,
// whether or not that write works. A stored value is returned as it is, and any nonzero value
// picks the CXPEx file.
uint32_t CKortoFactory::ReadUseMultiBankCamera() {
    if (!platform::KeyStore::keyExists(kApplicationKey) && !platform::KeyStore::createKey(kApplicationKey))
        return 0;
    auto value = platform::KeyStore::readDword(kApplicationKey, "UseMultiBankCamera");
    if (value) return *value;
    (void)platform::KeyStore::writeDword(kApplicationKey, "UseMultiBankCamera", 0);
    return 0;
}

int CKortoFactory::AllocateKorto(int kind, void **, IKorto **slot) {
    setModuleNames();
    // kind is checked before it indexes the tables; a null slot is also reported as an undefined
    // kind.
    if (!validKind(kind) || !slot) return kUndefinedKind;
    FrontState &s = state();
    const std::string &name = s.moduleNames[kind];

    auto module = platform::Module::load(frontFolder(), name);
    if (!module) {
        FACTORY_RECORD(kError, kAllocate, "Loading %s failed.", name.c_str());
        LOG(Korto, Info) << module.error().text;
        return kLoadFailed;
    }
    // The module is kept in the state table before its entry is looked up. Each later failure
    // unloads it again, so a failed kind leaves no file mapped.
    s.modules[kind] = std::move(*module);
    FACTORY_RECORD(kInformation, kAllocate, "Loading %s succeeded.", name.c_str());

    std::string descriptionFile;
    if (kind == Korto_CXP) descriptionFile = readDescriptionFilePath();

    auto entry = s.modules[kind].function<AllocateKortoFuncPtr>(kAllocateKortoSymbol);
    if (!entry) {
        LOG(Korto, Warning) << s.modules[kind].path().string() << " has no " << kAllocateKortoSymbol;
        s.modules[kind].unload();
        return kNoEntry;
    }
    IKorto *korto = nullptr;
    try {
        // CoaXPress gets the stored path, an empty text when none was found but never null; the
        // other kinds get null.
        korto = (*entry)(s.eventLog, kind == Korto_CXP ? descriptionFile.c_str() : nullptr);
    } catch (...) {
        // A module that throws from its entry counts as one that created nothing.
        LOG(Korto, Warning) << name << ": " << kAllocateKortoSymbol << " threw";
        korto = nullptr;
    }
    if (!korto) {
        FACTORY_RECORD(kError, kAllocate, "%s initialization failed.", name.c_str());
        s.modules[kind].unload();
        return kEntryReturnedNull;
    }
    *slot = korto;
    return kLoaded;
}

// Only unmaps the module file and leaves any system object alone. The caller must delete that
// object first, because the object's code lives in the file.
int CKortoFactory::DeallocateKorto(int kind) {
    if (!validKind(kind)) return 1;
    FrontState &s = state();
    if (!s.modules[kind].isLoaded()) {
        FACTORY_RECORD(kInformation, kDeallocate, "Unloading %s failed.", kindName(kind));
        return 1;
    }
    s.modules[kind].unload();
    FACTORY_RECORD(kInformation, kDeallocate, "Unloading %s succeeded.", kindName(kind));
    return 0;
}

// kEntryReturnedNull sets only the last error, because AllocateKorto has already recorded that
// failure. Any value outside the enum falls to the generic error.
void reportLoaderResult(int loaderResult) {
    constexpr char kFn[] = "AllocateInterfaceModule";
    switch (loaderResult) {
    case CKortoFactory::kLoaded:
        return;
    case CKortoFactory::kEntryReturnedNull:
        setLastGCError(GC_ERR_ERROR, "GCInitLib() : General error.");
        return;
    case CKortoFactory::kLoadFailed:
        record(kError, kFn, __LINE__, "Korto module could not be found.");
        setLastGCError(GC_ERR_NOT_AVAILABLE, "GCInitLib() : Korto module could not be found.");
        return;
    case CKortoFactory::kNoEntry:
        record(kError, kFn, __LINE__,
               "Korto module was loaded successfully but function could not be found.");
        setLastGCError(GC_ERR_NOT_AVAILABLE,
                       "GCInitLib() : Korto module was loaded successfully but function could not be found.");
        return;
    case CKortoFactory::kUndefinedKind:
        record(kError, kFn, __LINE__, "Undefined module name.");
        setLastGCError(GC_ERR_NOT_AVAILABLE, "GCInitLib() : Undefined module name.");
        return;
    default:
        record(kError, kFn, __LINE__, "Unknown error.");
        setLastGCError(GC_ERR_ERROR, "GCInitLib() : Unknown error.");
        return;
    }
}

} // namespace korto
