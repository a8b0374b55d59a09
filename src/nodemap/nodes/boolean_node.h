// BooleanNode: a flag held in the node or read from another node as OnValue/OffValue.
#pragma once

#include "nodes/node_impl.h"

namespace nodemap::detail {

class BooleanNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IBoolean; }

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;
    /// 1 or 0; a pValue holding neither OnValue nor OffValue is an error.
    Result<int64_t> getInt(Context &cx) const override;
    Status setInt(Context &cx, int64_t v) override;

private:
    NodeImpl *pValue_ = nullptr;
    bool stored_ = false;
    int64_t on_ = 1, off_ = 0;
};

}  // namespace nodemap::detail
