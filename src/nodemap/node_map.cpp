// NodeMap: loading (text, zip, file, device), lookup, polling, callbacks, event and chunk data.
#include "nodemap/node_map.h"

#include <fstream>
#include <iterator>
#include <unordered_map>

#include "nodemap/device_description.h"
#include "nodes/enumeration_node.h"
#include "nodes/map_core.h"
#include "nodes/node_factory.h"
#include "nodes/port_node.h"
#include "xml/description_reader.h"
#include "xml/zip_archive.h"

namespace nodemap {

using detail::Guard;
using detail::MapCore;
using detail::NodeImpl;

// Nodes live inside core_, so moving a NodeMap moves only the pointer, and node pointers handed
// out earlier keep pointing at the same nodes.
NodeMap::NodeMap() : core_(std::make_unique<MapCore>()) {}
NodeMap::NodeMap(NodeMap &&) noexcept = default;
NodeMap &NodeMap::operator=(NodeMap &&) noexcept = default;
NodeMap::~NodeMap() = default;

// Reinterprets the characters as bytes without copying them.
Result<NodeMap> NodeMap::load(std::string_view text) {
    return load(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// Any failure, whether in parsing, a duplicate name or a link error, returns the error and
// discards the partly built map. Linking starts only after every node exists and is indexed by
// name.
Result<NodeMap> NodeMap::load(std::span<const uint8_t> bytes) {
    auto desc = xml::readDescription(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    if (!desc) return std::move(desc).error();

    NodeMap map;
    MapCore &core = *map.core_;
    auto &d = *desc;
    // Records are moved out of the description; each is moved into its node in turn.
    std::vector<xml::NodeRecord> records = std::move(d.nodes);
    core.header = DescriptionInfo{d.modelName, d.vendorName, d.toolTip, d.standardNameSpace, d.schemaMajor,
                                  d.schemaMinor, d.schemaSubMinor, d.major, d.minor, d.subMinor};
    core.nodes.reserve(records.size());
    std::vector<std::pair<detail::EnumerationNode *, size_t>> enums;
    for (auto &r : records) {
        // The entries are taken out before r is moved into makeNode, because r is no longer usable
        // after that.
        std::vector<xml::NodeRecord> entries = std::move(r.entries);
        core.nodes.push_back(detail::makeNode(core, std::move(r)));
        NodeImpl *n = core.nodes.back().get();
        // Each enumeration's entries are appended right after it. The static_cast relies on
        // makeNode building an EnumEntryNode for every entry record.
        if (auto *e = dynamic_cast<detail::EnumerationNode *>(n)) {
            for (auto &er : entries) {
                core.nodes.push_back(detail::makeNode(core, std::move(er)));
                e->addEntry(static_cast<detail::EnumEntryNode *>(core.nodes.back().get()));
            }
        }
    }
    // A name seen twice fails the whole load, and entry names count too.
    core.byName.reserve(core.nodes.size());
    for (const auto &n : core.nodes)
        if (!core.byName.emplace(n->nodeName(), n.get()).second)
            return Error{Code::BadDescription, "node " + n->nodeName() + " (line " + std::to_string(n->record().line) +
                                                   ") is defined twice"};
    detail::Linker linker(core);
    // Entries first: formulas may name their values ("SEL.Mono8") when they link.
    for (const auto &n : core.nodes)
        if (n->kind() == "EnumEntry")
            if (auto st = n->link(linker); !st) return std::move(st).error();
    for (const auto &n : core.nodes)
        if (n->kind() != "EnumEntry")
            if (auto st = n->link(linker); !st) return std::move(st).error();
    // The entries of one StructReg are one device register: a write through any
    // of them leaves the cached bytes of the others stale.
    std::unordered_map<uint32_t, std::vector<NodeImpl *>> structs;
    // Group 0 means the node is not part of a StructReg.
    for (const auto &n : core.nodes)
        if (n->record().structGroup) structs[n->record().structGroup].push_back(n.get());
    // Every member gets an edge to every other member: a group of 3 gives each node 2 invalidation
    // targets, 6 edges in all.
    for (auto &[group, entries] : structs)
        for (NodeImpl *a : entries)
            for (NodeImpl *b : entries)
                if (a != b) a->invalidates.push_back(b);
    // A polled node starts with its full period still to run.
    for (const auto &n : core.nodes) {
        if (n->pollingTime_ > 0) {
            n->pollRemainingMs = n->pollingTime_;
            core.polled.push_back(n.get());
        }
    }
    return map;
}

Result<NodeMap> NodeMap::loadZipped(std::span<const uint8_t> archive) {
    // Only the first item of the archive is read as the description.
    auto text = xml::unzipFirstItem(archive);
    if (!text) return std::move(text).error();
    return load(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text->data()), text->size()));
}

Result<NodeMap> NodeMap::loadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{Code::NotFound, "description file " + path + " cannot be opened"};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg (-1) and a file above kMaxDeviceDescription are both refused before any
    // buffer is allocated.
    if (size < 0 || uint64_t(size) > kMaxDeviceDescription)
        return Error{Code::TooLarge, "description file " + path + " is too large"};
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char *>(bytes.data()), size))
        return Error{Code::NotFound, "description file " + path + " cannot be read"};
    // A file starting with "PK", 3, 4 (the zip local-header signature) is unzipped; anything else,
    // including files under 4 bytes, is parsed as text.
    auto r = bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4
                 ? loadZipped(bytes)
                 : load(std::span<const uint8_t>(bytes));
    // Keeps the error code and puts the path in front of the text.
    if (!r) return Error{r.error().code, path + ": " + r.error().text};
    return r;
}

