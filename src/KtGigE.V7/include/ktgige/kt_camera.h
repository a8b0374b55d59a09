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

/// Selectors of GetStreamInfo: stream counters, low 32 bits.
enum STREAM_INFO : int32_t {
    STREAM_INFO_SELECT_LOST_FRAMES = 0,
    STREAM_INFO_SELECT_1003 = 1,
    STREAM_INFO_SELECT_MISSING_PACKETS = 2,
    STREAM_INFO_SELECT_1004 = 3,
    STREAM_INFO_SELECT_RESEND_SUCCESSFUL = 4,
};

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

    // Acquisition. Snap and Grab start the device and one grab thread that
    // delivers frames to the image callback (or to GetGrabData without one);
    // Abort stops both and waits for the thread. Not from an image callback.
    RESULT Snap(unsigned frames);
    RESULT Grab();
    RESULT Abort();
    /// One frame record while no image callback is installed; its pImage
    /// points into a stream buffer that is refilled after the hand-over.
    RESULT GetGrabData(IMAGE_INFO *info);
    /// 1: the image callback runs on a thread of its own and gets a copy of
    /// each frame that stays valid until the callback returns.
    RESULT UseIndependentCallback(int on);
    /// The wait result on the grab thread (0 ended, 0x102 still running),
    /// 0xFFFFFFFF without one.
    unsigned WaitGrabThread(unsigned timeoutMs);
    RESULT AcquisitionStop();
    RESULT SetAcquisitionTimeOut(unsigned timeoutMs);
    RESULT GetAcquisitionTimeOut(unsigned *timeoutMs);
    RESULT AcquisitionModeOpt(int option);
    RESULT SetImageCallback(ImageCallbackFn fn);
    RESULT SetGeneralEventCallback(GeneralEventCallbackFn fn);
    static int IsValidEventType(unsigned bits);

    // Device identity by the device's index on the camera's interface. The
    // text buffers hold 260 bytes or more.
    RESULT GetDeviceID(int index, char *text, uint64_t *size);
    RESULT GetDeviceVendorName(int index, char *text, uint64_t *size);
    RESULT GetDeviceModelName(int index, char *text, uint64_t *size);
    RESULT GetDeviceVersion(int index, char *text, uint64_t *size);
    RESULT GetDeviceIP(int index, char *text, uint64_t *size);
    RESULT GetDeviceMAC(int index, char *text, uint64_t *size);
    /// The open device's address texts; *size in and out as the transport has it.
    static RESULT GetDeviceIP(DEV_HANDLE device, char *text, uint64_t *size);
    static RESULT GetDeviceMAC(DEV_HANDLE device, char *text, uint64_t *size);
    RESULT GetKtInterface(KtInterface **iface);
    int GetFilterType() const;
    void SetFilterType(unsigned type);

    // Heartbeat and stream statistics.
    RESULT SetHeartBeatTimeoutTryCount(int count);
    RESULT GetHeartBeatTimeoutTryCount(int &count);
    RESULT GetNumDeliveredFrame(uint64_t &value);
    RESULT GetNumLostImage(uint64_t &value);
    RESULT GetNumAnnouncedBuffer(uint64_t &value);
    RESULT GetNumQueuedBuffer(uint64_t &value);
    RESULT GetNumCorruptedImage(uint64_t &value);
    RESULT GetNumResendSuccessfulPackets(uint64_t &value);
    RESULT GetStreamInfo(STREAM_INFO selector, unsigned &value);

    // Values through the camera's serial command channel.
    RESULT GigESetColorRGBGain(int channel, double gain);
    RESULT GigEGetColorRGBGain(unsigned channel, double *gain);
    RESULT GigEGetTemperature(double *temperature);
    RESULT GigEGetSerialNumber(char serial[8], uint64_t &size);

    // Device memory straight through the transport port (no node map).
    /// *size in: bytes wanted; out: as the transport sets it.
    RESULT ReadData(void *buffer, int64_t address, int64_t *size);
    RESULT WriteData(void *buffer, int64_t address, uint64_t *size);
    // One text command over the serial channel; the reply is dropped or copied.
    RESULT SetUARTCustomCommand(const char *cpCommand);
    /// *cbpArgSize in: the size of cpArg; out: the reply's length (no terminator).
    RESULT GetUARTCustomCommand(const char *cpCommand, char *cpArg, uint64_t *cbpArgSize);

    // Device events. The callbacks run on the transport's message-channel
    // thread; they must return quickly and must not close the camera.
    RESULT InitEventControl();
    /// eventId 0: the id from the node "Event<name>Port". length is not used.
    RESULT SetEventControlCallback(unsigned eventId, const char *name, uint64_t length,
                                   EventControlCallbackFn callback, void *user);

    /// Dotted IPv4 text to a number, first part in the top byte, parts capped at 255.
    static uint32_t StrIP2dwIP(const char *text);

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
    /// The routine registered with the transport for every device event.
    static void EventControlCallback(const char *name, void *record);
    /// General-event status bits to general-event callbacks (types 2 to 5).
    void ExecuteEventCallback(int bits);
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

    static RESULT SetRegisterEvent(DS_HANDLE stream, EVENT_HANDLE *event, void *unused);
    int GetQzDevice() const;
    void SetQzDevice(int qz);
    /// Stores a frame record (and its frame) for the callback thread.
    void SetImage(OBJECT_INFO *object, IMAGE_INFO *image);
    void PrintBufferStateInWindowsEvent(uint64_t &lastMissing, uint64_t &lastResend, uint32_t blockId);

private:
    friend class KtInterface;
    void readModelName(const char *deviceId);
    void checkConnectionThread();
    void generalEventThread();
    static RESULT acquisitionResult(GC_ERROR err);
    RESULT identityWord(const char *function, int index, int word, bool sizeIsWord, char *text,
                        uint64_t *size);
    RESULT prepareExtendedId(const char *function);
    void retireGrabThreads();
    void startGrabThreads(bool withCallbackThread);
    void grabLoop();
    void callbackLoop();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KTSDK
