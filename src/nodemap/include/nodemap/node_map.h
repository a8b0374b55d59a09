// NodeMap: a GenICam node map built from a description file, reached by node name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodemap/errors.h"
#include "nodemap/interfaces.h"
#include "nodemap/node.h"
#include "nodemap/port.h"

namespace nodemap {

namespace detail {
class MapCore;
}

/// What the description file says about itself.
struct DescriptionInfo {
    std::string modelName;
    std::string vendorName;
    std::string toolTip;
    std::string standardNameSpace;
    int schemaMajor = 1, schemaMinor = 0, schemaSubMinor = 0;
    int versionMajor = 0, versionMinor = 0, versionSubMinor = 0;
};

using CallbackHandle = uint64_t;

/// The node map. Thread-safe: all calls, and all calls on its nodes, are
/// serialised by one lock of the map; node callbacks run after that lock is
/// released, on the thread whose call caused them. Movable, not copyable; nodes
/// stay where they are when the map moves.
class NodeMap {
public:
    /// From description text: UTF-8 (with or without byte-order mark) or UTF-16
    /// with a byte-order mark. Fails with the reader's codes (XmlSyntax,
    /// BadDescription, UnsupportedSchema, UnknownReference, FormulaSyntax,
    /// TooLarge), each naming the node or line.
    static Result<NodeMap> load(std::span<const uint8_t> text);
    static Result<NodeMap> load(std::string_view text);
    /// From a zip archive held in memory (its first .xml item).
    static Result<NodeMap> loadZipped(std::span<const uint8_t> archive);
    /// From a file; a zip archive is recognised by its content.
    static Result<NodeMap> loadFile(const std::string &path);
    /// From the device: reads the first URL register and the file it names
    /// through `port` (see device_description.h), then connects `port` as the
    /// port node "Device".
    static Result<NodeMap> loadFromDevice(Port &port);

    NodeMap(NodeMap &&) noexcept;
    NodeMap &operator=(NodeMap &&) noexcept;
    ~NodeMap();

    /// Connects a port to the port node of that name ("Device" in camera
    /// files). The port must outlive the map or be disconnected with nullptr.
    Status connect(Port *port, std::string_view portNodeName = "Device");

    INode *node(std::string_view name) const;
    /// Every node in the order of the file (enumeration entries after their enumeration).
    std::vector<INode *> nodes() const;
    size_t size() const;
    const DescriptionInfo &info() const;

    /// Drops every cached register value; the next reads go to the device.
    /// Fires no callbacks.
    void invalidateNodes();
    /// Advances the polling clocks by `elapsedMs`: a node whose polling time
    /// has run out drops its cached values and fires its callbacks and those of
    /// the nodes depending on it. Negative values count as 0.
    void poll(int64_t elapsedMs);

    /// Calls `fn` after every change of the node or of a node it depends on
    /// (a write, an invalidation, a poll, attached event or chunk data).
    CallbackHandle registerCallback(INode &node, std::function<void(INode &)> fn);
    bool deregisterCallback(CallbackHandle handle);

    /// Event data for the port nodes whose EventID is `eventId`, mapped at
    /// address 0 of each; their registers then read from it. NotFound when no
    /// port node has that EventID.
    Status deliverEvent(uint64_t eventId, std::span<const uint8_t> data);
    /// Chunk data for the port nodes whose ChunkID is `chunkId`.
    Status attachChunk(uint64_t chunkId, std::span<const uint8_t> data);
    /// Data for one named port node (an event or chunk port).
    Status attachPortData(std::string_view portNodeName, std::span<const uint8_t> data);
    void detachPortData(std::string_view portNodeName);

private:
    NodeMap();
    std::unique_ptr<detail::MapCore> core_;
};

}  // namespace nodemap
