// The device object: opening through the driver, descriptors, configurations and endpoints, device changes.
#include <algorithm>
#include <cstring>
#include <set>

#include "KtU3VFilterIF/u3v_wire.h"
#include "KtU3VFilterIF/usb_device.h"
#include "platform/log.h"

// Request and descriptor-type codes for building GET_DESCRIPTOR requests and walking descriptor
// sets. The type constants are matched against byte 1 of a descriptor, and the capability
// constants against byte 2 of a device-capability descriptor.
LOG_CATEGORY(U3vUsb)

using namespace ktu3v;

namespace {

constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kTypeDevice = 1;
constexpr uint8_t kTypeConfig = 2;
constexpr uint8_t kTypeInterface = 4;
constexpr uint8_t kTypeEndpoint = 5;
constexpr uint8_t kTypeBos = 0x0F;
constexpr uint8_t kTypeDeviceCapability = 0x10;
constexpr uint8_t kTypeSsEndpointCompanion = 0x30;
constexpr uint8_t kCapUsb20Extension = 2;
constexpr uint8_t kCapSuperSpeed = 3;
constexpr uint8_t kCapContainerId = 4;

// Copies at most sizeof(T) bytes into a zero-initialised T. A short descriptor leaves its trailing
// fields zero and a longer one is cut off; for example, 9 bytes into a 7-byte struct copies only
// 7.
template <class T> T copyDescriptor(const uint8_t *p, size_t length) {
    T d{};
    std::memcpy(&d, p, std::min(length, sizeof(T)));
    return d;
}

// Stops at the first NUL or after size bytes, whichever comes first, so an unterminated buffer is
// never read past its end.
std::string textFrom(const char *buffer, size_t size) {
    return std::string(buffer, strnlen(buffer, size));
}

} // namespace

// Returns the first entry that matches both the interface number and the alternate setting, or
// nullptr. The pointer points into the interfaces vector, so it stops being valid once that vector
// or configs_ changes.
CKtUsbInterface *CKtUsbConfig::find(uint8_t number, uint8_t alternate) {
    for (auto &i : interfaces)
        if (i.descriptor.bInterfaceNumber == number && i.descriptor.bAlternateSetting == alternate) return &i;
    return nullptr;
}

// Each alternate setting is stored as its own entry, so a set counts distinct numbers. For
// example, interface 0 with alternates 0 and 1, plus interface 1, gives 2.
int CKtUsbConfig::interfaceCount() const {
    std::set<uint8_t> numbers;
    for (const auto &i : interfaces)
        numbers.insert(i.descriptor.bInterfaceNumber);
    return int(numbers.size());
}

// A null driver argument is replaced by the shared defaultDriver().
CKtUsbDevice::CKtUsbDevice(void *window, std::shared_ptr<UsbDriver> driver)
    : window_(window), driver_(driver ? std::move(driver) : defaultDriver()) {}

// The change subscription is removed first so no callback reaches a half-destroyed object.
// Endpoints go before handle_ because they were built with its raw pointer.
CKtUsbDevice::~CKtUsbDevice() {
    if (changeToken_) driver_->removeDeviceChange(changeToken_);
    configs_.clear();
    control_.reset();
    handle_.reset();
}

// Returns -1 when enumeration itself fails, so that case can be told apart from zero devices.
int CKtUsbDevice::DeviceCount() {
    auto list = driver_->enumerate();
    return list ? int(list->size()) : -1;
}

bool CKtUsbDevice::Open(uint8_t index) {
    // Closing first means a failed Open leaves the object closed, not still attached to the
    // previous device.
    Close();
    auto list = driver_->enumerate();
    if (!list) {
        LOG(U3vUsb, Error) << "cannot list USB3 Vision devices: " << list.error().text;
        return false;
    }
    // The index is a position in this fresh enumeration, not in any earlier one. An out-of-range
    // index fails without logging.
    if (index >= list->size()) return false;
    return openEntry((*list)[index]);
}

