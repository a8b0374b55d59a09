// CommandNode: writes CommandValue to its pValue; done once the device no longer reads it back.
#pragma once

#include "nodes/node_impl.h"

namespace nodemap::detail {

class CommandNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::ICommand; }

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;
    Status execute(Context &cx) override;
    Result<bool> done(Context &cx) const override;

private:
    NodeImpl *pValue_ = nullptr;
    IntSource commandValue_;
};

}  // namespace nodemap::detail
