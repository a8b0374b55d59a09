// CKortoGigEOperator: description loading, acquisition parameters and maintenance for GigE Vision devices.
#include "kortoops/korto_gige_operator.h"

#include <cstdio>
#include <vector>

#include "kortoops/description_loader.h"
#include "kortoops/description_url.h"
#include "kortoops/maintenance_library.h"
#include "nodemap/device_description.h"
#include "nodemap/interfaces.h"
#include "platform/log.h"
#include "shared/trace_text.h"

LOG_CATEGORY(KortoOperators)

namespace {

// The control-privilege register: IsDeviceControllable reads it as a raw 32-bit value and treats
// any nonzero content as controllable.
constexpr uint64_t kRegControlPrivilege = 0x0A00;
constexpr uint64_t kRegSensorWidth = 0x10006220;
constexpr uint64_t kRegSensorHeight = 0x10006320;
// The value LoadMaintenance compares the CCP reading against and writes when the reading differs
// or can't be read.
constexpr uint32_t kPrivilegeControl = 2;
// 300000 ms is five minutes, passed unchanged to the maintenance library's function.
constexpr unsigned kMaintenanceTimeoutMs = 300000;
// Devices of this model take no maintenance from the viewer.
constexpr const char *kNoMaintenanceModel = "VozU_Zuzedur";

// Reverses the byte order of a raw register read, e.g. 0x00000A00 becomes 0x000A0000; only the old
// maintenance path's sensor size reads go through it.
uint32_t byteSwap(uint32_t v) { return __builtin_bswap32(v); }

// Port failures carry the transport's (negative) GenTL code; the node map's own codes are positive.
bool isTransportError(const nodemap::Error &e) { return e.code < 0; }

}  // namespace

// The four kind flags are written even when parsing fails, taken from an unparsed DescriptionUrl's
// defaults. Address, length and file name are written only for a local URL, and the file path only
// for a file URL. Returns 1 on a parsed URL, 0 otherwise.
int CKortoGigEOperator::ParseURL(int *isLocal, const char *url, uint64_t *address, uint64_t *length, int *isZip,
                                 int *isFile, std::string *fileName, std::string *filePath, int *isWeb) {
    kortoops::DescriptionUrl u;
    // A null URL counts as a failed parse, so the flags still come from the unparsed record.
    bool ok = url && kortoops::parseDescriptionUrl(url, u);
    if (isLocal) *isLocal = u.isLocal;
    if (isZip) *isZip = u.isZip;
    if (isFile) *isFile = u.isFile;
    if (isWeb) *isWeb = u.isWeb;
    if (!ok) return 0;
    if (u.isLocal) {
        if (address) *address = u.address;
        if (length) *length = u.length;
        if (fileName) *fileName = u.fileName;
    }
    if (u.isFile && filePath) *filePath = u.filePath;
    return 1;
}

// The map is dropped up front, so every return of 0 leaves nodeMap empty. Failures set *xmlError
// to 1, except a failing GCGetPortURL, which leaves it as it was. Only a local description clears
// it to 0 first. Every failure is also reported and copied to errorText.
int CKortoGigEOperator::LoadXMLFromDevice(std::unique_ptr<nodemap::NodeMap> &nodeMap, PORT_HANDLE handle,
                                          std::string *errorText, int *xmlError) {
    nodeMap.reset();
    std::string error;
    auto fail = [&](std::string text, bool setFlag) {
        error = std::move(text);
        if (setFlag && xmlError) *xmlError = 1;
        if (errorText) *errorText = error;
        reportError(error);
        nodeMap.reset();
        return 0;
    };

    // 260 bytes is the most URL text this call accepts; urlSize tells the transport how much room
    // there is.
    char urlText[260] = {};
    size_t urlSize = sizeof urlText;
    GC_ERROR err = transport().getPortUrl(handle, urlText, &urlSize);
    if (err != GC_ERR_SUCCESS) {
        char text[48];
        std::snprintf(text, sizeof text, "GCGetPortURL(%d)", int(err));
        return fail(text, false);
    }
    // Forces a terminator in the last byte, so parsing stops inside the buffer even if the
    // transport filled all 260 bytes.
    urlText[sizeof urlText - 1] = 0;
    kortoops::DescriptionUrl url;
    if (!kortoops::parseDescriptionUrl(urlText, url)) return fail("Error parsing address", true);

    if (url.isLocal) {
        if (xmlError) *xmlError = 0;
        // The length comes from the device: a broken or hostile one must not make us allocate gigabytes.
        if (url.length == 0 || url.length > nodemap::kMaxDeviceDescription) return fail("Error loading XML", true);
        // The buffer is zeroed and two bytes longer than the requested read, so the bytes after
        // the description are always zero.
        std::vector<uint8_t> buffer(url.length + 2, 0);
        size_t size = url.length;
        err = transport().readPort(handle, url.address, buffer.data(), &size);
        // The transport reports the count it read through size. Zero bytes, or more than was asked
        // for, is treated as a failed load.
        if (err != GC_ERR_SUCCESS || size == 0 || size > url.length) return fail("Error loading XML", true);
        std::span<const uint8_t> bytes(buffer.data(), size);
        // A zipped description skips the emptiness check and goes straight to the loader.
        if (!url.isZip && kortoops::isEmptyDescription(bytes)) return fail("Error loading XML", true);
        auto map = kortoops::loadDescriptionBytes(bytes, url.isZip);
        if (!map) return fail(map.error().text, true);
        nodeMap = std::make_unique<nodemap::NodeMap>(std::move(*map));
        return 1;
    }
    if (url.isFile) {
        auto map = nodemap::NodeMap::loadFile(url.filePath);
        if (!map) return fail(map.error().text, true);
        nodeMap = std::make_unique<nodemap::NodeMap>(std::move(*map));
        return 1;
    }
    // Reached for a URL that is neither local nor a file, which the parser marks as a web
    // location.
    return fail("VendorWebSite XML is not supported", true);
}

