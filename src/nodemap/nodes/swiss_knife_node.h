// SwissKnifeNode: a read-only value computed by a formula (SwissKnife: floating, IntSwissKnife: integer).
#pragma once

#include <optional>

#include "nodes/formula_variables.h"

namespace nodemap::detail {

class SwissKnifeNode final : public NodeImpl {
public:
    // The flag is fixed at construction and decides whether principal() reports an integer or a
    // floating interface.
    SwissKnifeNode(MapCore &core, xml::NodeRecord record, bool integer)
        : NodeImpl(core, std::move(record)), integer_(integer) {}
    Status link(Linker &l) override;
    InterfaceType principal() const override { return integer_ ? InterfaceType::IInteger : InterfaceType::IFloat; }
    // An Undefined representation is reported as PureNumber, so a caller never receives Undefined
    // from here.
    Representation representationOf() const override {
        return representation_ == Representation::Undefined ? Representation::PureNumber : representation_;
    }

protected:
    Result<int64_t> getInt(Context &cx) const override;
    Result<double> getFloat(Context &cx) const override;

private:
    bool integer_;
    FormulaVariables vars_;
    std::optional<Formula> formula_;
};

}  // namespace nodemap::detail
