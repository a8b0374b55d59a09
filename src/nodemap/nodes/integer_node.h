// IntegerNode: an integer feature held in the node (Value), taken from another node (pValue) or chosen by an index.
#pragma once

#include "nodes/indexed_value.h"
#include "nodes/node_impl.h"

namespace nodemap::detail {

class IntegerNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IInteger; }
    Representation representationOf() const override;
    const std::vector<int64_t> &validValues() const { return validValues_; }

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;
    Result<int64_t> getInt(Context &cx) const override;
    Status setInt(Context &cx, int64_t v) override;
    Result<int64_t> getIntMin(Context &cx) const override;
    Result<int64_t> getIntMax(Context &cx) const override;
    Result<int64_t> getIntInc(Context &cx) const override;

private:
    /// Where the value comes from now: a node, an indexed constant, or (both
    /// null) the stored value.
    Result<IndexedChoice<int64_t>> source(Context &cx) const;

    NodeImpl *pValue_ = nullptr;
    std::vector<NodeImpl *> copies_;  // pValueCopy: written along with the value
    int64_t stored_ = 0;
    IndexedValue<int64_t> indexed_;
    IntSource min_, max_, inc_;
    std::vector<int64_t> validValues_;  // IncMode ListIncrement: only these values
};

/// Range and increment check shared by the integer kinds; texts name the node.
Status checkIntRange(const NodeImpl &n, int64_t v, int64_t min, int64_t max, int64_t inc);

}  // namespace nodemap::detail
