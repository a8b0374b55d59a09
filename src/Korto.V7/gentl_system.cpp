// System exports: opening the transport system, its interfaces list, and the library information.
#include <cstring>
#include <string>

#include "front_common.h"
#include "front_state.h"
#include "korto/korto.h"

using namespace korto;

namespace {

constexpr size_t kInterfaceIdLimit = 256; // identifiers of this many bytes or more are refused
// Library info texts whose length reaches this many bytes are refused by GetInfo with
// GC_ERR_INVALID_DATA.
constexpr size_t kInfoTextLimit = 512;

// One row of GetInfo's answer: the text copied to the caller and the printf-style format that
// records it.
struct LibraryInfo {
    const char *text;
    const char *recordFormat;
};
// GetInfo indexes this table with iInfoCmd itself, so the rows must stay in the order of the
// TL_INFO_CMD values from TL_INFO_ID to TL_INFO_DISPLAYNAME, one row per value.
const LibraryInfo kLibraryInfo[] = {
    {"TL", "TL_INFO_ID ID(%s)"},
    {"Kestrana Co., Ltd.", "TL_INFO_VENDOR ID(%s)"},
    {"Kestrana Viewer", "TL_INFO_MODEL Model(%s)"},
    {"Beta Build1", "TL_INFO_VERSION Version(%s)"},
    {"Mixed", "TL_INFO_TLTYPE TLType(%s)"},
    {"Korto.V7.DLL", "TL_INFO_NAME InfoName(%s)"},
    {"C:\\Windows\\System32", "TL_INFO_PATHNAME PathName(%s)"},
    {"Kestrana Viewer / Mixed / Korto.V7.DLL / Kestrana Co., Ltd.", "TL_INFO_DISPLAYNAME DisplayName(%s)"},
};

// The IKorto object itself becomes the TL handle. With exactlyOne only an InitObject result of 1
// succeeds, otherwise any nonzero one does: a result of 2 opens through TLOpen but fails
// TLOpenMultiIF with GC_ERR_NOT_AVAILABLE.
GC_ERROR openSystem(const char *exportName, IKorto *korto, TL_HANDLE *phTL, bool exactlyOne) {
    const int ready = korto->InitObject();
    if (exactlyOne ? ready == 1 : ready != 0) {
        *phTL = toHandle(korto);
        // Registered with no parent, so the system handle is a root; interfaces opened through it
        // name it as their parent.
        HandleRegistry::add(*phTL, nullptr);
        record(kInformation, exportName, __LINE__, "TL handle was opened.");
        record(kInformation, exportName, __LINE__, "InitObject() was successed.");
        return GC_ERR_SUCCESS;
    }
    record(kError, exportName, __LINE__, "TL handle open failed.");
    record(kError, exportName, __LINE__, "InitObject() was failed.");
    return exactlyOne ? GC_ERR_NOT_AVAILABLE : GC_ERR_ERROR;
}

} // namespace

GC_ERROR TLOpen(TL_HANDLE *phTL) try {
    if (!phTL)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : phTL is invalid pointer (%X)", pointerBits(phTL));
    IKorto *korto = state().parrKorto[Korto_GIGE];
    if (!korto) {
        KORTO_RECORD(kError, "GC_ERR_INVALID_HANDLE : parrKorto[Korto_GIGE] is invalid pointer (%X)",
                     pointerBits(korto));
        return GC_ERR_INVALID_HANDLE;
    }
    return openSystem(__func__, korto, phTL, false);
}
KORTO_CATCH

GC_ERROR TLOpenMultiIF(TL_HANDLE *phTL, int32_t *peInterfaceType) try {
    if (!peInterfaceType) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : peInterfaceType is NULL");
    if (!phTL)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : phTL is invalid pointer (%X)", pointerBits(phTL));
    const int kind = *peInterfaceType;
    // validKind is tested before the array is indexed, so an out-of-range kind gives
    // GC_ERR_INVALID_HANDLE instead of reading outside parrKorto.
    IKorto *korto = validKind(kind) ? state().parrKorto[kind] : nullptr;
    if (!korto) {
        KORTO_RECORD(kError, "GC_ERR_INVALID_HANDLE : parrKorto[%d] is invalid pointer (%X)", kind,
                     pointerBits(korto));
        return GC_ERR_INVALID_HANDLE;
    }
    return openSystem(__func__, korto, phTL, true);
}
KORTO_CATCH

