// TREE_ITEM_DATA: what a device-tree node holds: its handles, its node map and port, its operator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "korto/gentl_types.h"
#include "kortoops/my_port_impl.h"
#include "nodemap/node_map.h"

class IKortoOperator;

/// Kinds of tree node.
enum TreeItemKind : int32_t {
    kTreeItemTransport = 0,
    kTreeItemInterface = 1,
    kTreeItemDevice = 2,
    kTreeItemRemotePort = 3,
    kTreeItemStream = 4,
};

/// Owned by its tree node. Its destruction closes its own handle by kind
/// (transport, interface, device, stream; a remote-device port closes nothing),
/// then drops the node map before the port the map reads through.
/// Graphical thread only.
struct TREE_ITEM_DATA {
    TREE_ITEM_DATA() = default;
    TREE_ITEM_DATA(const TREE_ITEM_DATA &) = delete;
    TREE_ITEM_DATA &operator=(const TREE_ITEM_DATA &) = delete;
    ~TREE_ITEM_DATA();

    int32_t kind = kTreeItemTransport;
    void *parentHandle = nullptr;  // TL handle above an interface, IF handle above a device, ...
    void *ownHandle = nullptr;     // null while not open
    void *dataStreamHandle = nullptr;
    uint32_t index = 0;            // position in the transport's list when found
    std::string id;
    void *imageWindow = nullptr;   // not owned
    std::unique_ptr<nodemap::NodeMap> nodeMap;
    std::unique_ptr<CMyPortImpl> port;
    IKortoOperator *op = nullptr;  // not owned
    uint32_t multicastAddress = 0;
    int32_t accessMode = 1;        // 1 exclusive, 2 control, 4 monitor
};