bool CKtUsbDevice::Open(const std::string &path) {
    Close();
    auto list = driver_->enumerate();
    if (!list) return false;
    // Needs an exact path match, and the first match wins. A failed enumeration or no match
    // returns false without logging.
    for (const auto &e : *list)
        if (e.path == path) return openEntry(e);
    return false;
}

// The order matters: handle, then the control endpoint that borrows it, then the descriptors. If
// the descriptors fail, Close undoes everything, and no change subscription is ever registered.
bool CKtUsbDevice::openEntry(const UsbDeviceEntry &entry) {
    auto opened = driver_->open(entry.path);
    if (!opened) {
        LOG(U3vUsb, Error) << "cannot open " << entry.path << ": " << opened.error().text;
        return false;
    }
    handle_ = std::move(*opened);
    path_ = entry.path;
    // readDescriptors may replace this name with the one the driver reports.
    friendlyName_ = entry.friendlyName;
    removed_ = false;
    control_ = std::make_unique<CKtCtrlEndPnt>(handle_.get(), 64);
    control_->TimeOut = 1000;
    if (!readDescriptors()) {
        Close();
        return false;
    }
    // The lambda captures this as a raw pointer, so Close or the destructor must remove the token
    // before the object goes away.
    changeToken_ =
        driver_->addDeviceChange([this](const std::string &p, bool arrived) { onDeviceChange(p, arrived); });
    return true;
}

// A standard GET_DESCRIPTOR request sent to the device, with data flowing to the host. wValue
// holds the type in its high byte and the index in its low byte; configuration index 1 gives
// 0x0201. got goes in as the requested length and comes back as the byte count actually moved. out
// is then shrunk to that count, and the call only succeeds when at least 2 bytes arrived and byte
// 1 echoes the requested type.
bool CKtUsbDevice::readDescriptor(uint8_t type, uint8_t index, std::vector<uint8_t> &out, size_t length) {
    out.assign(length, 0);
    control_->Target = 0;
    control_->ReqType = 0;
    control_->Direction = 1;
    control_->ReqCode = kGetDescriptor;
    control_->Value = uint16_t((type << 8) | index);
    control_->Index = 0;
    long got = long(length);
    if (!control_->TransferData(out.data(), got)) return false;
    out.resize(size_t(got));
    return got >= 2 && out[1] == type;
}