GC_ERROR TLClose(TL_HANDLE hTL) try {
    IKorto *korto = as<IKorto>(hTL);
    if (!korto) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : TL handle is invalid.");
    (void)korto->ExitObject();
    KORTO_RECORD(kInformation, "TL handle was closed.");
    KORTO_RECORD(kInformation, "ExitObject() was successed.");
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                   size_t *piSize) try {
    IKorto *korto = as<IKorto>(hTL);
    if (!korto)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : pKorto is invalid pointer (%X)", pointerBits(hTL));
    // iInfoCmd and the three output pointers go to the module unchecked.
    return korto->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR TLGetNumInterfaces(TL_HANDLE hTL, uint32_t *piNumIfaces) try {
    IKorto *korto = as<IKorto>(hTL);
    if (!korto)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hTL is invalid pointer (%X)", pointerBits(hTL));
    if (!piNumIfaces)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piNumIfaces is invalid pointer (%X)",
                            pointerBits(piNumIfaces));
    // GetInterfacesNum reports success as a nonzero value; zero becomes GC_ERR_ERROR with
    // *piNumIfaces as the module left it.
    if (!korto->GetInterfacesNum(piNumIfaces)) {
        KORTO_RECORD(kError, "GC_ERR_ERROR : GetInterfacesNum()");
        return GC_ERR_ERROR;
    }
    KORTO_RECORD(kInformation, "The number of interfaces is %d.", static_cast<int>(*piNumIfaces));
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t *pbChanged, uint64_t iTimeout) try {
    IKorto *korto = as<IKorto>(hTL);
    if (!korto)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : pTL is invalid pointer (%X)", pointerBits(hTL));
    // The module may leave the flag alone: start from the caller's value.
    bool changed = pbChanged && *pbChanged;
    // The module takes a bool, so it gets a local's address and the result is copied back, or null
    // when the caller gave no flag; a caller flag of 1 the module leaves alone comes back as 1.
    const int ok = korto->UpdateInterfaceList(pbChanged ? &changed : nullptr, static_cast<int64_t>(iTimeout));
    // Written back before the result is checked, so the flag is updated even when the update
    // fails.
    if (pbChanged) *pbChanged = changed ? 1 : 0;
    if (!ok) {
        KORTO_RECORD(kError, "GC_ERR_ERROR : TLUpdateInterfaceList()");
        return GC_ERR_ERROR;
    }
    KORTO_RECORD(kInformation, "TLUpdateInterfaceList() was successed.");
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char *sID, size_t *piSize) try {
    IKorto *korto = as<IKorto>(hTL);
    if (!korto) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : TL handle is invalid.");
    if (!piSize)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piSize is invalid pointer (%X)", pointerBits(piSize));
    std::string id;
    const GC_ERROR r = korto->GetInterfaceID(iIndex, &id);
    if (r != GC_ERR_SUCCESS) return r;
    // Sizes count the terminator: for an ID of "ab" needed is 3; a null sID just reports 3, and a
    // buffer declared as 2 bytes gets 3 written back with GC_ERR_INVALID_PARAMETER.
    const size_t needed = id.size() + 1;
    if (!sID) {
        *piSize = needed;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < needed) {
        *piSize = needed;
        return GC_ERR_INVALID_PARAMETER;
    }
    // Copies the terminator too, and *piSize is set to the bytes written rather than left at the
    // buffer size.
    std::memcpy(sID, id.c_str(), needed);
    *piSize = needed;
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR TLGetInterfaceInfo(TL_HANDLE hTL, const char *sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                            INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) try {
    // A null system handle or ID returns GC_ERR_INVALID_PARAMETER directly, without going through
    // KORTO_REFUSE like the other refusals.
    if (!hTL || !sIfaceID) return GC_ERR_INVALID_PARAMETER;
    IKorto *korto = as<IKorto>(hTL);
    if (!korto) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : TL handle is invalid.");
    // With the limit at 256, an ID of up to 255 bytes goes on to the module and one of 256 bytes
    // or more is refused.
    if (boundedLength(sIfaceID, kInterfaceIdLimit) >= kInterfaceIdLimit)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : The interface ID is larger than %d bytes.",
                            static_cast<int>(kInterfaceIdLimit));
    return korto->GetInterfaceInfo(sIfaceID, iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR TLOpenInterface(TL_HANDLE hTL, const char *sIfaceID, IF_HANDLE *phIface) try {
    if (!hTL) return KORTO_REFUSE("hTL is NULL.");
    IKorto *korto = as<IKorto>(hTL);
    if (!korto) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : TL handle is invalid.");
    if (!sIfaceID) return KORTO_REFUSE("sIfaceID is NULL.");
    if (!phIface) return KORTO_REFUSE("phIface is NULL.");
    const size_t length = boundedLength(sIfaceID, kInterfaceIdLimit);
    if (length >= kInterfaceIdLimit)
        return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : idLen(%d) > DF_INTERFACE_ID_LEN_LIMIT(%d)",
                            static_cast<int>(length), static_cast<int>(kInterfaceIdLimit - 1));
    const GC_ERROR r = korto->OpenInterface(sIfaceID, phIface);
    // Only a successful open registers the interface, with the system handle as its parent, so
    // removeTree on the system handle would forget it too; *phIface is not read on failure.
    if (r == GC_ERR_SUCCESS) HandleRegistry::add(*phIface, hTL);
    return r;
}
KORTO_CATCH

namespace GenICam::Client {

GC_ERROR GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) try {
    if (!piType) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piType is NULL.");
    if (!piSize) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piSize is NULL.");
    // An out-of-range command returns GC_ERR_ERROR before the table is indexed, with nothing
    // recorded.
    if (iInfoCmd < TL_INFO_ID || iInfoCmd > TL_INFO_DISPLAYNAME) return GC_ERR_ERROR;
    const LibraryInfo &info = kLibraryInfo[iInfoCmd];
    const size_t length = std::strlen(info.text);
    if (length >= kInfoTextLimit) {
        KORTO_RECORD(kError, "strLen(%d) >= DF_TL_INFO_LEN_LIM(%d)", static_cast<int>(length),
                     static_cast<int>(kInfoTextLimit));
        return GC_ERR_INVALID_DATA;
    }
    const size_t needed = length + 1;
    // A null pBuffer is a size query: *piSize is set without being read, so for the "TL" row the
    // answer is 3.
    if (!pBuffer) {
        *piType = INFO_DATATYPE_STRING;
        *piSize = needed;
        return GC_ERR_SUCCESS;
    }
    // The too-small case writes back the needed size so the caller can retry; pBuffer is left
    // untouched.
    if (*piSize < needed) {
        KORTO_RECORD(kError, "The size of the buffer received as an argument is small.");
        KORTO_RECORD(kWarning, "GC_ERR_INVALID_PARAMETER : piSize(%d)", static_cast<int>(*piSize));
        *piSize = needed;
        return GC_ERR_INVALID_PARAMETER;
    }
    std::memcpy(pBuffer, info.text, needed);
    *piType = INFO_DATATYPE_STRING;
    *piSize = needed;
    KORTO_RECORD(kInformation, info.recordFormat, info.text);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

} // namespace GenICam::Client

// The undecorated C export forwards to GenICam::Client::GetInfo so both names share one set of
// checks; the callee has its own function-try-block.
GC_ERROR GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer, size_t *piSize) {
    return GenICam::Client::GetInfo(iInfoCmd, piType, pBuffer, piSize);
}