// A null path returns 0 at once, leaving nodeMap, errorText and *xmlError untouched and reporting
// nothing. Otherwise the old map is dropped before loading, so a load failure leaves it empty.
int CKortoGigEOperator::LoadXMLFromFile(std::unique_ptr<nodemap::NodeMap> &nodeMap, const char *path,
                                        std::string *errorText) {
    if (!path) return 0;
    nodeMap.reset();
    auto map = nodemap::NodeMap::loadFile(path);
    if (!map) {
        if (errorText) *errorText = map.error().text;
        reportError(map.error().text);
        return 0;
    }
    nodeMap = std::make_unique<nodemap::NodeMap>(std::move(*map));
    return 1;
}

// The port is made only after a map has loaded, and it is handed to the map under the name
// "Device". If connecting fails, both are dropped, map first, because the map reads through the
// port.
int CKortoGigEOperator::buildNodeMap(PORT_HANDLE handle, int *xmlError, std::unique_ptr<nodemap::NodeMap> &nodeMap,
                                     std::unique_ptr<CMyPortImpl> &port) {
    std::string error;
    // The temporary string lives to the end of this full expression, so the c_str pointer stays
    // valid for the whole LoadXMLFromFile call.
    int ok = loadFromFile == 1 ? LoadXMLFromFile(nodeMap, std::string(descriptionPath).c_str(), &error)
                               : LoadXMLFromDevice(nodeMap, handle, &error, xmlError);
    if (!ok) return 0;
    port = std::make_unique<CMyPortImpl>(handle, transport());
    auto connected = nodeMap->connect(port.get(), "Device");
    if (!connected) {
        reportError(connected.error().text);
        nodeMap.reset();
        port.reset();
        return 0;
    }
    return 1;
}

int CKortoGigEOperator::OpenNodeMap(TREE_ITEM_DATA *item, int *xmlError) {
    if (!item) return 0;
    // The old map goes before the old port it reads through.
    item->nodeMap.reset();
    item->port.reset();
    // The item's own handle is what the new port reads through, so the device must already be
    // open.
    return buildNodeMap(item->ownHandle, xmlError, item->nodeMap, item->port);
}

// Takes ownership by value, so the port is destroyed here whatever happens. An empty pointer
// returns 0.
int CKortoGigEOperator::ReleasePort(std::unique_ptr<CMyPortImpl> port) {
    if (!port) return 0;
    port.reset();
    return 1;
}

