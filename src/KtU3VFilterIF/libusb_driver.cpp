// The driver for real devices: libusb-1.0 asynchronous transfers behind the driver's control codes.
#include <libusb.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "KtU3VFilterIF/u3v_wire.h"
#include "KtU3VFilterIF/usb_driver.h"
#include "platform/log.h"

LOG_CATEGORY(U3vUsb)

namespace ktu3v {
namespace {

namespace w = ktu3v::wire;

// Builds a topology path, "usb:<bus>-<port>.<port>...", so it stays the same while the device
// stays on the same port: bus 2 behind ports 1 then 4 gives "usb:2-1.4". When no port numbers come
// back (an error, or a device with no port chain), the bus address is used instead, as in
// "usb:2-a5". open() finds devices by comparing this string, so both must build it the same way.
std::string pathOf(libusb_device *dev) {
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(dev, ports, int(sizeof ports));
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(dev)) + "-";
    for (int i = 0; i < n; ++i)
        path += (i ? "." : "") + std::to_string(ports[i]);
    if (n <= 0) path += "a" + std::to_string(libusb_get_device_address(dev));
    return path;
}

// Only configuration 0 is searched, across every interface and every alternate setting. A device
// whose descriptor cannot be read counts as not USB3 Vision.
bool isU3V(libusb_device *dev) {
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_config_descriptor(dev, 0, &config) != 0) return false;
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i)
        for (int a = 0; a < config->interface[i].num_altsetting && !found; ++a) {
            const auto &d = config->interface[i].altsetting[a];
            found = d.bInterfaceClass == w::kInterfaceClass &&
                    d.bInterfaceSubClass == w::kInterfaceSubclass &&
                    d.bInterfaceProtocol == w::kProtocolControl;
        }
    libusb_free_config_descriptor(config);
    return found;
}

std::string stringOf(libusb_device_handle *h, uint8_t index) {
    // Index 0 means the device has no such string, so no request is made.
    if (!index) return {};
    unsigned char text[256] = {};
    const int n = libusb_get_string_descriptor_ascii(h, index, text, sizeof text);
    return n > 0 ? std::string(reinterpret_cast<char *>(text), size_t(n)) : std::string{};
}

// Maps libusb's transfer outcome to the driver's USB status word. Any state not listed, such as
// LIBUSB_TRANSFER_ERROR, becomes kUsbdXactError.
uint32_t usbdStatusOf(libusb_transfer_status s) {
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED:
        return kUsbdSuccess;
    case LIBUSB_TRANSFER_STALL:
        return kUsbdStallPid;
    case LIBUSB_TRANSFER_CANCELLED:
        return kUsbdCanceled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return kUsbdDeviceGone;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return kUsbdTimeout;
    case LIBUSB_TRANSFER_OVERFLOW:
        return kUsbdBabbleDetected;
    default:
        return kUsbdXactError;
    }
}

class LibusbDriver;

// One transfer in flight. Everything it writes to the record is written before the overlapped block
// completes, since the endpoint frees the record as soon as it sees the completion.
struct InFlight {
    libusb_transfer *transfer = nullptr;
    uint8_t *record = nullptr;
    Overlapped *ov = nullptr;
    uint8_t endpoint = 0;
    bool control = false;
    // Control transfers need the 8-byte setup packet directly in front of the data, so they get
    // their own buffer instead of using the caller's.
    std::vector<uint8_t> controlBuffer;
    class LibusbHandle *owner = nullptr;
};