Result<NodeMap> NodeMap::loadFromDevice(Port &port) {
    auto d = readDeviceDescription(port);
    if (!d) return std::move(d).error();
    // The description's URL decides whether its bytes are unzipped first.
    auto map = d->url.zipped ? loadZipped(d->bytes) : load(std::span<const uint8_t>(d->bytes));
    if (!map) return Error{map.error().code, d->url.fileName + ": " + map.error().text};
    // The port the description was read through is attached to the node "Device"; if that fails,
    // the map is dropped and the error is returned.
    if (auto st = map->connect(&port, "Device"); !st) return std::move(st).error();
    return map;
}

Status NodeMap::connect(Port *port, std::string_view portNodeName) {
    Guard g(*core_);
    auto *p = dynamic_cast<detail::PortNode *>(core_->find(portNodeName));
    if (!p) return Error{Code::NotFound, "no port node named " + std::string(portNodeName)};
    p->connect(port);
    // Every cache is dropped, because cached values may have come from a previous port.
    for (const auto &n : core_->nodes) n->dropCache();
    return {};
}

INode *NodeMap::node(std::string_view name) const {
    Guard g(*core_);
    return core_->find(name);
}

std::vector<INode *> NodeMap::nodes() const {
    Guard g(*core_);
    std::vector<INode *> out;
    out.reserve(core_->nodes.size());
    for (const auto &n : core_->nodes) out.push_back(n.get());
    return out;
}

// Neither size nor info takes the guard: nodes and header are fixed once load returns.
size_t NodeMap::size() const { return core_->nodes.size(); }

const DescriptionInfo &NodeMap::info() const { return core_->header; }

void NodeMap::invalidateNodes() {
    Guard g(*core_);
    for (const auto &n : core_->nodes) n->dropCache();
}

// A negative elapsed time counts as zero.
void NodeMap::poll(int64_t elapsedMs) {
    Guard g(*core_);
    if (elapsedMs < 0) elapsedMs = 0;
    std::vector<NodeImpl *> due;
    for (NodeImpl *n : core_->polled) {
        // While the blocking flag reads true, the node's countdown is frozen. A failed read of the
        // flag does not block the node.
        if (n->blockPolling) {
            detail::Context cx(*core_);
            auto blocked = n->blockPolling->readFlag(cx);
            if (blocked && *blocked) continue;
        }
        n->pollRemainingMs -= elapsedMs;
        if (n->pollRemainingMs <= 0) {
            // The countdown restarts at the full period, and overshoot is not carried over: a
            // period of 100 with 30 left and 50 elapsed reaches -20, then resets to 100.
            n->pollRemainingMs = n->pollingTime_;
            due.push_back(n);
        }
    }
    if (!due.empty()) core_->touch(due, true);
}

