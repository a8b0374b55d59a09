// PlainNode: a <Node> element, which carries only the common properties.
#pragma once

#include "nodes/node_impl.h"

namespace nodemap::detail {

class PlainNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    InterfaceType principal() const override { return InterfaceType::IBase; }
};

/// A configuration-ROM kind (ConfRom, IntKey, TextDesc, AdvFeatureLock,
/// SmartFeature) without the address, length and port this engine needs to
/// read it: kept in the map, reported as not implemented instead of refusing
/// the whole file.
class LegacyNode final : public NodeImpl {
public:
    LegacyNode(MapCore &core, xml::NodeRecord record, InterfaceType type)
        : NodeImpl(core, std::move(record)), type_(type) {}
    InterfaceType principal() const override { return type_; }

protected:
    Result<AccessMode> ownAccess(Context &cx) const override { return AccessMode::NI; }

private:
    InterfaceType type_;
};

}  // namespace nodemap::detail