class LibusbHandle final : public UsbDriverHandle {
public:
    LibusbHandle(std::shared_ptr<LibusbDriver> driver, libusb_device_handle *h, std::string path,
                 std::string name)
        : driver_(std::move(driver)), h_(h), path_(std::move(path)), name_(std::move(name)) {
        // Claims altsetting 0's interface number for each interface, using the active
        // configuration or else configuration 0. A refused claim is only logged and the interface
        // is skipped.
        libusb_set_auto_detach_kernel_driver(h_, 1);
        libusb_config_descriptor *config = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(h_), &config) == 0 ||
            libusb_get_config_descriptor(libusb_get_device(h_), 0, &config) == 0) {
            for (int i = 0; i < config->bNumInterfaces; ++i) {
                const auto &alt = config->interface[i].altsetting[0];
                if (libusb_claim_interface(h_, alt.bInterfaceNumber) == 0)
                    claimed_.push_back(alt.bInterfaceNumber);
                else
                    LOG(U3vUsb, Warning)
                        << path_ << ": interface " << int(alt.bInterfaceNumber) << " not claimed";
                for (int a = 0; a < config->interface[i].num_altsetting; ++a)
                    for (int e = 0; e < config->interface[i].altsetting[a].bNumEndpoints; ++e) {
                        const auto &ep = config->interface[i].altsetting[a].endpoint[e];
                        // Records the transfer type (bmAttributes & 3) of every endpoint in every
                        // alternate setting, so start() can pick bulk or interrupt for any
                        // address. If neither descriptor can be read, this map stays empty and
                        // every bulk or interrupt request is refused.
                        types_[ep.bEndpointAddress] = ep.bmAttributes & 0x3;
                    }
            }
            libusb_free_config_descriptor(config);
        }
    }

    ~LibusbHandle() override {
        {
            // done() locks this mutex and signals idle_, so the handle must wait until inFlight_
            // is empty before it goes away. The wait has no overall limit: it only logs every 500
            // ms.
            std::unique_lock lock(mutex_);
            for (auto *f : inFlight_)
                libusb_cancel_transfer(f->transfer);
            while (!inFlight_.empty())
                if (!idle_.wait_for(lock, std::chrono::milliseconds(500),
                                    [this] { return inFlight_.empty(); })) {
                    LOG(U3vUsb, Warning)
                        << path_ << ": waiting for " << inFlight_.size() << " cancelled transfers";
                }
        }
        // Interfaces are released and the device is closed only after no transfer is left.
        for (int i : claimed_)
            libusb_release_interface(h_, i);
        libusb_close(h_);
    }

    IoResult ioControl(uint32_t code, void *in, uint32_t inLength, void *out, uint32_t outLength,
                       uint32_t *returned, Overlapped *ov) override {
        // Copies an answer that fits and reports its size. It fails when out is null or shorter
        // than n.
        auto put = [&](const void *p, uint32_t n) {
            if (!out || outLength < n) return IoResult::Failed;
            std::memcpy(out, p, n);
            if (returned) *returned = n;
            return IoResult::Done;
        };
        switch (code) {
        case kIoctlDriverVersion: {
            const libusb_version *v = libusb_get_version();
            // Packs libusb's version as major<<24 | minor<<16 | micro, so 1.0.26 becomes
            // 0x0100001A.
            const uint32_t version = (uint32_t(v->major) << 24) | (uint32_t(v->minor) << 16) | v->micro;
            return put(&version, 4);
        }
        case kIoctlUsbdiVersion: {
            // A fixed value, not read from the system.
            const uint32_t version = 0x0300;
            return put(&version, 4);
        }
        case kIoctlDeviceAddress: {
            const uint8_t address = libusb_get_device_address(libusb_get_device(h_));
            return put(&address, 1);
        }
        case kIoctlBusSpeed: {
            const int s = libusb_get_device_speed(libusb_get_device(h_));
            // Super speed and anything faster report kSpeedSuper. Low or unknown speeds report
            // kSpeedFull.
            const uint32_t speed = s >= LIBUSB_SPEED_SUPER  ? kSpeedSuper
                                   : s == LIBUSB_SPEED_HIGH ? kSpeedHigh
                                                            : kSpeedFull;
            return put(&speed, 4);
        }
        case kIoctlFriendlyName:
        case kIoctlDeviceName: {
            char text[256] = {};
            // The text is cut to 255 characters and the zeroed buffer keeps it terminated. put()
            // copies min(outLength, 256) bytes, so *returned is that count, not the text length.
            std::strncpy(text, (code == kIoctlFriendlyName ? name_ : path_).c_str(), sizeof text - 1);
            return put(text, std::min<uint32_t>(outLength, sizeof text));
        }
        case kIoctlGetPowerState: {
            // Always reports on, because setting the power state never succeeds here.
            const uint32_t state = kPowerOn;
            return put(&state, 4);
        }
        case kIoctlSetPowerState:
            return IoResult::Failed; // libusb cannot suspend a device
        case kIoctlAltInterface:
            if (!in || inLength < 1) return IoResult::Failed;
            // Always acts on interface 0. On success the chosen alternate is echoed back into out.
            return libusb_set_interface_alt_setting(h_, 0, *static_cast<uint8_t *>(in)) == 0
                       ? put(in, 1)
                       : IoResult::Failed;
        case kIoctlResetEndpoint:
            if (!in || inLength < 1) return IoResult::Failed;
            // in[0] is the endpoint address whose halt is cleared.
            return libusb_clear_halt(h_, *static_cast<uint8_t *>(in)) == 0 ? IoResult::Done
                                                                           : IoResult::Failed;
        case kIoctlCyclePort:
        case kIoctlResetParentPort:
            // Both codes do the same full device reset.
            return libusb_reset_device(h_) == 0 ? IoResult::Done : IoResult::Failed;
        case kIoctlGetTransferSize:
        case kIoctlSetTransferSize: {
            // The input is the endpoint address in byte 0, then the size in bytes 1 to 4. A set
            // size is only stored, never passed to libusb. A get fails for an endpoint that was
            // never set, and otherwise answers with the same 5-byte layout.
            if (!in || inLength < 5) return IoResult::Failed;
            auto *p = static_cast<uint8_t *>(in);
            std::lock_guard lock(mutex_);
            if (code == kIoctlSetTransferSize) {
                transferSizes_[p[0]] = w::get32(p + 1);
                return IoResult::Done;
            }
            auto it = transferSizes_.find(p[0]);
            if (it == transferSizes_.end()) return IoResult::Failed;
            uint8_t reply[5] = {p[0]};
            w::put32(reply + 1, it->second);
            return put(reply, 5);
        }
        case kIoctlAbortEndpoint: {
            if (!in || inLength < 1) return IoResult::Failed;
            const uint8_t address = *static_cast<uint8_t *>(in);
            std::lock_guard lock(mutex_);
            // Only requests cancellation and returns at once. Each cancelled transfer later
            // completes through done() with kNtCancelled.
            for (auto *f : inFlight_)
                if (f->endpoint == address) libusb_cancel_transfer(f->transfer);
            return IoResult::Done;
        }
        case kIoctlControlTransfer:
        case kIoctlBufferedTransfer:
        case kIoctlDirectTransfer:
            return start(code, static_cast<uint8_t *>(in), inLength, static_cast<uint8_t *>(out), outLength,
                         ov);
        default:
            return IoResult::Failed;
        }
    }

