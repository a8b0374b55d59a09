// CKtUsbHandler: one USB3 Vision camera: its device, the U3VCP control channel, the register maps, the
// stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KtU3VFilterIF/usb_device.h"
#include "KtU3VFilterIF/usb_streaming.h"
#include "shared/export.h"

/// Results of u3v_R_memory and u3v_W_memory besides the device's own status (0 success, else the
/// acknowledge's status code).
constexpr int U3V_ERR_NO_DEVICE = -1;
constexpr int U3V_ERR_NO_ENDPOINT = -2;
constexpr int U3V_ERR_TIMEOUT = -3; // command not sent or no acknowledge in time
constexpr int U3V_ERR_BAD_ACK = -4; // malformed, unexpected or inconsistent acknowledge
constexpr int U3V_ERR_INVALID_ARGUMENT = -5;

/// Device capability bits (ABRM 0x1C4).
struct U3V_DEVICE_CAPABILITY {
    bool UserDefinedName, AccessPrivilege, MessageChannel, Timestamp;
    uint8_t StringEncoding;
    bool FamilyName, SbrmSupported, EndiannessRegisters, WrittenLengthField;
};
/// U3VCP capability bits (SBRM 0x04).
struct U3V_U3VCP_CAPABILITY {
    bool SirmAvailable, EirmAvailable, Iidc2Available;
};
struct U3V_EIRM_INFO {
    uint32_t EI_Info;
    uint32_t EI_Control;
    uint32_t MaximumEventTransferLength;
};

/// Drives one camera. One caller thread at a time for everything except the readers of the stream
/// counters; the image callback runs on the streaming thread. Failures named by the interface are raised
/// as character-string exceptions (`const char *`).
class QS_EXPORT CKtUsbHandler {
public:
    /// Uses the default driver (libusb unless one was installed with ktu3v::setDefaultDriver).
    explicit CKtUsbHandler(void *window);
    CKtUsbHandler(void *window, std::shared_ptr<ktu3v::UsbDriver> driver);
    ~CKtUsbHandler();
    CKtUsbHandler(const CKtUsbHandler &) = delete;
    CKtUsbHandler &operator=(const CKtUsbHandler &) = delete;

    // Device access.
    bool Open(uint8_t index);
    bool Open(const std::string &path);
    void Close();
    bool Reset();
    bool ReConnect();
    bool Suspend();
    bool Resume();
    uint32_t PowerState();
    int DeviceCount();
    int GetNumberOfInterfacesFound();
    uint8_t AltIFCount();
    uint8_t EndPointCount();
    bool SetConfig(uint8_t index);
    uint8_t AltIF();
    bool SetAltIF(uint8_t alternate);
    CKtUsbConfig *GetUsbConfig(int index);
    CKtUsbEndPnt *GetEndPoint(int interfaceNumber, int index);
    const USB_BOS_DESCRIPTOR *GetBosDescriptor();
    const USB_USB20_EXTENSION_DESCRIPTOR *GetBosUSB20DeviceExtensionDescriptor();
    const USB_CONTAINER_ID_DESCRIPTOR *GetBosContainedIDDescriptor();
    const USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR *GetBosSSCapabilityDescriptor();
    /// Copies the whole record; false without an open device.
    bool GetDevDescriptor(USB_DEVICE_DESCRIPTOR *out);
    /// One field by KtDevDescrId; -1 for an unknown identifier.
    int GetDevDescriptor(int id);
    const USB_CONFIGURATION_DESCRIPTOR *GetConfigDescriptor();
    int GetInterfaceDescriptor(int interfaceNumber, int id);
    int GetInterfaceEPDescriptor(int interfaceNumber, int endpointIndex, int id);
    int GetClassCameraDescriptor(int id);
    std::string GetFriendlyName();
    /// Bytes every payload size must be a multiple of (from SI_Info), 1 before the SIRM is read.
    uint32_t GetAlignmentBytes();
    void SetDeviceChangeCallback(CKtUsbDevice::DeviceChangeCallback fn, void *user);
    CKtUsbDevice *GetDevice() { return device_.get(); }