// Outputs are written only after every read has succeeded, so a failure leaves them all untouched.
// A missing, wrongly typed or unreadable node returns 0 with no error text. A failing read goes
// through fail, which adds "Error : " in front of transport errors.
int CKortoGigEOperator::PrepareAcquisition(nodemap::NodeMap *nodeMap, PORT_HANDLE, int *width, int *height,
                                           int *pixelFormat, std::string *pixelFormatName,
                                           std::string *acquisitionMode, uint64_t *frameCount,
                                           std::string *errorText, int *) {
    if (!nodeMap) return 0;
    auto fail = [&](const nodemap::Error &e) {
        std::string text = isTransportError(e) ? "Error : " + e.text : e.text;
        if (errorText) *errorText = text;
        reportError(text);
        return 0;
    };
    // Invalidating before the readable check makes the value come from the device rather than from
    // the node map's cache.
    auto readableInteger = [&](const char *name) -> nodemap::IInteger * {
        nodemap::INode *n = nodeMap->node(name);
        if (!n || !n->asInteger()) return nullptr;
        n->invalidate();
        return n->isReadable() ? n->asInteger() : nullptr;
    };

    nodemap::IInteger *w = readableInteger("Width");
    if (!w) return 0;
    auto wv = w->value();
    if (!wv) return fail(wv.error());
    nodemap::IInteger *h = readableInteger("Height");
    if (!h) return 0;
    auto hv = h->value();
    if (!hv) return fail(hv.error());

    nodemap::INode *pf = nodeMap->node("PixelFormat");
    if (!pf || !pf->asEnumeration()) return 0;
    pf->invalidate();
    if (!pf->isReadable()) return 0;
    auto entry = pf->asEnumeration()->currentEntry();
    if (!entry) return fail(entry.error());

    // These defaults stand when AcquisitionMode is not an enumeration, or when its value is
    // neither SingleFrame nor MultiFrame.
    uint64_t frames = 0xFFFFFFFFu;
    std::string mode = "Continuous";
    nodemap::INode *am = nodeMap->node("AcquisitionMode");
    if (!am) return 0;
    if (nodemap::IEnumeration *e = am->asEnumeration()) {
        auto text = e->symbolic();
        if (!text) return fail(text.error());
        if (*text == "SingleFrame") {
            frames = 1;
            mode = "SINGLE FRAME";
        } else if (*text == "MultiFrame") {
            // Without an integer AcquisitionFrameCount node the count stays 2. With a count of 10,
            // frames is 10 and mode is "MULTIFRAME (10)".
            int64_t count = 2;
            nodemap::INode *fc = nodeMap->node("AcquisitionFrameCount");
            if (fc && fc->asInteger()) {
                auto v = fc->asInteger()->value();
                if (!v) return fail(v.error());
                count = *v;
            }
            frames = uint64_t(count);
            char buf[48];
            std::snprintf(buf, sizeof buf, "MULTIFRAME (%d)", int(count));
            mode = buf;
        }
    }
    if (width) *width = int(*wv);
    if (height) *height = int(*hv);
    // The enumeration entry's numeric value is narrowed to int for pixelFormat; its symbolic name
    // goes to pixelFormatName.
    if (pixelFormat) *pixelFormat = int((*entry)->value());
    if (pixelFormatName) *pixelFormatName = (*entry)->symbolic();
    if (acquisitionMode) *acquisitionMode = mode;
    if (frameCount) *frameCount = frames;
    return 1;
}

// A failed read answers 0, the same as a register holding zero. The value is not byte-swapped, but
// only its being zero or nonzero matters.
int CKortoGigEOperator::IsDeviceControllable(DEV_HANDLE device) {
    uint32_t value = 0;
    size_t size = sizeof value;
    if (transport().readPort(device, kRegControlPrivilege, &value, &size) != GC_ERR_SUCCESS) return 0;
    return value != 0 ? 1 : 0;
}

int CKortoGigEOperator::SetPortErrorIgnore(TREE_ITEM_DATA *item, int flag) {
    // Fails when the item has no port yet, i.e. before OpenNodeMap has succeeded on it.
    if (!item || !item->port) return 0;
    item->port->SetErrorIgnore(flag);
    return 1;
}

int CKortoGigEOperator::GetPortErrorIgnore(TREE_ITEM_DATA *item, int *flag) {
    if (!item || !item->port) return 0;
    if (flag) *flag = item->port->GetErrorIgnore();
    return 1;
}

