// TREE_ITEM_DATA: closing a node's handle and releasing what the operator built for it.
#include "kortoops/tree_item_data.h"

#include "korto/korto.h"

TREE_ITEM_DATA::~TREE_ITEM_DATA() {
    if (ownHandle) {
        switch (kind) {
        case kTreeItemTransport: TLClose(ownHandle); break;
        case kTreeItemInterface: IFClose(ownHandle); break;
        case kTreeItemDevice: DevClose(ownHandle); break;
        case kTreeItemStream: DSClose(ownHandle); break;
        default: break;
        }
    }
    // The map reads through the port: it goes first.
    nodeMap.reset();
    port.reset();
}
