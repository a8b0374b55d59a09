// PlainNode: a <Node> element, which carries only the common properties.
#pragma once

#include "nodes/node_impl.h"

namespace nodemap::detail {

class PlainNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    InterfaceType principal() const override { return InterfaceType::IBase; }
};

}  // namespace nodemap::detail