bool CKtUsbDevice::readDescriptors() {
    uint32_t returned = 0;
    // These three results are not checked. If a query fails, its field keeps its earlier value.
    handle_->ioControl(kIoctlDriverVersion, nullptr, 0, &driverVersion_, 4, &returned, nullptr);
    handle_->ioControl(kIoctlUsbdiVersion, nullptr, 0, &usbdiVersion_, 4, &returned, nullptr);
    handle_->ioControl(kIoctlDeviceAddress, nullptr, 0, &deviceAddress_, 1, &returned, nullptr);
    char name[256] = {};
    // The driver's name replaces the enumeration name only when the query completes and the name
    // is not empty.
    if (handle_->ioControl(kIoctlFriendlyName, nullptr, 0, name, sizeof name, &returned, nullptr) ==
            IoResult::Done &&
        name[0])
        friendlyName_ = textFrom(name, sizeof name);

    std::vector<uint8_t> raw;
    if (!readDescriptor(kTypeDevice, 0, raw, sizeof(USB_DEVICE_DESCRIPTOR)) ||
        raw.size() < sizeof(USB_DEVICE_DESCRIPTOR)) {
        LOG(U3vUsb, Error) << path_ << ": no device descriptor";
        return false;
    }
    deviceDescriptor_ = copyDescriptor<USB_DEVICE_DESCRIPTOR>(raw.data(), raw.size());

    configs_.clear();
    hasCamera_ = false;
    // At least one configuration is read even when bNumConfigurations is 0. Each configuration is
    // fetched twice: the header first, only to learn its total length at offset 2, then the whole
    // set. A single bad configuration aborts the open.
    for (uint8_t c = 0; c < std::max<uint8_t>(1, deviceDescriptor_.bNumConfigurations); ++c) {
        std::vector<uint8_t> head, full;
        bool ok = readDescriptor(kTypeConfig, c, head, sizeof(USB_CONFIGURATION_DESCRIPTOR)) &&
                  head.size() >= sizeof(USB_CONFIGURATION_DESCRIPTOR);
        if (ok) {
            const size_t total = wire::get16(head.data() + 2);
            // Rejecting a total shorter than the header means that, together with the size check,
            // parseConfiguration always gets at least a full header.
            ok = total >= sizeof(USB_CONFIGURATION_DESCRIPTOR) &&
                 readDescriptor(kTypeConfig, c, full, total) && full.size() == total &&
                 parseConfiguration(full);
        }
        if (!ok) {
            // Stands in for the message box: the device's firmware must be mended.
            LOG(U3vUsb, Error) << "Wrong Device Configuration: Please correct firmware descriptor table ("
                               << path_ << ")";
            return false;
        }
    }

    // The BOS set is only requested when bcdUSB is 3.00 or higher. Below that, every BOS flag
    // stays false.
    hasBos_ = hasUsb20_ = hasSs_ = hasContainer_ = false;
    if (deviceDescriptor_.bcdUSB >= 0x0300) {
        std::vector<uint8_t> head, full;
        bool ok = readDescriptor(kTypeBos, 0, head, sizeof(USB_BOS_DESCRIPTOR)) &&
                  head.size() >= sizeof(USB_BOS_DESCRIPTOR);
        if (ok) {
            const size_t total = wire::get16(head.data() + 2);
            // parseBos checks the size itself, so a short total is rejected there.
            ok = readDescriptor(kTypeBos, 0, full, total) && full.size() == total && parseBos(full);
        }
        if (!ok) {
            LOG(U3vUsb, Error) << "Wrong BOS Descriptor: Please correct firmware BOS descriptor table ("
                               << path_ << ")";
            return false;
        }
    }
    // A failed speed query leaves busSpeed_ at 0. Later queries then start at the first
    // configuration and alternate setting 0.
    if (handle_->ioControl(kIoctlBusSpeed, nullptr, 0, &busSpeed_, 4, &returned, nullptr) != IoResult::Done)
        busSpeed_ = 0;
    configIndex_ = 0;
    altSetting_ = 0;
    return true;
}

