// Node creation by kind.
#include "nodes/node_factory.h"

#include "nodes/boolean_node.h"
#include "nodes/category_node.h"
#include "nodes/command_node.h"
#include "nodes/converter_node.h"
#include "nodes/enumeration_node.h"
#include "nodes/float_node.h"
#include "nodes/float_reg_node.h"
#include "nodes/int_reg_node.h"
#include "nodes/integer_node.h"
#include "nodes/masked_int_reg_node.h"
#include "nodes/plain_node.h"
#include "nodes/port_node.h"
#include "nodes/register_node.h"
#include "nodes/string_node.h"
#include "nodes/string_reg_node.h"
#include "nodes/swiss_knife_node.h"

namespace nodemap::detail {

namespace {
// Adds only the inherited constructors, so the plain Register kind gets a RegisterNode with
// nothing extra.
class PlainRegisterNode final : public RegisterNode {
public:
    using RegisterNode::RegisterNode;
};
}  // namespace

std::unique_ptr<NodeImpl> makeNode(MapCore &core, xml::NodeRecord r) {
    // k views a local copy of the kind, so it does not point into r once r is moved into a node.
    const std::string kind = r.kind;
    const std::string_view k = kind;
    if (k == "Category") return std::make_unique<CategoryNode>(core, std::move(r));
    if (k == "Integer") return std::make_unique<IntegerNode>(core, std::move(r));
    if (k == "Float") return std::make_unique<FloatNode>(core, std::move(r));
    if (k == "Boolean") return std::make_unique<BooleanNode>(core, std::move(r));
    if (k == "Command") return std::make_unique<CommandNode>(core, std::move(r));
    if (k == "Enumeration") return std::make_unique<EnumerationNode>(core, std::move(r));
    if (k == "EnumEntry") return std::make_unique<EnumEntryNode>(core, std::move(r));
    if (k == "String") return std::make_unique<StringNode>(core, std::move(r));
    if (k == "Register") return std::make_unique<PlainRegisterNode>(core, std::move(r));
    // These kinds become a LegacyNode when they lack a pPort or any length (Length or pLength):
    // TextDesc as a string, the rest as integers. Only with both do they fall through to the
    // register nodes below, so this test must come before those branches.
    const bool legacy = k == "ConfRom" || k == "IntKey" || k == "AdvFeatureLock" || k == "SmartFeature" || k == "TextDesc";
    if (legacy && (!r.property("pPort") || (!r.property("Length") && !r.property("pLength"))))
        return std::make_unique<LegacyNode>(core, std::move(r),
                                            k == "TextDesc" ? InterfaceType::IString : InterfaceType::IInteger);
    // With an address, the configuration-ROM and key kinds read as IntReg does.
    if (k == "IntReg" || k == "ConfRom" || k == "IntKey" || k == "AdvFeatureLock" || k == "SmartFeature")
        return std::make_unique<IntRegNode>(core, std::move(r));
    if (k == "MaskedIntReg" || k == "StructEntry") return std::make_unique<MaskedIntRegNode>(core, std::move(r));
    if (k == "FloatReg") return std::make_unique<FloatRegNode>(core, std::move(r));
    // A TextDesc that has a port and a length ends up here.
    if (k == "StringReg" || k == "TextDesc") return std::make_unique<StringRegNode>(core, std::move(r));
    // The flag is true only for the integer variants, IntSwissKnife and IntConverter.
    if (k == "SwissKnife") return std::make_unique<SwissKnifeNode>(core, std::move(r), false);
    if (k == "IntSwissKnife") return std::make_unique<SwissKnifeNode>(core, std::move(r), true);
    if (k == "Converter") return std::make_unique<ConverterNode>(core, std::move(r), false);
    if (k == "IntConverter") return std::make_unique<ConverterNode>(core, std::move(r), true);
    if (k == "Port") return std::make_unique<PortNode>(core, std::move(r));
    // Any kind not listed above becomes a PlainNode rather than an error.
    return std::make_unique<PlainNode>(core, std::move(r));
}

}  // namespace nodemap::detail
