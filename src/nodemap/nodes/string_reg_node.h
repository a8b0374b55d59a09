// StringRegNode: a zero-padded text in a register (also TextDesc).
#pragma once

#include "nodes/register_node.h"

namespace nodemap::detail {

class StringRegNode final : public RegisterNode {
public:
    using RegisterNode::RegisterNode;
    InterfaceType principal() const override { return InterfaceType::IString; }

protected:
    Result<std::string> getString(Context &cx) const override;
    Status setString(Context &cx, std::string_view v) override;
};

}  // namespace nodemap::detail