CallbackHandle NodeMap::registerCallback(INode &node, std::function<void(INode &)> fn) {
    Guard g(*core_);
    // The node must be a NodeImpl from this map; the static_cast does not check this.
    auto &n = static_cast<NodeImpl &>(node);
    // Handles come from a counter that only rises, so each registration gets a new id.
    const CallbackHandle id = core_->nextCallbackId++;
    core_->callbacks.emplace(&n, MapCore::CallbackEntry{id, &n, std::move(fn)});
    n.hasCallbacks = true;
    return id;
}

// Searches linearly by id and returns false for an unknown handle. The node's hasCallbacks flag is
// then recomputed from the entries still stored for that node.
bool NodeMap::deregisterCallback(CallbackHandle handle) {
    Guard g(*core_);
    for (auto it = core_->callbacks.begin(); it != core_->callbacks.end(); ++it) {
        if (it->second.id != handle) continue;
        NodeImpl *n = it->second.node;
        core_->callbacks.erase(it);
        n->hasCallbacks = core_->callbacks.count(n) > 0;
        return true;
    }
    return false;
}

// Several ports may carry the same EventID, and each of them gets the data. Caches of their
// dependents are dropped before touch, so callbacks fired by it read the new bytes.
Status NodeMap::deliverEvent(uint64_t eventId, std::span<const uint8_t> data) {
    Guard g(*core_);
    std::vector<NodeImpl *> ports;
    for (const auto &n : core_->nodes) {
        auto *p = dynamic_cast<detail::PortNode *>(n.get());
        if (p && p->eventId_ && *p->eventId_ == eventId) {
            p->attach(data);
            ports.push_back(p);
        }
    }
    if (ports.empty()) return Error{Code::NotFound, "no event port has the EventID " + std::to_string(eventId)};
    for (NodeImpl *p : ports)
        for (NodeImpl *d : p->dependents) d->dropCache();
    core_->touch(ports, false);
    return {};
}

// Works like deliverEvent, but matches ports by ChunkID.
Status NodeMap::attachChunk(uint64_t chunkId, std::span<const uint8_t> data) {
    Guard g(*core_);
    std::vector<NodeImpl *> ports;
    for (const auto &n : core_->nodes) {
        auto *p = dynamic_cast<detail::PortNode *>(n.get());
        if (p && p->chunkId() && *p->chunkId() == chunkId) {
            p->attach(data);
            ports.push_back(p);
        }
    }
    if (ports.empty()) return Error{Code::NotFound, "no chunk port has the ChunkID " + std::to_string(chunkId)};
    for (NodeImpl *p : ports)
        for (NodeImpl *d : p->dependents) d->dropCache();
    core_->touch(ports, false);
    return {};
}

// Selects a single port by name instead of by ID; the same cache drop happens before touch.
Status NodeMap::attachPortData(std::string_view portNodeName, std::span<const uint8_t> data) {
    Guard g(*core_);
    auto *p = dynamic_cast<detail::PortNode *>(core_->find(portNodeName));
    if (!p) return Error{Code::NotFound, "no port node named " + std::string(portNodeName)};
    p->attach(data);
    for (NodeImpl *d : p->dependents) d->dropCache();
    NodeImpl *roots[] = {p};
    core_->touch(roots, false);
    return {};
}

// Does nothing if the name is not a port node, and fires no callbacks.
void NodeMap::detachPortData(std::string_view portNodeName) {
    Guard g(*core_);
    if (auto *p = dynamic_cast<detail::PortNode *>(core_->find(portNodeName))) {
        p->detach();
        for (NodeImpl *d : p->dependents) d->dropCache();
    }
}

}  // namespace nodemap
