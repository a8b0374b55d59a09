// KtCamera: one opened GigE Vision camera: device, node map, stream buffers, features by name, device files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "korto/gentl_types.h"
#include "ktgige/kt_types.h"
#include "ktgige/result.h"
#include "shared/export.h"

namespace nodemap {
class NodeMap;
class INode;
class Port;
}  // namespace nodemap

namespace KTSDK {

class KtInterface;

/// A 32-bit GenICam pixel-format code; bits 16 to 23 give the bits per pixel.
using PIXEL_FORMAT = uint32_t;

/// Query codes of GetCustomCommand.
constexpr int GET_CUSTOM_COMMAND_VALUE = 0xF0;
constexpr int GET_CUSTOM_COMMAND_NUM = 0xF1;
constexpr int GET_CUSTOM_COMMAND_MIN = 0xF2;
constexpr int GET_CUSTOM_COMMAND_MAX = 0xF3;
constexpr int GET_CUSTOM_COMMAND_INC = 0xF4;
/// Plus the entry index (from 0) of an enumeration's available entries.
constexpr int GET_CUSTOM_COMMAND_INDEX = 0xF5;

/// One feature of the property list (2580 bytes). The enumerations keep the
/// node map's numbering (interface type, access mode, visibility, representation).
struct _PROPERTY {
    uint32_t ePropertyType = 0;
    uint32_t eAccessMode = 5;
    uint32_t eVisibility = 99;
    uint32_t eRepresentation = 7;
    uint32_t nPollingTime = 0;
    char szName[256] = {};
    char szDisplayName[256] = {};
    char szDescription[2048] = {};
};
static_assert(sizeof(_PROPERTY) == 2580);

/// An opened camera. Created by its KtInterface, which owns it (camera map)
/// and calls OpenCamera; CloseCamera closes it and deletes the object.
/// One caller at a time for the public members; the camera's own threads read
/// the device handle, node map and callbacks, which stay fixed while it is open.
/// No member lets an exception out: failures come back as RESULT values.
class QS_EXPORT KtCamera {
public:
    KtCamera(KtInterface *iface, unsigned filterType);
    ~KtCamera();
    KtCamera(const KtCamera &) = delete;
    KtCamera &operator=(const KtCamera &) = delete;

    /// name: the device ID. nWidth/nHeight 0 size the buffers from the device;
    /// nPacketSize 0 keeps the device's packet size. pUserPointer: the caller's
    /// OBJECT_INFO, kept alive by the caller until the camera is closed.
    RESULT OpenCamera(const char *name, unsigned nNumBuffer, unsigned nWidth, unsigned nHeight,
                      unsigned nPacketSize, void *pUserPointer, ImageCallbackFn pImageCallbackFn,
                      DisconnectCallbackFn pDisconnectCallbackFn);
    /// Stops the camera's threads, revokes the buffers, closes stream and
    /// device and, when its interface object holds it, deletes this object:
    /// the caller's pointer is dangling afterwards.
    RESULT CloseCamera();

    /// The description file as stored in the device: 1 and a text the caller
    /// frees with delete[], or 0.
    int GetXML(void *device, char **xml, uint64_t &size, int &zipped);
    /// The description file as UTF-8 text (unzipped), empty on failure.
    std::string GetXML(void *device, int unused);

    nodemap::NodeMap *GetDeviceNodeMap();
    RESULT GetDeviceHandle(DEV_HANDLE *handle);
    unsigned GetGrabCondition() const;

    // Buffers and geometry.
    RESULT ChangeBufferFormat(unsigned numBuffers, unsigned width, unsigned height, PIXEL_FORMAT pixelFormat);
    /// The device's current Width, Height and PixelFormat, not the buffers' geometry.
    RESULT GetBufferInfo(unsigned &numBuffers, unsigned &width, unsigned &height, PIXEL_FORMAT &pixelFormat);
    RESULT GetWidth(unsigned *width);
    RESULT GetHeight(unsigned *height);
    RESULT SetWidth(unsigned width);
    RESULT SetHeight(unsigned height);
    RESULT GetPixelFormat(PIXEL_FORMAT *pixelFormat);
    RESULT SetPixelFormat(PIXEL_FORMAT pixelFormat);

    // Features by name, values as text.
    /// size: bytes of cpArg for register features, else unused. verify: access
    /// checks, range clamping and a verified write. waitDone: a command waits
    /// until the device reports it done (at most 10 s).
    RESULT SetCustomCommand(const char *cpCommand, const char *cpArg, uint64_t size = 0, bool waitDone = true,
                            bool verify = true);
    /// *cbpArgSize: the buffer size in, the size needed (text length + 1) out.
    RESULT GetCustomCommand(const char *cpCommand, char *cpArg, uint64_t *cbpArgSize,
                            int query = GET_CUSTOM_COMMAND_VALUE);
    RESULT InvalidateNodes();
    /// The polling time of a node in ms (its own, or that of the node its pValue names).
    RESULT GetPollingTime(nodemap::INode *node, int64_t &pollingTimeMs);

    // Property list, built when the camera opens.
    RESULT GetPropertyInfo(const char *name, _PROPERTY *property);
    RESULT GetPropertyInfo(int index, _PROPERTY *property);
    RESULT GetPropertyCount(int *count);
    /// "Off(0),On(1)" without a terminator; *size the text length in and out.
    RESULT GetEnumPropertyItems(const char *name, char *text, uint64_t *size);

    // Device files through the file-access features.
    RESULT ReadFileStream(const char *fileName, char *buffer, uint64_t &size);
    RESULT WriteFileStream(const char *fileName, const char *data, uint64_t size);
    /// Appends seven "Feature : value\n" lines to the caller's zero-terminated text.
    RESULT GetFileAccessControlStatus(char *text);

protected:
    KtCamera();
    void Initialize();

    /// Builds the node map from description text over `port` instead of the
    /// device, for cameras that have no transport device (simulators, tests).
    /// The port must outlive the camera's node map.
    RESULT AttachNodeMap(const char *xml, uint64_t size, int zipped, nodemap::Port *port);

    RESULT CreateBuffer(unsigned width, unsigned height, unsigned bitsPerPixel, unsigned numBuffers,
                        DS_HANDLE stream);
    static RESULT RearrangeQueue(const std::list<BUFFER_HANDLE> &handles, DS_HANDLE stream);
    RESULT DeleteBuffer();
    static RESULT StartAcquisition(DS_HANDLE stream);
    static RESULT StopAcquisition(DS_HANDLE stream);

    static RESULT GetPixelFormatFromString(const std::string &name, unsigned *code);
    static RESULT GetPixelFormatName(PIXEL_FORMAT code, std::string *name);
    RESULT IsValidPixelSize(unsigned value, int *valid);
    RESULT GetPixelSizeTypeNum(unsigned *count);
    RESULT GetPixelSizeType(unsigned index, unsigned *value);

    int GetPollingTime(nodemap::NodeMap *nodeMap, const char *name);
    std::string GetNodeItemValue(nodemap::NodeMap *nodeMap, const char *name, const char *property);
    RESULT GetStreamHold(unsigned *hold);

    void LoadPropertyList();
    void RetrieveNode(nodemap::INode *node);

private:
    friend class KtInterface;
    void readModelName(const char *deviceId);
    void checkConnectionThread();
    void generalEventThread();
    static RESULT acquisitionResult(GC_ERROR err);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KTSDK
