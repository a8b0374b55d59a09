// USB device access: the device object with its descriptors, configurations, interfaces and endpoints.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KtU3VFilterIF/usb_driver.h"
#include "shared/export.h"

#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
    uint8_t bLength, bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0;
    uint16_t idVendor, idProduct, bcdDevice;
    uint8_t iManufacturer, iProduct, iSerialNumber, bNumConfigurations;
};
struct USB_CONFIGURATION_DESCRIPTOR {
    uint8_t bLength, bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces, bConfigurationValue, iConfiguration, bmAttributes, MaxPower;
};
struct USB_INTERFACE_DESCRIPTOR {
    uint8_t bLength, bDescriptorType, bInterfaceNumber, bAlternateSetting, bNumEndpoints;
    uint8_t bInterfaceClass, bInterfaceSubClass, bInterfaceProtocol, iInterface;
};
struct USB_ENDPOINT_DESCRIPTOR {
    uint8_t bLength, bDescriptorType, bEndpointAddress, bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
};
struct USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR {
    uint8_t bLength, bDescriptorType, bMaxBurst, bmAttributes;
    uint16_t wBytesPerInterval;
};
struct USB_BOS_DESCRIPTOR {
    uint8_t bLength, bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumDeviceCaps;
};
struct USB_USB20_EXTENSION_DESCRIPTOR {
    uint8_t bLength, bDescriptorType, bDevCapabilityType;
    uint32_t bmAttributes;
};
struct USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR {
    uint8_t bLength, bDescriptorType, bDevCapabilityType, bmAttributes;
    uint16_t wSpeedsSupported;
    uint8_t bFunctionalitySupport, bU1DevExitLat;
    uint16_t bU2DevExitLat;
};
struct USB_CONTAINER_ID_DESCRIPTOR {
    uint8_t bLength, bDescriptorType, bDevCapabilityType, bReserved;
    uint8_t ContainerID[16];
};
/// The USB3 Vision device information descriptor (class-specific, type 0x24).
struct USB_U3V_CAMERA_DESCRIPTOR {
    uint8_t bLength, bDescriptorType, bDescriptorSubtype;
    uint32_t bGenCPVersion, bU3VVersion;
    uint8_t iDeviceGUID, iVendorName, iModelName, iFamilyName, iDeviceVersion, iManufacturerInfo,
        iSerialNumber, iUserDefinedName, bmSpeedSupport;
};
#pragma pack(pop)

/// Field identifiers of the descriptor lookups, in the order of the descriptor's fields.
enum KtDevDescrId {
    DEV_bLength,
    DEV_bDescriptorType,
    DEV_bcdUSB,
    DEV_bDeviceClass,
    DEV_bDeviceSubClass,
    DEV_bDeviceProtocol,
    DEV_bMaxPacketSize0,
    DEV_idVendor,
    DEV_idProduct,
    DEV_bcdDevice,
    DEV_iManufacturer,
    DEV_iProduct,
    DEV_iSerialNumber,
    DEV_bNumConfigurations
};
enum KtIntfcDescrId {
    IF_bLength,
    IF_bDescriptorType,
    IF_bInterfaceNumber,
    IF_bAlternateSetting,
    IF_bNumEndpoints,
    IF_bInterfaceClass,
    IF_bInterfaceSubClass,
    IF_bInterfaceProtocol,
    IF_iInterface
};
enum KtEpDescrId {
    EP_bLength,
    EP_bDescriptorType,
    EP_bEndpointAddress,
    EP_bmAttributes,
    EP_wMaxPacketSize,
    EP_bInterval
};
enum KtCamDescrId {
    CAM_bLength,
    CAM_bDescriptorType,
    CAM_bDescriptorSubtype,
    CAM_bGenCPVersion,
    CAM_bU3VVersion,
    CAM_iDeviceGUID,
    CAM_iVendorName,
    CAM_iModelName,
    CAM_iFamilyName,
    CAM_iDeviceVersion,
    CAM_iManufacturerInfo,
    CAM_iSerialNumber,
    CAM_iUserDefinedName,
    CAM_bmSpeedSupport
};