private:
    IoResult start(uint32_t code, uint8_t *record, uint32_t inLength, uint8_t *out, uint32_t outLength,
                   Overlapped *ov) {
        // Without a full record or an overlapped block, nothing is written into the record,
        // because fail() is not used here.
        if (!record || inLength < xfer::kRecordSize || !ov) return IoResult::Failed;
        auto fail = [&](uint32_t usbd) {
            w::put32(record + xfer::kTransferStatus, kNtUnsuccessful);
            w::put32(record + xfer::kUsbStatus, usbd);
            return IoResult::Failed;
        };
        const uint32_t length = w::get32(record + xfer::kBufferLength);
        auto flight = std::make_unique<InFlight>();
        flight->record = record;
        flight->ov = ov;
        flight->owner = this;
        flight->transfer = libusb_alloc_transfer(0);
        if (!flight->transfer) return fail(kUsbdInvalidParameter);
        if (code == kIoctlControlTransfer) {
            // A control request needs the record plus length bytes behind it. Record bytes 0 to 7
            // are copied as the setup packet, and for an OUT request (bit 7 of bmRequestType
            // clear) the data follows. The time-out is given in seconds; 0 means libusb waits
            // without limit.
            if (inLength < xfer::kRecordSize + length) {
                libusb_free_transfer(flight->transfer);
                return fail(kUsbdInvalidParameter);
            }
            flight->control = true;
            flight->controlBuffer.assign(LIBUSB_CONTROL_SETUP_SIZE + length, 0);
            std::memcpy(flight->controlBuffer.data(), record, 8);
            if (!(record[0] & 0x80))
                std::memcpy(flight->controlBuffer.data() + 8, record + xfer::kRecordSize, length);
            const unsigned timeout = w::get32(record + xfer::kTimeoutSeconds) * 1000;
            libusb_fill_control_transfer(flight->transfer, h_, flight->controlBuffer.data(),
                                         &LibusbHandle::done, flight.get(), timeout);
        } else {
            const uint8_t address = record[xfer::kEndpointAddress];
            // A direct transfer moves data in the caller's out buffer. A buffered one uses the
            // bytes behind the record, which leaves inLength − 38 bytes of room.
            uint8_t *data = code == kIoctlDirectTransfer ? out : record + xfer::kRecordSize;
            const uint32_t room =
                code == kIoctlDirectTransfer ? outLength : inLength - uint32_t(xfer::kRecordSize);
            if ((length && !data) || length > room) {
                libusb_free_transfer(flight->transfer);
                return fail(kUsbdInvalidParameter);
            }
            flight->endpoint = address;
            const auto type = types_.find(address);
            // Only endpoints listed in the descriptors are accepted, and isochronous ones are
            // refused.
            if (type == types_.end() || type->second == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
                libusb_free_transfer(flight->transfer);
                return fail(kUsbdInvalidParameter);
            }
            // Time-out 0 lets bulk and interrupt transfers wait without limit. They end only when
            // the device completes them or an abort or the destructor cancels them.
            if (type->second == LIBUSB_TRANSFER_TYPE_INTERRUPT)
                libusb_fill_interrupt_transfer(flight->transfer, h_, address, data, int(length),
                                               &LibusbHandle::done, flight.get(), 0);
            else
                libusb_fill_bulk_transfer(flight->transfer, h_, address, data, int(length),
                                          &LibusbHandle::done, flight.get(), 0);
        }
        // Submitting under the lock means done() cannot erase and delete the InFlight before it is
        // inserted, even if the event thread completes the transfer at once.
        std::lock_guard lock(mutex_);
        const int r = libusb_submit_transfer(flight->transfer);
        if (r != 0) {
            libusb_free_transfer(flight->transfer);
            // Here the InFlight is freed when flight goes out of scope, and the caller sees Failed
            // with the status words set.
            return fail(r == LIBUSB_ERROR_NO_DEVICE ? kUsbdDeviceGone : kUsbdXactError);
        }
        inFlight_.insert(flight.release());
        return IoResult::Pending;
    }

    // Runs on the driver's event thread.
    static void LIBUSB_CALL done(libusb_transfer *t) {
        // This runs for every finished, failed or cancelled transfer.
        auto *f = static_cast<InFlight *>(t->user_data);
        LibusbHandle *self = f->owner;
        const uint32_t usbd = usbdStatusOf(t->status);
        // Bytes moved before a cancel or error are still reported: a cancelled bulk transfer that
        // had received 512 bytes reports 512 with kNtCancelled.
        uint32_t bytes = uint32_t(std::max(0, t->actual_length));
        // For a control IN request, the received data is copied back to just after the record,
        // which is where a buffered caller expects it.
        if (f->control && (f->record[0] & 0x80) && bytes)
            std::memcpy(f->record + xfer::kRecordSize, f->controlBuffer.data() + LIBUSB_CONTROL_SETUP_SIZE,
                        bytes);
        const uint32_t nt = usbd == kUsbdSuccess      ? kNtSuccess
                            : usbd == kUsbdCanceled   ? kNtCancelled
                            : usbd == kUsbdDeviceGone ? kNtDeviceGone
                                                      : kNtUnsuccessful;
        w::put32(f->record + xfer::kTransferStatus, nt);
        w::put32(f->record + xfer::kUsbStatus, usbd);
        // ov is kept aside because f is deleted before completion.
        Overlapped *ov = f->ov;
        {
            // Notified under the lock: once it is released the handle may be gone.
            std::lock_guard lock(self->mutex_);
            self->inFlight_.erase(f);
            self->idle_.notify_all();
        }
        libusb_free_transfer(t);
        delete f;
        // Completes the request last: after this the caller may free the record and the buffers.
        ov->complete(bytes, nt);
    }

    std::shared_ptr<LibusbDriver> driver_; // keeps the context and its event thread alive
    libusb_device_handle *h_;
    std::string path_, name_;
    std::vector<int> claimed_;
    // Endpoint address to transfer type, filled by the constructor.
    std::map<uint8_t, int> types_;
    std::mutex mutex_; // guards inFlight_ and transferSizes_
    std::condition_variable idle_;
    std::set<InFlight *> inFlight_;
    // Endpoint address to the last size stored with kIoctlSetTransferSize.
    std::map<uint8_t, uint32_t> transferSizes_;
};