    // Control channel.
    /// Reads *length bytes at address; timeoutMs 0 means the device's maximum response time.
    int u3v_R_memory(uint64_t address, void *buffer, int *length, unsigned timeoutMs);
    /// Writes *length bytes at address; the time-out is the device's maximum response time.
    int u3v_W_memory(uint64_t address, const void *data, int *length, unsigned unused = 0);
    bool Get_SBRM_SIRM_EIRM_Address_From_Camera();
    bool Get_SIRM_Info_From_Camera();
    bool Get_EIRM_Info_From_Camera();
    bool Set_SIRM_Info_To_Camera();
    /// Lays out the stream for a maximum transfer size; 1 done, 0 when the payload or size is unusable,
    /// the device's alignment exceeds the maximum transfer size or the largest piece of the image, or
    /// the aligned leader or trailer exceeds the maximum transfer size (the layout is then left as it was).
    int Prepare_SIRM(uint32_t maxTransferSize);
    /// Flag 1 (stream enable) only.
    bool SetFlag(int flag, bool on);
    void GetSBRMAddress(uint64_t *address);
    void GetSIRMAddress(uint64_t *address);
    void GetEIRMAddress(uint64_t *address);
    const U3V_SIRM_INFO &SirmInfo() const { return sirm_; }
    const U3V_EIRM_INFO &EirmInfo() const { return eirm_; }
    const U3V_DEVICE_CAPABILITY &DeviceCapability() const { return deviceCap_; }
    const U3V_U3VCP_CAPABILITY &U3vcpCapability() const { return u3vcpCap_; }
    uint32_t MaxDeviceResponseTime() const { return maxResponseMs_; }
    uint32_t MaxCommandTransferLength() const { return maxCommand_; }
    uint32_t MaxAckTransferLength() const { return maxAck_; }
    CKtUsbEndPnt *EventEndPoint() { return eventEp_; }

    // Streaming.
    void CreateTempImageBuffer(int images);
    void SetImageBuffer(int index, void *buffer);
    void OpenStream(int images);
    bool SetCallbackFn(U3V_IMAGE_CALLBACK fn, void *user);
    void Initialize();
    bool StreamOn();
    bool StreamOff();
    void Deinitialize();
    uint32_t GetNumImageAccepted();
    uint64_t GetCorruptImageCount();
    uint64_t GetErrorCount();
    uint64_t GetFrameTime();
    uint64_t GetElapsedTime();
    double GetBytesPerSecond();
    std::thread::native_handle_type GetGrabThreadHandle();
    CUsbStreaming *GetStreamHandle() { return stream_.get(); }

private:
    bool controlReady() const;
    bool assignEndpoints();
    uint16_t nextRequestId();
    int transact(uint16_t command, uint64_t address, const uint8_t *data, uint32_t chunk, uint8_t *readInto,
                 unsigned timeoutMs, uint32_t *done);
    bool readU32(uint64_t address, uint32_t &value, unsigned timeoutMs = 0);
    bool readU64(uint64_t address, uint64_t &value);
    bool writeU32(uint64_t address, uint32_t value);

    std::unique_ptr<CKtUsbDevice> device_;
    std::unique_ptr<CUsbStreaming> stream_;
    void *window_;
    CKtUsbEndPnt *commandEp_ = nullptr;
    CKtUsbEndPnt *ackEp_ = nullptr;
    CKtUsbEndPnt *eventEp_ = nullptr;
    CKtUsbEndPnt *streamEp_ = nullptr;
    uint16_t requestCounter_ = 0;
    uint16_t lastRequestId_ = 0;
    bool haveLastRequest_ = false;
    uint32_t maxResponseMs_ = 300;
    uint32_t maxAck_ = 65548;
    uint32_t maxCommand_ = 65548;
    uint64_t sbrm_ = 0, sirmAddress_ = 0, eirmAddress_ = 0;
    U3V_DEVICE_CAPABILITY deviceCap_{};
    U3V_U3VCP_CAPABILITY u3vcpCap_{};
    U3V_SIRM_INFO sirm_{};
    U3V_EIRM_INFO eirm_{};
};
