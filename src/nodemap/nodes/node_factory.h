// Node creation: one node object per record, by kind.
#pragma once

#include <memory>

#include "nodes/node_impl.h"

namespace nodemap::detail {

/// The node for a record of a known kind; enumeration entries are made by the caller.
std::unique_ptr<NodeImpl> makeNode(MapCore &core, xml::NodeRecord record);

}  // namespace nodemap::detail