// Only device items are handled. If the device is not open, it is opened exclusively here for the
// duration of the call and closed again afterwards. The privilege is raised to control for the
// maintenance and put back afterwards. A failing close returns 0 whatever the maintenance
// returned, and it leaves ownHandle set.
int CKortoGigEOperator::LoadMaintenance(TREE_ITEM_DATA *item, int *xmlError) {
    if (!item || item->kind != kTreeItemDevice) return 0;
    const kortoops::TransportCalls &tl = transport();

    bool openedHere = false;
    if (!item->ownHandle) {
        size_t size = 0;
        // The first call passes no buffer and only asks for the ID's size. A size of zero is
        // treated as failure.
        if (tl.getDeviceId(item->parentHandle, item->index, nullptr, &size) != GC_ERR_SUCCESS || size == 0) return 0;
        std::string id(size, '\0');
        if (tl.getDeviceId(item->parentHandle, item->index, id.data(), &size) != GC_ERR_SUCCESS) return 0;
        DEV_HANDLE device = nullptr;
        if (tl.openDevice(item->parentHandle, id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &device) != GC_ERR_SUCCESS ||
            !device)
            return 0;
        item->ownHandle = device;
        openedHere = true;
    }
    DEV_HANDLE device = item->ownHandle;

    uint32_t privilege = 0;
    bool havePrivilege = tl.readCcp(device, &privilege) == GC_ERR_SUCCESS;
    // The control value is written without checking the result; the maintenance runs even if the
    // write fails.
    if (!havePrivilege || privilege != kPrivilegeControl) (void)tl.writeCcp(device, kPrivilegeControl);

    int result = runMaintenance(item, device, xmlError);

    // Give back what we found, and close what we opened, whatever the maintenance did.
    uint32_t now = 0;
    // The privilege is restored only if it was read at the start. It is rewritten when a new read
    // fails or shows a different value.
    if (havePrivilege && (tl.readCcp(device, &now) != GC_ERR_SUCCESS || now != privilege))
        (void)tl.writeCcp(device, privilege);
    if (openedHere) {
        if (tl.closeDevice(device) != GC_ERR_SUCCESS) return 0;
        item->ownHandle = nullptr;
    }
    return result;
}

int CKortoGigEOperator::runMaintenance(TREE_ITEM_DATA *item, DEV_HANDLE device, int *xmlError) {
    const kortoops::TransportCalls &tl = transport();
    char id[260] = {};
    size_t size = sizeof id;
    // A failed ID query leaves the ID empty, and that empty ID is still passed to the model query.
    if (tl.getDeviceId(item->parentHandle, item->index, id, &size) != GC_ERR_SUCCESS) id[0] = 0;
    char model[260] = {};
    size = sizeof model;
    INFO_DATATYPE type = 0;
    if (tl.getDeviceInfo(item->parentHandle, id, DEVICE_INFO_MODEL, &type, model, &size) != GC_ERR_SUCCESS)
        model[0] = 0;
    model[sizeof model - 1] = 0;
    // Devices of the kNoMaintenanceModel model end here with success and touch nothing.
    if (std::string(model) == kNoMaintenanceModel) return 1;

    // The option is read on every call, so switching it takes effect on the next maintenance run.
    const bool oldMode = services_.options && services_.options->GetBool("USE_OLD_MAINTENANCE", "Enable", 0) != 0;
    if (oldMode) {
        uint32_t w = 0, h = 0;
        size_t ws = sizeof w, hs = sizeof h;
        if (tl.readPort(device, kRegSensorWidth, &w, &ws) != GC_ERR_SUCCESS) return 0;
        // The sensor size registers are read raw and byte-swapped before being passed on.
        if (tl.readPort(device, kRegSensorHeight, &h, &hs) != GC_ERR_SUCCESS) return 0;
        if (!services_.runDeviceMaintenance) {
            reportError("Device maintenance is not available");
            // When the maintenance service is missing, the error is reported but the call still
            // counts as success.
            return 1;
        }
        // The last argument is true unless *xmlError is exactly 1; a null xmlError counts as 0.
        services_.runDeviceMaintenance(device, byteSwap(w), byteSwap(h), (xmlError ? *xmlError : 0) != 1);
        return 1;
    }

    // Captured before buildNodeMap, which may set *xmlError to 1.
    const bool usableBefore = (xmlError ? *xmlError : 0) != 1;
    auto run = kortoops::loadMaintenanceFunction(services_.maintenanceFolder, kortoops::kKtDeviceMaintenanceFile,
                                                 kortoops::kRunKtDeviceMaintenance);
    if (!run) {
        reportError(run.error().text);
        // A missing library or export is reported and the call still counts as success.
        return 1;
    }
    // The call gets a node map and port of its own: an open device's panes keep using theirs.
    std::unique_ptr<nodemap::NodeMap> nodeMap;
    std::unique_ptr<CMyPortImpl> port;
    // On failure the maintenance still runs, with a null node map.
    if (!buildNodeMap(device, xmlError, nodeMap, port)) {
        LOG(KortoOperators, Info) << FormatTraceText(__FILE__, __func__, __LINE__, 0, "Failed to create node map!");
    }
    // The value is 1 only if *xmlError was not 1 either before or after loading. With a null
    // xmlError it is 1. If *xmlError was 0 before and the description failed to load, it is now 1,
    // so the value is 0.
    const int fullTabs = usableBefore && (xmlError ? *xmlError : 0) != 1 ? 1 : 0;
    run->function(device, nodeMap.get(), fullTabs, kMaintenanceTimeoutMs);
    // The map goes before the port it reads through. Both go before run, so the library's module
    // is still held while they are destroyed.
    nodeMap.reset();
    port.reset();
    return 1;
}
