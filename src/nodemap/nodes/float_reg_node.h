// FloatRegNode: an IEEE 754 single or double in a register.
#pragma once

#include "nodes/register_node.h"

namespace nodemap::detail {

class FloatRegNode final : public RegisterNode {
public:
    using RegisterNode::RegisterNode;
    InterfaceType principal() const override { return InterfaceType::IFloat; }

protected:
    Result<double> getFloat(Context &cx) const override;
    Status setFloat(Context &cx, double v) override;
    Result<int64_t> getInt(Context &cx) const override;
    Status setInt(Context &cx, int64_t v) override { return setFloat(cx, double(v)); }
    /// What the register's width holds: ±FLT_MAX for 4 bytes, ±DBL_MAX for 8.
    Result<double> getFloatMin(Context &cx) const override;
    Result<double> getFloatMax(Context &cx) const override;

private:
    Result<double> largest(Context &cx) const;
};

}  // namespace nodemap::detail