// Walks the descriptors after the configuration header, stepping by each bLength. A length below
// 2, or one that runs past the end, rejects the whole configuration. Interface descriptors open a
// new entry and endpoints attach to the latest one. The class camera descriptor is kept only from
// the first configuration and only its first occurrence.
bool CKtUsbDevice::parseConfiguration(const std::vector<uint8_t> &raw) {
    const size_t total = raw.size();
    if (raw[0] < sizeof(USB_CONFIGURATION_DESCRIPTOR) || raw[1] != kTypeConfig) return false;
    CKtUsbConfig config;
    config.descriptor = copyDescriptor<USB_CONFIGURATION_DESCRIPTOR>(raw.data(), raw[0]);
    const bool first = configs_.empty();
    size_t off = raw[0];
    while (off < total) {
        const size_t len = raw[off];
        if (len < 2 || off + len > total) return false;
        const uint8_t type = raw[off + 1];
        const uint8_t *p = raw.data() + off;
        if (type == kTypeInterface) {
            if (len < sizeof(USB_INTERFACE_DESCRIPTOR)) return false;
            config.interfaces.emplace_back();
            config.interfaces.back().descriptor = copyDescriptor<USB_INTERFACE_DESCRIPTOR>(p, len);
        } else if (type == kTypeEndpoint) {
            if (len < sizeof(USB_ENDPOINT_DESCRIPTOR) || config.interfaces.empty()) return false;
            auto ep = copyDescriptor<USB_ENDPOINT_DESCRIPTOR>(p, len);
            USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR companion{};
            const USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR *cp = nullptr;
            const size_t next = off + len;
            // A companion descriptor directly after the endpoint goes to the endpoint's
            // constructor. It is not skipped here, so the loop visits it next as an ordinary
            // descriptor.
            if (next + 2 <= total && raw[next + 1] == kTypeSsEndpointCompanion) {
                if (raw[next] < sizeof companion || next + raw[next] > total) return false;
                companion = copyDescriptor<USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR>(raw.data() + next,
                                                                                         raw[next]);
                cp = &companion;
            }
            auto *driver = handle_.get();
            std::unique_ptr<CKtUsbEndPnt> object;
            // The transfer type is in the low two bits: 1 isochronous, 2 bulk, 3 interrupt. Type 0
            // (control) inside a configuration rejects the set.
            switch (ep.bmAttributes & 0x3) {
            case 1:
                object = std::make_unique<CKtIsocEndPnt>(driver, ep, cp);
                break;
            case 2:
                object = std::make_unique<CKtBulkEndPnt>(driver, ep, cp);
                break;
            case 3:
                object = std::make_unique<CKtItrtEndPnt>(driver, ep, cp);
                break;
            default:
                return false;
            }
            config.interfaces.back().endpoints.push_back(std::move(object));
        } else if (type == wire::kClassDescriptorType && first && !hasCamera_) {
            camera_ = copyDescriptor<USB_U3V_CAMERA_DESCRIPTOR>(p, len);
            hasCamera_ = true;
        }
        off += len;
    }
    configs_.push_back(std::move(config));
    return true;
}

// The BOS header's bLength must equal the struct size exactly. Every following entry must be a
// device-capability descriptor at least 3 bytes long, since its capability type sits at byte 2.
bool CKtUsbDevice::parseBos(const std::vector<uint8_t> &raw) {
    const size_t total = raw.size();
    if (total < sizeof(USB_BOS_DESCRIPTOR) || raw[0] != sizeof(USB_BOS_DESCRIPTOR) || raw[1] != kTypeBos)
        return false;
    bos_ = copyDescriptor<USB_BOS_DESCRIPTOR>(raw.data(), raw[0]);
    size_t off = raw[0];
    int caps = 0;
    while (off < total) {
        const size_t len = raw[off];
        if (len < 3 || off + len > total || raw[off + 1] != kTypeDeviceCapability) return false;
        const uint8_t *p = raw.data() + off;
        switch (p[2]) {
        case kCapUsb20Extension:
            if (len < sizeof(USB_USB20_EXTENSION_DESCRIPTOR)) return false;
            usb20_ = copyDescriptor<USB_USB20_EXTENSION_DESCRIPTOR>(p, len);
            hasUsb20_ = true;
            break;
        case kCapSuperSpeed:
            if (len < sizeof(USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR)) return false;
            ss_ = copyDescriptor<USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR>(p, len);
            hasSs_ = true;
            break;
        case kCapContainerId:
            if (len < sizeof(USB_CONTAINER_ID_DESCRIPTOR)) return false;
            container_ = copyDescriptor<USB_CONTAINER_ID_DESCRIPTOR>(p, len);
            hasContainer_ = true;
            break;
        // Unknown capability types are skipped but still counted.
        default:
            break;
        }
        ++caps;
        off += len;
    }
    // The count must match the header. If the header says 3 and the blob holds a USB 2.0
    // extension, SuperSpeed and container ID, 3 passes; a fourth entry fails. On failure, flags
    // already set are cleared by the Close that follows in openEntry.
    if (caps != bos_.bNumDeviceCaps) return false;
    bosRaw_ = raw;
    hasBos_ = true;
    return true;
}

