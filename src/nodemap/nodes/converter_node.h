// ConverterNode: a value shown through a pair of formulas over another node (Converter: floating, IntConverter: integer).
#pragma once

#include <optional>

#include "nodes/formula_variables.h"

namespace nodemap::detail {

class ConverterNode final : public NodeImpl {
public:
    ConverterNode(MapCore &core, xml::NodeRecord record, bool integer)
        : NodeImpl(core, std::move(record)), integer_(integer) {}
    Status link(Linker &l) override;
    InterfaceType principal() const override { return integer_ ? InterfaceType::IInteger : InterfaceType::IFloat; }
    Representation representationOf() const override {
        return representation_ == Representation::Undefined ? Representation::PureNumber : representation_;
    }

protected:
    Result<AccessMode> ownAccess(Context &cx) const override { return pValue_->access(cx); }
    Result<int64_t> getInt(Context &cx) const override;
    Status setInt(Context &cx, int64_t v) override;
    Result<double> getFloat(Context &cx) const override;
    Status setFloat(Context &cx, double v) override;
    Result<int64_t> getIntMin(Context &cx) const override;
    Result<int64_t> getIntMax(Context &cx) const override;
    Result<double> getFloatMin(Context &cx) const override;
    Result<double> getFloatMax(Context &cx) const override;

private:
    enum class Slope { Automatic, Increasing, Decreasing, Varying };
    /// FormulaFrom at the inner node's minimum and maximum, ordered by the slope.
    Result<std::pair<double, double>> limits(Context &cx) const;
    Result<double> from(Context &cx, Number to) const;
    /// FormulaFrom in integer mode, its result converted where the value is formed.
    Result<int64_t> fromInt(Context &cx, Number to) const;
    Result<int64_t> intLimit(Result<double> v, bool lower) const;

    bool integer_;
    NodeImpl *pValue_ = nullptr;
    FormulaVariables vars_;
    std::optional<Formula> to_, from_;
    Slope slope_ = Slope::Automatic;
};

}  // namespace nodemap::detail
