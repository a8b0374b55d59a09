// StringNode: a text feature held in the node (Value) or taken from another node (pValue).
#pragma once

#include "nodes/node_impl.h"

namespace nodemap::detail {

class StringNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IString; }
    Result<int64_t> maxLengthOf(Context &cx) const;

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;
    Result<std::string> getString(Context &cx) const override;
    Status setString(Context &cx, std::string_view v) override;

private:
    NodeImpl *pValue_ = nullptr;
    std::string stored_;
};

}  // namespace nodemap::detail