// open() calls shared_from_this(), so the driver must be owned by a shared_ptr, which
// libusbDriver() provides. Each handle keeps that owner alive.
class LibusbDriver final : public UsbDriver, public std::enable_shared_from_this<LibusbDriver> {
public:
    LibusbDriver() {
        const int r = libusb_init(&ctx_);
        // Without a context the driver stays usable: enumerate() returns an empty list, open()
        // fails, and addDeviceChange() returns 0.
        if (r != 0) {
            // No USB subsystem (no usbfs, as in a container) means no device can be present.
            LOG(U3vUsb, Info) << "libusb unavailable (" << libusb_error_name(r)
                              << "): no USB3 Vision devices";
            ctx_ = nullptr;
            return;
        }
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            // Flag 0 leaves out LIBUSB_HOTPLUG_ENUMERATE, so devices already present are not
            // reported. If registration fails, hotplug_ is 0 and notices are turned off.
            if (libusb_hotplug_register_callback(ctx_,
                                                 libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                                      LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                                                 libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY,
                                                 LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                                 &LibusbDriver::hotplug, this, &hotplug_) != 0)
                hotplug_ = 0;
        }
        // This thread runs every transfer completion and hotplug callback. The 100 ms time-out
        // means stop_ is checked at least that often.
        events_ = std::thread([this] {
            while (!stop_) {
                timeval tv{0, 100000};
                libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
            }
        });
    }

    ~LibusbDriver() override {
        if (!ctx_) return;
        // Deregisters first so that no hotplug call reaches this object. Then the thread is woken
        // and joined before the context is freed.
        if (hotplug_) libusb_hotplug_deregister_callback(ctx_, hotplug_);
        stop_ = true;
        libusb_interrupt_event_handler(ctx_);
        if (events_.joinable()) events_.join();
        libusb_exit(ctx_);
    }

    shared::Result<std::vector<UsbDeviceEntry>> enumerate() override {
        std::vector<UsbDeviceEntry> found;
        // With no USB subsystem, no devices is not an error.
        if (!ctx_) return found;
        libusb_device **list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        if (n < 0)
            return shared::Error(int(n), std::string("libusb_get_device_list: ") + libusb_error_name(int(n)));
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device *dev = list[i];
            if (!isU3V(dev)) continue;
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(dev, &d);
            UsbDeviceEntry e;
            e.path = pathOf(dev);
            e.vendorId = d.idVendor;
            e.productId = d.idProduct;
            libusb_device_handle *h = nullptr;
            // Opening may fail, for example for lack of permission. The entry is still listed,
            // with the placeholder name.
            if (libusb_open(dev, &h) == 0) {
                const std::string maker = stringOf(h, d.iManufacturer), product = stringOf(h, d.iProduct);
                e.friendlyName = maker.empty() ? product : product.empty() ? maker : maker + " " + product;
                libusb_close(h);
            }
            if (e.friendlyName.empty()) {
                char text[64];
                // For vendor 0x1234 and product 0x0001 this gives "USB3 Vision device 1234:0001".
                std::snprintf(text, sizeof text, "USB3 Vision device %04x:%04x", d.idVendor, d.idProduct);
                e.friendlyName = text;
            }
            found.push_back(std::move(e));
        }
        // The 1 also unreferences each device in the list.
        libusb_free_device_list(list, 1);
        return found;
    }

    shared::Result<std::unique_ptr<UsbDriverHandle>> open(const std::string &path) override {
        if (!ctx_) return shared::Error(LIBUSB_ERROR_NO_DEVICE, "no USB subsystem");
        libusb_device **list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        if (n < 0) return shared::Error(int(n), libusb_error_name(int(n)));
        std::unique_ptr<UsbDriverHandle> opened;
        int error = LIBUSB_ERROR_NOT_FOUND;
        for (ssize_t i = 0; i < n && !opened; ++i) {
            // The device must match the path and still be USB3 Vision. The first libusb_open
            // failure ends the search with that error; if nothing matches, the error is
            // LIBUSB_ERROR_NOT_FOUND.
            if (pathOf(list[i]) != path || !isU3V(list[i])) continue;
            libusb_device_handle *h = nullptr;
            error = libusb_open(list[i], &h);
            if (error != 0) break;
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(list[i], &d);
            const std::string maker = stringOf(h, d.iManufacturer), product = stringOf(h, d.iProduct);
            // Unlike enumerate(), there is no placeholder: a device with no strings gets an empty
            // name.
            opened = std::make_unique<LibusbHandle>(shared_from_this(), h, path,
                                                    maker.empty() ? product : maker + " " + product);
        }
        libusb_free_device_list(list, 1);
        if (!opened) return shared::Error(error, path + ": " + libusb_error_name(error));
        return opened;
    }

    int addDeviceChange(DeviceChangeFn fn) override {
        // Returns 0 when notices cannot be delivered. Tokens start at 1, so 0 never names a
        // listener.
        if (!ctx_ || !hotplug_) return 0;
        std::lock_guard lock(listenersMutex_);
        listeners_[++nextToken_] = std::move(fn);
        return nextToken_;
    }

    void removeDeviceChange(int token) override {
        std::lock_guard lock(listenersMutex_);
        // hotplug() holds this lock while listeners run, so this returns only after any running
        // call ends. An unknown token does nothing.
        listeners_.erase(token);
    }

