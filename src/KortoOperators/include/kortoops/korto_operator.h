// IKortoOperator: what differs between transport kinds when the viewer reaches a device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "korto/gentl_types.h"
#include "korto/korto_interfaces.h"  // CObject
#include "kortoops/my_port_impl.h"
#include "kortoops/transport_calls.h"
#include "kortoops/tree_item_data.h"
#include "nodemap/node_map.h"
#include "shared/ini.h"

/// Transport kinds as GetTLType reports them.
enum KortoTLType : int { kTLGigE = 0, kTLCameraLink = 1, kTLCoaXPress = 2, kTLUsb3 = 3 };

/// ServiceBench's RunDeviceMaintenance (old-mode maintenance).
using RunDeviceMaintenanceFn = int (*)(DEV_HANDLE device, unsigned sensorWidth, unsigned sensorHeight, int fullTabs);
/// The one export of the outside library KtDeviceMaintenance.so: shows its modal
/// dialog for the device and returns when the user closes it. The node map (or
/// null) stays the caller's.
using RunKtDeviceMaintenanceFn = int (*)(void *handle, nodemap::NodeMap *nodeMap, int fullTabs, unsigned timeoutMs);

/// What an operator needs of the program around it.
struct OperatorServices {
    /// The main frame's AddOutputMessage(type, text); empty while there is no main window.
    std::function<void(const std::string &type, const std::string &text)> addOutputMessage;
    /// The viewer's options file; null reads every option as its default.
    const CIni *options = nullptr;
    const kortoops::TransportCalls *transport = &kortoops::TransportCalls::korto();
    /// Old-mode maintenance (the viewer passes ServiceBench's export).
    RunDeviceMaintenanceFn runDeviceMaintenance = nullptr;
    /// Where the outside maintenance libraries are loaded from; empty: the program's folder.
    std::filesystem::path maintenanceFolder;
};

/// One operator per transport kind serves every device of that kind: it keeps
/// no per-device state, and what it builds for a device belongs to the item.
/// Graphical thread only; LoadMaintenance blocks it while the dialog is open.
/// The order of the operations is fixed: separately built callers rely on it.
class IKortoOperator : public CObject {
public:
    explicit IKortoOperator(OperatorServices services = {}) : services_(std::move(services)) {}

    /// 1: the next OpenNodeMap reads the description from descriptionPath instead of the device.
    int loadFromFile = 0;
    std::string descriptionPath;

    /// On failure nodeMap is null, errorText says why, and the text is an "Error" line.
    virtual int LoadXMLFromDevice(std::unique_ptr<nodemap::NodeMap> &nodeMap, PORT_HANDLE handle,
                                  std::string *errorText, int *xmlError) = 0;
    /// Builds the item's node map and connects a port on its own handle as
    /// "Device", replacing both; a failed load leaves neither.
    virtual int OpenNodeMap(TREE_ITEM_DATA *item, int *xmlError) = 0;
    /// Null path: 0, nothing created.
    virtual int LoadXMLFromFile(std::unique_ptr<nodemap::NodeMap> &nodeMap, const char *path,
                                std::string *errorText) = 0;
    /// Takes the port and releases it; null gives 0.
    virtual int ReleasePort(std::unique_ptr<CMyPortImpl> port) = 0;
    virtual int PrepareAcquisition(nodemap::NodeMap *nodeMap, PORT_HANDLE secondPort, int *width, int *height,
                                   int *pixelFormat, std::string *pixelFormatName, std::string *acquisitionMode,
                                   uint64_t *frameCount, std::string *errorText, int *frameGrabberKind) = 0;
    virtual int IsDeviceControllable(DEV_HANDLE device) = 0;
    virtual int LoadMaintenance(TREE_ITEM_DATA *item, int *xmlError) = 0;
    virtual int ParseURL(int *isLocal, const char *url, uint64_t *address, uint64_t *length, int *isZip, int *isFile,
                         std::string *fileName, std::string *filePath, int *isWeb) = 0;
    /// The last transport-specific failure text, or null for kinds without one.
    virtual char *GetInfoBuffer() = 0;
    virtual int GetTLType() = 0;
    /// Null item or an item without a port: 0.
    virtual int SetPortErrorIgnore(TREE_ITEM_DATA *item, int flag) = 0;
    virtual int GetPortErrorIgnore(TREE_ITEM_DATA *item, int *flag) = 0;

protected:
    void reportError(const std::string &text) const {
        if (services_.addOutputMessage) services_.addOutputMessage("Error", text);
    }
    const kortoops::TransportCalls &transport() const { return *services_.transport; }

    OperatorServices services_;
};