// Calling Close twice is harmless, since the token is zeroed. path_, friendlyName_, removed_ and
// the current config and alternate indexes are left as they were.
void CKtUsbDevice::Close() {
    if (changeToken_) {
        driver_->removeDeviceChange(changeToken_);
        changeToken_ = 0;
    }
    // Endpoints hold the driver handle: they go first.
    configs_.clear();
    control_.reset();
    handle_.reset();
    hasCamera_ = hasBos_ = hasUsb20_ = hasSs_ = hasContainer_ = false;
    deviceDescriptor_ = {};
    busSpeed_ = 0;
}

void CKtUsbDevice::onDeviceChange(const std::string &path, bool arrived) {
    // removed_ is set for any departure of this device's path, whether or not a callback is
    // installed.
    if (!arrived && path == path_) removed_ = true;
    // The callback runs under callbackMutex_, so SetDeviceChangeCallback waits for a callback that
    // is already running.
    std::lock_guard lock(callbackMutex_);
    if (callback_) callback_(callbackUser_, path.c_str(), arrived);
}

void CKtUsbDevice::SetDeviceChangeCallback(DeviceChangeCallback fn, void *user) {
    std::lock_guard lock(callbackMutex_);
    // A null fn turns notifications off, since onDeviceChange tests it before calling.
    callback_ = fn;
    callbackUser_ = user;
}

// This method and the port and power methods below return false without a handle, and when the
// driver does not report Done.
bool CKtUsbDevice::Reset() {
    return handle_ && handle_->ioControl(kIoctlResetParentPort, nullptr, 0, nullptr, 0, nullptr, nullptr) ==
                          IoResult::Done;
}

bool CKtUsbDevice::ReConnect() {
    return handle_ &&
           handle_->ioControl(kIoctlCyclePort, nullptr, 0, nullptr, 0, nullptr, nullptr) == IoResult::Done;
}

bool CKtUsbDevice::Suspend() {
    uint32_t state = kPowerSuspend;
    return handle_ &&
           handle_->ioControl(kIoctlSetPowerState, &state, 4, nullptr, 0, nullptr, nullptr) == IoResult::Done;
}

bool CKtUsbDevice::Resume() {
    uint32_t state = kPowerOn;
    return handle_ &&
           handle_->ioControl(kIoctlSetPowerState, &state, 4, nullptr, 0, nullptr, nullptr) == IoResult::Done;
}

// A failed query and a reported state of 0 give the same result.
uint32_t CKtUsbDevice::PowerState() {
    uint32_t state = 0, returned = 0;
    if (!handle_ ||
        handle_->ioControl(kIoctlGetPowerState, nullptr, 0, &state, 4, &returned, nullptr) != IoResult::Done)
        return 0;
    return state;
}

int CKtUsbDevice::NumberOfInterfaces() const {
    // Counts interfaces in the configuration chosen by SetConfig, not in the device's active one.
    return configs_.empty() ? 0 : configs_[size_t(configIndex_)].interfaceCount();
}

uint8_t CKtUsbDevice::AltIntfcCount() const {
    if (configs_.empty()) return 0;
    int n = 0;
    // Counts only interface 0's entries, which means its alternate settings.
    for (const auto &i : configs_[size_t(configIndex_)].interfaces)
        n += i.descriptor.bInterfaceNumber == 0;
    return uint8_t(n);
}

uint8_t CKtUsbDevice::EndPointCount() const {
    if (configs_.empty()) return 0;
    // The cast only lets the non-const find be called; find changes nothing.
    auto &config = const_cast<CKtUsbConfig &>(configs_[size_t(configIndex_)]);
    const CKtUsbInterface *i = config.find(0, altSetting_);
    // The 1 counts the control endpoint. If the current alternate of interface 0 is missing, the
    // result is 1.
    return uint8_t(1 + (i ? i->endpoints.size() : 0));
}

// Only chooses which parsed configuration later queries read. Nothing is sent to the device.
bool CKtUsbDevice::SetConfig(uint8_t index) {
    if (index >= configs_.size()) return false;
    configIndex_ = index;
    return true;
}

