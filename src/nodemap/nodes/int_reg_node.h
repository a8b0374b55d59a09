// IntRegNode: a signed or unsigned integer of 1 to 8 bytes in a register (also ConfRom, IntKey, AdvFeatureLock, SmartFeature).
#pragma once

#include "nodes/register_node.h"

namespace nodemap::detail {

class IntRegNode final : public RegisterNode {
public:
    using RegisterNode::RegisterNode;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IInteger; }
    Representation representationOf() const override {
        return representation_ == Representation::Undefined ? Representation::PureNumber : representation_;
    }

protected:
    Result<int64_t> getInt(Context &cx) const override;
    Status setInt(Context &cx, int64_t v) override;
    Result<int64_t> getIntMin(Context &cx) const override;
    Result<int64_t> getIntMax(Context &cx) const override;

private:
    Result<int64_t> width(Context &cx) const;
    bool signed_ = false;
};

}  // namespace nodemap::detail
