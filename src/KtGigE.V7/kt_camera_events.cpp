// KtCamera: device events registered by name through EventSelector and delivered to the application's callbacks.
#include <cstdlib>
#include <string>

#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "nodemap/interfaces.h"
#include "sdk_runtime.h"

namespace KTSDK {

namespace {
// The EventID property of the node "Event<name>Port", as hexadecimal text.
std::optional<unsigned> eventIdOf(nodemap::NodeMap &map, const std::string &name) {
    // No port node gives nullopt, which callers treat as no such event. A port without EventID
    // gives 0, and text strtoul cannot parse also gives 0. For example, "9001" reads as 0x9001,
    // which is 36865.
    nodemap::INode *port = map.node("Event" + name + "Port");
    if (!port) return std::nullopt;
    std::optional<std::string> text = port->property("EventID");
    if (!text) return 0u;
    return unsigned(std::strtoul(text->c_str(), nullptr, 16));
}

// The same test as available in the buffers code, applied to a mode directly.
bool usable(nodemap::AccessMode mode) { return mode != nodemap::AccessMode::NI && mode != nodemap::AccessMode::NA; }
}  // namespace

// Registers EventControlCallback, with this camera as context, for each usable, named
// EventSelector entry that has an Event<name>Port node. It then marks event control ready even if
// no entry was registered. The selector itself must be read-only or read-write.
RESULT KtCamera::InitEventControl() {
    Impl &c = *impl_;
    if (!c.nodeMap) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
    nodemap::INode *selector = c.nodeMap->node("EventSelector");
    if (!selector) return RESULT_ERROR_XML_NOT_EXIST_NODE;
    nodemap::IEnumeration *entries = selector->asEnumeration();
    if (!entries) return RESULT_ERROR_INVALID_HANDLE;
    const nodemap::AccessMode mode = selector->accessMode();
    if (mode != nodemap::AccessMode::RO && mode != nodemap::AccessMode::RW) return RESULT_ERROR;
    for (nodemap::IEnumEntry *entry : entries->entries()) {
        if (!usable(entry->node().accessMode())) continue;
        const std::string name = entry->symbolic();
        if (name.empty()) continue;
        std::optional<unsigned> id = eventIdOf(*c.nodeMap, name);
        if (!id) continue;
        // The transport's answer is not judged: a camera without a message
        // channel simply never delivers.
        (void)DevSetEventControl(c.device, *id, name.c_str(), name.size(), &KtCamera::EventControlCallback, this);
    }
    c.eventControlReady = true;
    return RESULT_SUCCESS;
}

// Initializes event control on first use. An eventId of 0 is resolved from name through its port
// node, and the size argument is ignored. The callback is stored in the entry's camera field,
// where EventControlCallback finds it again; the id is narrowed to 16 bits.
RESULT KtCamera::SetEventControlCallback(unsigned eventId, const char *name, uint64_t, EventControlCallbackFn callback,
                                         void *user) {
    Impl &c = *impl_;
    if (!c.eventControlReady && InitEventControl() != RESULT_SUCCESS)
        return RESULT_ERROR_KTCAMERA_EVENTCONTROL_DOESNOT_INIT;
    if (eventId == 0) {
        if (!c.nodeMap) return RESULT_ERROR_INVALID_HANDLE;
        std::optional<unsigned> id = name ? eventIdOf(*c.nodeMap, name) : std::nullopt;
        if (!id) return RESULT_ERROR_INVALID_PARAMETER;
        eventId = *id;
    }
    KtGenICam::EVENT_DATA entry;
    entry.eventId = uint16_t(eventId);
    entry.camera = reinterpret_cast<void *>(callback);
    entry.user = user;
    std::lock_guard lock(c.deviceEventLock);
    // Entries are appended and the lookup takes the first match, so a later registration for the
    // same id is never called.
    c.deviceEvents.push_back(entry);
    return RESULT_SUCCESS;
}

void KtCamera::EventControlCallback(const char *name, void *record) {
    auto *data = static_cast<KtGenICam::EVENT_DATA *>(record);
    // The transport's record must carry the KtCamera given as context in InitEventControl in its
    // user field.
    if (!data || !data->user) return;
    auto *camera = static_cast<KtCamera *>(data->user);
    EventControlCallbackFn callback = nullptr;
    void *user = nullptr;
    {
        std::lock_guard lock(camera->impl_->deviceEventLock);
        for (const KtGenICam::EVENT_DATA &entry : camera->impl_->deviceEvents)
            if (entry.eventId == data->eventId) {
                callback = reinterpret_cast<EventControlCallbackFn>(entry.camera);
                user = entry.user;
                break;
            }
    }
    if (!callback) return;
    // Before the call, camera and user are rewritten, so the application receives this camera and
    // its own user pointer.
    data->camera = camera;
    data->user = user;
    // The application's callback runs without the camera's lock held.
    callback(const_cast<char *>(name), data);
}

// Each of the low four bits raises one callback: bit 0 as EventType 2, up to bit 3 as EventType 5.
// Higher bits are ignored. For example, bits 5 (binary 101) calls with EventType 2, then 4.
void KtCamera::ExecuteEventCallback(int bits) {
    GeneralEventCallbackFn callback = impl_->generalEventCallback;
    if (bits <= 0 || !callback) return;
    for (int bit = 0; bit < 4; ++bit)
        if (bits & (1 << bit)) callback(EventType(2 + bit));
}

}  // namespace KTSDK
