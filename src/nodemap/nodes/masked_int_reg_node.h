// MaskedIntRegNode: an integer in a bit field of a register (MaskedIntReg, and each entry of a StructReg).
#pragma once

#include "nodes/register_node.h"

namespace nodemap::detail {

class MaskedIntRegNode final : public RegisterNode {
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
    struct Field {
        unsigned low, width;
    };
    /// The field in value bits (bit 0 least significant). Big-endian registers
    /// number their bits from the most significant one, so LSB > MSB there.
    Result<Field> field(Context &cx) const;
    int64_t lsb_ = 0, msb_ = 0;
    bool signed_ = false;
};

}  // namespace nodemap::detail