bool CKtUsbDevice::SetAltIntfc(uint8_t alternate) {
    // The alternate must exist for interface 0 in the current configuration before the driver is
    // asked.
    if (!handle_ || configs_.empty() || !configs_[size_t(configIndex_)].find(0, alternate)) return false;
    uint8_t value = alternate;
    uint32_t returned = 0;
    if (handle_->ioControl(kIoctlAltInterface, &value, 1, &value, 1, &returned, nullptr) != IoResult::Done)
        return false;
    // altSetting_ changes only after the driver accepts the switch, so later endpoint lookups
    // follow the device.
    altSetting_ = alternate;
    return true;
}

// Returns a pointer into configs_, which stops being valid on Close or on a new Open.
CKtUsbConfig *CKtUsbDevice::GetUsbConfig(int index) {
    if (index < 0 || size_t(index) >= configs_.size()) return nullptr;
    return &configs_[size_t(index)];
}

CKtUsbEndPnt *CKtUsbDevice::GetEndPoint(int interfaceNumber, int index) {
    // Interface 0 is looked up at the current alternate setting and every other interface at
    // alternate 0.
    CKtUsbInterface *i = configs_.empty()
                             ? nullptr
                             : configs_[size_t(configIndex_)].find(uint8_t(interfaceNumber),
                                                                   interfaceNumber == 0 ? altSetting_ : 0);
    // A missing interface, a bad index or an empty slot throws a const char* instead of returning
    // null, so callers must catch that type.
    if (!i || index < 0 || size_t(index) >= i->endpoints.size() || !i->endpoints[size_t(index)])
        throw "Failed to find endpoint.";
    return i->endpoints[size_t(index)].get();
}

int CKtUsbDevice::FindU3VInterface(uint8_t protocol) const {
    if (configs_.empty()) return -1;
    for (const auto &i : configs_[size_t(configIndex_)].interfaces)
        if (i.descriptor.bInterfaceClass == wire::kInterfaceClass &&
            i.descriptor.bInterfaceSubClass == wire::kInterfaceSubclass &&
            i.descriptor.bInterfaceProtocol == protocol)
            return i.descriptor.bInterfaceNumber;
    return -1;
}

// Returns the chosen field as an int. An unknown id throws a const char*.
int CKtUsbDevice::GetUSB_Device_Descriptor(int id) const {
    const auto &d = deviceDescriptor_;
    switch (id) {
    case DEV_bLength:
        return d.bLength;
    case DEV_bDescriptorType:
        return d.bDescriptorType;
    case DEV_bcdUSB:
        return d.bcdUSB;
    case DEV_bDeviceClass:
        return d.bDeviceClass;
    case DEV_bDeviceSubClass:
        return d.bDeviceSubClass;
    case DEV_bDeviceProtocol:
        return d.bDeviceProtocol;
    case DEV_bMaxPacketSize0:
        return d.bMaxPacketSize0;
    case DEV_idVendor:
        return d.idVendor;
    case DEV_idProduct:
        return d.idProduct;
    case DEV_bcdDevice:
        return d.bcdDevice;
    case DEV_iManufacturer:
        return d.iManufacturer;
    case DEV_iProduct:
        return d.iProduct;
    case DEV_iSerialNumber:
        return d.iSerialNumber;
    case DEV_bNumConfigurations:
        return d.bNumConfigurations;
    default:
        throw "GetUSB_Device_Descriptor invalid descr_id";
    }
}

const USB_CONFIGURATION_DESCRIPTOR *CKtUsbDevice::ConfigDescriptor() const {
    return configs_.empty() ? nullptr : &configs_[size_t(configIndex_)].descriptor;
}