/// One isochronous packet's outcome.
struct CCyIsoPktInfo {
    int32_t Status;
    int32_t Length;
};

/// One endpoint. Transfers may be started and finished from several threads, but each transfer (its
/// overlapped block and context) belongs to one caller.
class QS_EXPORT CKtUsbEndPnt {
public:
    CKtUsbEndPnt(ktu3v::UsbDriverHandle *driver, const USB_ENDPOINT_DESCRIPTOR &descriptor,
                 const USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR *companion);
    virtual ~CKtUsbEndPnt();
    CKtUsbEndPnt(const CKtUsbEndPnt &) = delete;
    CKtUsbEndPnt &operator=(const CKtUsbEndPnt &) = delete;

    /// Starts a transfer straight into (or out of) `buffer`, which must stay valid until the transfer is
    /// finished with StopDataTransfer. Returns the transfer's context, null when it could not start.
    virtual uint8_t *BeginDirectXfer(uint8_t *buffer, long length, ktu3v::Overlapped *overlapped);
    /// The same through a copy of the data kept behind the request record.
    virtual uint8_t *BeginBufferedXfer(uint8_t *buffer, long length, ktu3v::Overlapped *overlapped);
    /// This kind's own start (direct or buffered by DirectMode; setup fields for control transfers).
    virtual uint8_t *BeginTransfer(uint8_t *buffer, long length, ktu3v::Overlapped *overlapped) = 0;
    /// Finishes a transfer: `length` becomes the bytes moved, buffered input is copied to `buffer`, the
    /// context is freed. A transfer still running is aborted and waited for first, so the buffer is never
    /// written after this returns. True only when it succeeded with both status words 0.
    virtual bool StopDataTransfer(uint8_t *buffer, long &length, ktu3v::Overlapped *overlapped,
                                  uint8_t *context, CCyIsoPktInfo *packets = nullptr);

    /// Begin, wait for TimeOut, finish. `length` in: bytes to move, out: bytes moved.
    bool TransferData(uint8_t *buffer, long &length, CCyIsoPktInfo *packets = nullptr);
    /// Waits for the transfer up to timeoutMs; on a time-out aborts the endpoint and returns false.
    bool WaitForTransfer(ktu3v::Overlapped *overlapped, unsigned long timeoutMs);
    unsigned long GetTransferSize();
    void SetTransferSize(unsigned long size);
    /// Clears a halt on the endpoint.
    bool Reset();
    /// Cancels every transfer running on the endpoint; each still completes through its overlapped block.
    bool Abort();

    uint8_t Address() const { return address_; }
    uint8_t Attributes() const { return attributes_; }
    bool IsIn() const { return (address_ & 0x80) != 0; }
    uint16_t MaxPacketSize() const { return maxPacketSize_; }
    /// Bytes one transfer should carry: max packet × transactions per microframe (× burst for SuperSpeed,
    /// × mult for isochronous SuperSpeed endpoints).
    unsigned long DefaultTransferSize() const { return transferSize_; }

    unsigned long TimeOut = 10000; // ms
    bool DirectMode = true;
    uint32_t LastError = 0;
    uint32_t UsbdStatus = 0;
    uint32_t NtStatus = 0;

protected:
    uint8_t *beginWith(uint32_t code, uint8_t *buffer, long length, ktu3v::Overlapped *overlapped,
                       const uint8_t *setup);

    ktu3v::UsbDriverHandle *driver_;
    uint8_t address_;
    uint8_t attributes_;
    uint16_t maxPacketSize_;
    unsigned long transferSize_;
};

