// FloatNode: a floating-point feature held in the node (Value), taken from another node (pValue) or chosen by an index.
#pragma once

#include "nodes/indexed_value.h"
#include "nodes/node_impl.h"

namespace nodemap::detail {

class FloatNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IFloat; }
    bool hasFloatInc() const override { return inc_.present(); }
    Representation representationOf() const override;
    DisplayNotation notation() const { return notation_; }
    int64_t precision() const { return precision_; }

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;
    Result<double> getFloat(Context &cx) const override;
    Status setFloat(Context &cx, double v) override;
    Result<int64_t> getInt(Context &cx) const override;
    Status setInt(Context &cx, int64_t v) override { return setFloat(cx, double(v)); }
    Result<double> getFloatMin(Context &cx) const override;
    Result<double> getFloatMax(Context &cx) const override;
    Result<double> getFloatInc(Context &cx) const override;

private:
    /// Where the value comes from now: a node, an indexed constant, or (both
    /// null) the stored value.
    Result<IndexedChoice<double>> source(Context &cx) const;

    NodeImpl *pValue_ = nullptr;
    IndexedValue<double> indexed_;
    std::vector<NodeImpl *> copies_;  // pValueCopy: written along with the value
    double stored_ = 0;
    FloatSource min_, max_, inc_;
    DisplayNotation notation_ = DisplayNotation::Automatic;
    int64_t precision_ = 6;
};

Status checkFloatRange(const NodeImpl &n, double v, double min, double max);

}  // namespace nodemap::detail
