// Formulas of the four formula kinds over integer, float and enumeration variables: compile, evaluate, limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nodemap/memory_port.h"
#include "nodemap/node_map.h"
#include "walk_node_map.h"

namespace {

// Makes the input usable as XML text: <, > and & become entities, tab, newline and printable ASCII
// pass through, and every other byte is dropped.
std::string escaped(const uint8_t *data, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '\n' || c == '\t' || (c >= ' ' && c < 0x7F)) out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input is one formula, or two (FormulaTo, FormulaFrom) split at the first NUL.
    size_t split = 0;
    while (split < size && data[split] != 0) ++split;
    const std::string to = escaped(data, split);
    // Without a NUL, FormulaFrom repeats the FormulaTo formula.
    const std::string from = split < size ? escaped(data + split + 1, size - split - 1) : to;
    // Variables shared by all four formula nodes: an integer, a float, an enumeration with entries
    // at the 64-bit extremes, two constants and an expression.
    const std::string vars =
        "<pVariable Name=\"A\">A</pVariable><pVariable Name=\"X\">X</pVariable><pVariable Name=\"SEL\">SEL</pVariable>"
        "<Constant Name=\"K\">0.5</Constant><Constant Name=\"BIG\">1e300</Constant><Expression Name=\"AK\">A*K</Expression>";
    // The same formulas go into both swiss-knife kinds and both converter kinds; the converters
    // sit over R, an 8-byte signed register at address 0 of the Device port.
    const std::string xml =
        "<?xml version=\"1.0\"?><RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">"
        "<IntSwissKnife Name=\"I\">" + vars + "<Formula>" + to + "</Formula></IntSwissKnife>"
        "<SwissKnife Name=\"F\">" + vars + "<Formula>" + to + "</Formula></SwissKnife>"
        "<IntConverter Name=\"IC\">" + vars + "<FormulaTo>" + to + "</FormulaTo><FormulaFrom>" + from +
        "</FormulaFrom><pValue>R</pValue></IntConverter>"
        "<Converter Name=\"C\">" + vars + "<FormulaTo>" + to + "</FormulaTo><FormulaFrom>" + from +
        "</FormulaFrom><pValue>R</pValue></Converter>"
        "<Integer Name=\"A\"><Value>-7</Value></Integer><Float Name=\"X\"><Value>2.5</Value></Float>"
        "<Enumeration Name=\"SEL\"><EnumEntry Name=\"Lo\"><Value>-9223372036854775808</Value></EnumEntry>"
        "<EnumEntry Name=\"Hi\"><Value>9223372036854775807</Value></EnumEntry><Value>0</Value></Enumeration>"
        "<IntReg Name=\"R\"><Address>0</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
        "<Sign>Signed</Sign></IntReg><Port Name=\"Device\"/></RegisterDescription>";
    auto map = nodemap::NodeMap::load(xml);
    // Inputs that fail to load or connect end the run without further checks.
    if (!map) return 0;
    // 64 bytes cover R's 8 bytes at address 0.
    nodemap::MemoryPort port(64);
    if (!map->connect(&port)) return 0;
    fuzz::walkNodeMap(*map);
    return 0;
}