/// Endpoint 0. The setup fields are set before each transfer.
class QS_EXPORT CKtCtrlEndPnt : public CKtUsbEndPnt {
public:
    explicit CKtCtrlEndPnt(ktu3v::UsbDriverHandle *driver, uint8_t maxPacketSize0);
    uint8_t *BeginTransfer(uint8_t *buffer, long length, ktu3v::Overlapped *overlapped) override;

    /// Recipient (bits 0-4): 0 device, 1 interface, 2 endpoint, 3 other.
    uint8_t Target = 0;
    /// Type (bits 5-6): 0 standard, 1 class, 2 vendor.
    uint8_t ReqType = 0;
    /// 1 device to host, 0 host to device.
    uint8_t Direction = 1;
    uint8_t ReqCode = 0;
    uint16_t Value = 0;
    uint16_t Index = 0;
};

class QS_EXPORT CKtBulkEndPnt : public CKtUsbEndPnt {
public:
    using CKtUsbEndPnt::CKtUsbEndPnt;
    uint8_t *BeginTransfer(uint8_t *buffer, long length, ktu3v::Overlapped *overlapped) override;
};

class QS_EXPORT CKtItrtEndPnt : public CKtUsbEndPnt {
public:
    using CKtUsbEndPnt::CKtUsbEndPnt;
    uint8_t *BeginTransfer(uint8_t *buffer, long length, ktu3v::Overlapped *overlapped) override;
};

/// Isochronous endpoints: USB3 Vision uses none, and neither driver here moves isochronous data, so a
/// transfer fails to start.
class QS_EXPORT CKtIsocEndPnt : public CKtUsbEndPnt {
public:
    using CKtUsbEndPnt::CKtUsbEndPnt;
    uint8_t *BeginTransfer(uint8_t *buffer, long length, ktu3v::Overlapped *overlapped) override;
};

/// One interface setting with its endpoints (endpoint 0 not included).
struct QS_EXPORT CKtUsbInterface {
    USB_INTERFACE_DESCRIPTOR descriptor{};
    std::vector<std::unique_ptr<CKtUsbEndPnt>> endpoints;
};

/// One configuration with every interface setting it declares, in descriptor order.
struct QS_EXPORT CKtUsbConfig {
    USB_CONFIGURATION_DESCRIPTOR descriptor{};
    std::vector<CKtUsbInterface> interfaces;
    /// The interface setting with this number and alternate setting, or null.
    CKtUsbInterface *find(uint8_t number, uint8_t alternate = 0);
    /// Distinct interface numbers.
    int interfaceCount() const;
};

/// One USB device opened through the driver. One caller at a time (the handler's thread), except that
/// transfers on endpoints may run on other threads. Failures that the caller must see are raised as
/// character-string exceptions with a fixed text.
class QS_EXPORT CKtUsbDevice {
public:
    /// `window` is kept as the receiver of device-change notices; `driver` null means the default driver.
    CKtUsbDevice(void *window, std::shared_ptr<ktu3v::UsbDriver> driver);
    ~CKtUsbDevice();
    CKtUsbDevice(const CKtUsbDevice &) = delete;
    CKtUsbDevice &operator=(const CKtUsbDevice &) = delete;

    bool Open(uint8_t index);
    bool Open(const std::string &path);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    /// Present devices; -1 when the driver cannot list them.
    int DeviceCount();

    bool Reset();
    bool ReConnect();
    bool Suspend();
    bool Resume();
    uint32_t PowerState();

    int NumberOfInterfaces() const;
    uint8_t AltIntfcCount() const;
    uint8_t EndPointCount() const;
    bool SetConfig(uint8_t index);
    uint8_t AltIntfc() const { return altSetting_; }
    bool SetAltIntfc(uint8_t alternate);
    CKtUsbConfig *GetUsbConfig(int index);
    /// Endpoint `index` of interface number `interfaceNumber` (current alternate setting).
    CKtUsbEndPnt *GetEndPoint(int interfaceNumber, int index);
    CKtCtrlEndPnt *ControlEndPoint() { return control_.get(); }
    /// The interface number with the USB3 Vision protocol (control, event, stream), or -1.
    int FindU3VInterface(uint8_t protocol) const;

