// Description files to node records: what each node element says, checked for form, with no device access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/result.h"

namespace nodemap::xml {

/// One child element of a node, such as <pValue>Width</pValue> or
/// <pVariable Name="W">Width</pVariable>: element name, trimmed text, attributes.
struct PropertyRecord {
    std::string name;
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;

    const std::string *attribute(std::string_view key) const;
};

/// One node element. Enumerations keep their entries in `entries`; a StructReg
/// is unfolded into one record per StructEntry that carries the register's
/// own properties followed by the entry's.
struct NodeRecord {
    std::string kind;
    std::string name;
    std::string nameSpace;
    std::string symbolic;  // EnumEntry: the entry's own name, as values use it
    uint32_t line = 0;
    uint32_t structGroup = 0;  // StructEntry: the same number for every entry of one StructReg
    std::vector<PropertyRecord> properties;
    std::vector<NodeRecord> entries;

    const PropertyRecord *property(std::string_view key) const;  // the first one
    std::vector<const PropertyRecord *> all(std::string_view key) const;
};

struct Description {
    std::string modelName;
    std::string vendorName;
    std::string toolTip;
    int schemaMajor = 1, schemaMinor = 0, schemaSubMinor = 0;
    int major = 0, minor = 0, subMinor = 0;
    std::string standardNameSpace;
    std::vector<NodeRecord> nodes;
};

/// The node kinds of the schema this reader accepts.
bool isKnownKind(std::string_view kind);

/// Reads a description file in any encoding the XML reader takes (xml_document.h).
/// Fails with Code::XmlSyntax, Code::TooLarge,
/// Code::UnsupportedSchema (schema major version other than 1) or
/// Code::BadDescription (unknown node kind, node without a name), each naming
/// the node or line. Names defined twice are found where the map indexes them.
shared::Result<Description> readDescription(std::string_view bytes);

}  // namespace nodemap::xml