// Throws a const char* when the current configuration has no matching interface or the id is
// unknown.
int CKtUsbDevice::GetInterfaceDescriptor(int interfaceNumber, int id) {
    CKtUsbInterface *i =
        configs_.empty() ? nullptr : configs_[size_t(configIndex_)].find(uint8_t(interfaceNumber));
    if (!i) throw "Failed to find endpoint.";
    const auto &d = i->descriptor;
    switch (id) {
    case IF_bLength:
        return d.bLength;
    case IF_bDescriptorType:
        return d.bDescriptorType;
    case IF_bInterfaceNumber:
        return d.bInterfaceNumber;
    case IF_bAlternateSetting:
        return d.bAlternateSetting;
    case IF_bNumEndpoints:
        return d.bNumEndpoints;
    case IF_bInterfaceClass:
        return d.bInterfaceClass;
    case IF_bInterfaceSubClass:
        return d.bInterfaceSubClass;
    case IF_bInterfaceProtocol:
        return d.bInterfaceProtocol;
    case IF_iInterface:
        return d.iInterface;
    default:
        throw "GetInterfaceDescriptor invalid descr_id";
    }
}

// The lookup throws through GetEndPoint. bLength and bDescriptorType are fixed values and
// bInterval is always 0; only address, attributes and packet size come from the endpoint object.
int CKtUsbDevice::GetInterfaceEPDescriptor(int interfaceNumber, int endpointIndex, int id) {
    CKtUsbEndPnt *ep = GetEndPoint(interfaceNumber, endpointIndex);
    switch (id) {
    case EP_bLength:
        return 7;
    case EP_bDescriptorType:
        return kTypeEndpoint;
    case EP_bEndpointAddress:
        return ep->Address();
    case EP_bmAttributes:
        return ep->Attributes();
    case EP_wMaxPacketSize:
        return ep->MaxPacketSize();
    case EP_bInterval:
        return 0;
    default:
        throw "GetInterfaceEPDescriptor invalid descr_id";
    }
}

int CKtUsbDevice::GetClassCameraDescriptor(int id) const {
    // Reads camera_ without checking hasCamera_. ClassCameraDescriptor tells whether one was
    // actually found.
    const auto &d = camera_;
    switch (id) {
    case CAM_bLength:
        return d.bLength;
    case CAM_bDescriptorType:
        return d.bDescriptorType;
    case CAM_bDescriptorSubtype:
        return d.bDescriptorSubtype;
    case CAM_bGenCPVersion:
        return int(d.bGenCPVersion);
    case CAM_bU3VVersion:
        return int(d.bU3VVersion);
    case CAM_iDeviceGUID:
        return d.iDeviceGUID;
    case CAM_iVendorName:
        return d.iVendorName;
    case CAM_iModelName:
        return d.iModelName;
    case CAM_iFamilyName:
        return d.iFamilyName;
    case CAM_iDeviceVersion:
        return d.iDeviceVersion;
    case CAM_iManufacturerInfo:
        return d.iManufacturerInfo;
    case CAM_iSerialNumber:
        return d.iSerialNumber;
    case CAM_iUserDefinedName:
        return d.iUserDefinedName;
    case CAM_bmSpeedSupport:
        return d.bmSpeedSupport;
    default:
        throw "GetClassCameraDescriptor invalid descr_id";
    }
}

// These accessors return null when that descriptor was not found by the last successful read. The
// pointers refer to members of this object.
const USB_U3V_CAMERA_DESCRIPTOR *CKtUsbDevice::ClassCameraDescriptor() const {
    return hasCamera_ ? &camera_ : nullptr;
}
const USB_BOS_DESCRIPTOR *CKtUsbDevice::BosDescriptor() const {
    return hasBos_ ? &bos_ : nullptr;
}
const USB_USB20_EXTENSION_DESCRIPTOR *CKtUsbDevice::BosUsb20Extension() const {
    return hasUsb20_ ? &usb20_ : nullptr;
}
const USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR *CKtUsbDevice::BosSuperSpeedCapability() const {
    return hasSs_ ? &ss_ : nullptr;
}
const USB_CONTAINER_ID_DESCRIPTOR *CKtUsbDevice::BosContainerId() const {
    return hasContainer_ ? &container_ : nullptr;
}