    const USB_DEVICE_DESCRIPTOR &DeviceDescriptor() const { return deviceDescriptor_; }
    int GetUSB_Device_Descriptor(int id) const;
    const USB_CONFIGURATION_DESCRIPTOR *ConfigDescriptor() const;
    int GetInterfaceDescriptor(int interfaceNumber, int id);
    int GetInterfaceEPDescriptor(int interfaceNumber, int endpointIndex, int id);
    int GetClassCameraDescriptor(int id) const;
    const USB_U3V_CAMERA_DESCRIPTOR *ClassCameraDescriptor() const;
    const USB_BOS_DESCRIPTOR *BosDescriptor() const;
    const USB_USB20_EXTENSION_DESCRIPTOR *BosUsb20Extension() const;
    const USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR *BosSuperSpeedCapability() const;
    const USB_CONTAINER_ID_DESCRIPTOR *BosContainerId() const;

    const std::string &DevicePath() const { return path_; }
    const std::string &FriendlyName() const { return friendlyName_; }
    uint32_t DriverVersion() const { return driverVersion_; }
    uint32_t UsbdiVersion() const { return usbdiVersion_; }
    uint8_t DeviceAddress() const { return deviceAddress_; }
    uint32_t BusSpeed() const { return busSpeed_; }
    bool IsHighSpeed() const { return busSpeed_ == ktu3v::kSpeedHigh; }
    bool IsSuperSpeed() const { return busSpeed_ == ktu3v::kSpeedSuper; }
    /// True once the driver has reported this device's removal.
    bool IsRemoved() const { return removed_.load(); }

    /// Called (on a driver thread) when a device arrives or this one leaves. Must not throw or block.
    using DeviceChangeCallback = void (*)(void *user, const char *path, bool arrived);
    void SetDeviceChangeCallback(DeviceChangeCallback fn, void *user);

    void *Window() const { return window_; }

private:
    bool openEntry(const ktu3v::UsbDeviceEntry &entry);
    bool readDescriptors();
    bool readDescriptor(uint8_t type, uint8_t index, std::vector<uint8_t> &out, size_t length);
    bool parseConfiguration(const std::vector<uint8_t> &raw);
    bool parseBos(const std::vector<uint8_t> &raw);
    void onDeviceChange(const std::string &path, bool arrived);

    void *window_;
    std::shared_ptr<ktu3v::UsbDriver> driver_;
    std::unique_ptr<ktu3v::UsbDriverHandle> handle_;
    int changeToken_ = 0;
    std::unique_ptr<CKtCtrlEndPnt> control_;
    USB_DEVICE_DESCRIPTOR deviceDescriptor_{};
    std::vector<CKtUsbConfig> configs_;
    int configIndex_ = 0;
    uint8_t altSetting_ = 0;
    bool hasCamera_ = false;
    USB_U3V_CAMERA_DESCRIPTOR camera_{};
    std::vector<uint8_t> bosRaw_;
    bool hasBos_ = false, hasUsb20_ = false, hasSs_ = false, hasContainer_ = false;
    USB_BOS_DESCRIPTOR bos_{};
    USB_USB20_EXTENSION_DESCRIPTOR usb20_{};
    USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR ss_{};
    USB_CONTAINER_ID_DESCRIPTOR container_{};
    std::string path_;
    std::string friendlyName_;
    uint32_t driverVersion_ = 0, usbdiVersion_ = 0, busSpeed_ = 0;
    uint8_t deviceAddress_ = 0;
    std::atomic<bool> removed_{false};
    std::mutex callbackMutex_; // guards the two below against the driver's notice thread
    DeviceChangeCallback callback_ = nullptr;
    void *callbackUser_ = nullptr;
};