private:
    // Runs on the event thread; listeners are called under the lock so that removal waits for them.
    static int LIBUSB_CALL hotplug(libusb_context *, libusb_device *dev, libusb_hotplug_event event,
                                   void *user) {
        auto *self = static_cast<LibusbDriver *>(user);
        const std::string path = pathOf(dev);
        const bool arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        // Only arrivals are filtered. Removals are passed on for every device path, including
        // devices that are not USB3 Vision.
        if (arrived && !isU3V(dev)) return 0;
        std::lock_guard lock(self->listenersMutex_);
        for (auto &[token, fn] : self->listeners_) {
            try {
                fn(path, arrived);
            } catch (...) {
                // The exception is caught so the remaining listeners still run and nothing escapes
                // into libusb.
                LOG(U3vUsb, Error) << "device-change listener raised an exception";
            }
        }
        // Returning 0 keeps the callback registered.
        return 0;
    }

    libusb_context *ctx_ = nullptr;
    libusb_hotplug_callback_handle hotplug_ = 0;
    std::atomic<bool> stop_{false};
    std::thread events_;
    std::mutex listenersMutex_; // guards listeners_ and nextToken_; held while listeners run
    std::map<int, DeviceChangeFn> listeners_;
    int nextToken_ = 0;
};

} // namespace

std::shared_ptr<UsbDriver> libusbDriver() {
    static std::mutex m;
    // Only a weak reference is held, so the driver and its context end with their last user. The
    // next call then creates a new one.
    static std::weak_ptr<LibusbDriver> current;
    std::lock_guard lock(m);
    auto driver = current.lock();
    if (!driver) {
        driver = std::make_shared<LibusbDriver>();
        current = driver;
    }
    return driver;
}

} // namespace ktu3v
