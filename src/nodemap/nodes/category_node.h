// CategoryNode: a group of features (pFeature), the tree that feature panes walk from Root.
#pragma once

#include "nodes/node_impl.h"

namespace nodemap::detail {

class CategoryNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::ICategory; }
    std::vector<NodeImpl *> featureList() const override { return features_; }

protected:
    Result<std::string> getString(Context &cx) const override { return nodeName(); }

private:
    std::vector<NodeImpl *> features_;
};

}  // namespace nodemap::detail
