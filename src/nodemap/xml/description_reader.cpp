// Description-file reading: element tree to node records, schema-version check.
#include "xml/description_reader.h"

#include <algorithm>

#include "nodemap/errors.h"
#include "xml/xml_document.h"

namespace nodemap::xml {

// Linear scan that returns the first attribute with this key, or null; the pointer stays valid
// only while the attribute vector is not changed.
const std::string *PropertyRecord::attribute(std::string_view key) const {
    for (const auto &[k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

// First property with this element name, or null when there is none.
const PropertyRecord *NodeRecord::property(std::string_view key) const {
    for (const auto &p : properties)
        if (p.name == key) return &p;
    return nullptr;
}

// Every property with this name, in document order, as pointers into `properties`; adding to that
// vector afterwards invalidates them.
std::vector<const PropertyRecord *> NodeRecord::all(std::string_view key) const {
    std::vector<const PropertyRecord *> out;
    for (const auto &p : properties)
        if (p.name == key) out.push_back(&p);
    return out;
}

namespace {

// isKnownKind searches this list. EnumEntry and StructEntry are on it, but node() still refuses
// them at top level, because they are read only inside their Enumeration or StructReg.
const std::string_view kKinds[] = {
    "Node",       "Category",   "Integer",       "Float",        "Boolean",   "Command",   "Enumeration",
    "String",     "Register",   "IntReg",        "MaskedIntReg", "FloatReg",  "StringReg", "StructReg",
    "Converter",  "IntConverter", "SwissKnife",  "IntSwissKnife", "Port",     "ConfRom",   "TextDesc",
    "IntKey",     "AdvFeatureLock", "SmartFeature", "EnumEntry",  "StructEntry",
};

// Properties of a StructReg that each of its entries inherits.
const std::string_view kStructShared[] = {
    "Address", "pAddress", "pIndex", "Length", "pLength", "AccessMode", "pPort", "Cachable", "PollingTime",
    "pInvalidator", "Endianess", "pIsImplemented", "pIsAvailable", "pIsLocked", "Visibility", "ToolTip",
    "Description", "ImposedAccessMode", "pBlockPolling", "pError",
};

// The end is trimmed first: once something is left, find_first_not_of is sure to find a character.
// Empty or all-whitespace text gives an empty string, and "  12\n" gives "12".
std::string trimmed(std::string &&s) {
    const size_t e = s.find_last_not_of(" \t\r\n");
    if (e == std::string::npos) return {};
    s.erase(e + 1);
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    return std::move(s);
}

// A missing attribute yields `fallback`; std::stoi reads leading digits only, so "1x" gives 1.
int toInt(const std::string *s, int fallback) {
    if (!s) return fallback;
    try {
        return std::stoi(*s);
    } catch (...) {
        return -1;
    }
}

// Handler that fills d_: the reader calls root() once when the root starts, then element() for
// each top-level node tree; take() moves the finished description out after parse() returns.
class Builder final : public Handler {
public:
    Description take() { return std::move(d_); }

    // Refuses any root other than RegisterDescription; text attributes that are missing become
    // empty strings, and version numbers take their defaults.
    shared::Status root(const Element &root) override {
        if (root.name != "RegisterDescription")
            return Error{Code::BadDescription, "description file root is <" + root.name + ">, not <RegisterDescription>"};
        Description &d = d_;
        auto attr = [&](std::string_view k) { const std::string *v = root.attribute(k); return v ? *v : std::string(); };
        d.modelName = attr("ModelName");
        d.vendorName = attr("VendorName");
        d.toolTip = attr("ToolTip");
        d.standardNameSpace = attr("StandardNameSpace");
        d.schemaMajor = toInt(root.attribute("SchemaMajorVersion"), 1);
        d.schemaMinor = toInt(root.attribute("SchemaMinorVersion"), 0);
        d.schemaSubMinor = toInt(root.attribute("SchemaSubMinorVersion"), 0);
        d.major = toInt(root.attribute("MajorVersion"), 0);
        d.minor = toInt(root.attribute("MinorVersion"), 0);
        d.subMinor = toInt(root.attribute("SubMinorVersion"), 0);
        // The namespace names the schema too (".../GenApi/Version_1_1"); either may tell.
        if (const std::string *ns = root.attribute("xmlns")) {
            size_t v = ns->find("Version_");
            if (v != std::string::npos && d.schemaMajor == 1) {
                std::string num = ns->substr(v + 8);
                num = num.substr(0, num.find('_'));
                int nsMajor = toInt(&num, 1);
                if (nsMajor != 1) d.schemaMajor = nsMajor;
            }
        }
        // Only the major version is checked; any minor or sub-minor value is accepted.
        if (d.schemaMajor != 1)
            return Error{Code::UnsupportedSchema,
                         "description file \"" + d.modelName + "\" uses GenICam schema version " +
                             std::to_string(d.schemaMajor) + "." + std::to_string(d.schemaMinor) +
                             ", which this engine does not read (it reads schema 1.x)"};

        return {};
    }

    // Group elements only gather nodes: the reader hands their children on one by one.
    bool transparent(std::string_view name) const override { return name == "Group"; }

    shared::Status element(std::unique_ptr<Element> e) override {
        if (e->name == "Extension") return {};  // vendor data, as inside nodes
        return node(*e, d_.nodes);
    }

private:
    // A missing or empty Name is an error that names the element and its line; NameSpace is
    // optional.
    shared::Status nameOf(const Element &e, NodeRecord &r) {
        const std::string *name = e.attribute("Name");
        if (!name || name->empty())
            return Error{Code::BadDescription, "<" + e.name + "> at line " + std::to_string(e.line) + " has no Name"};
        r.name = *name;
        if (const std::string *ns = e.attribute("NameSpace")) r.nameSpace = *ns;
        return {};
    }

    // Each element is read once, so its texts move into the record.
    static PropertyRecord prop(Element &c) {
        PropertyRecord p;
        p.name = std::move(c.name);
        p.value = trimmed(std::move(c.text));
        p.attributes = std::move(c.attributes);
        return p;
    }

    // Makes one record per node element, with each flat child element as a property. Enumeration
    // entries, inline IntSwissKnife addresses and StructReg are treated apart.
    shared::Status node(Element &e, std::vector<NodeRecord> &out) {
        if (!isKnownKind(e.name) || e.name == "EnumEntry" || e.name == "StructEntry") {
            const std::string *n = e.attribute("Name");
            return Error{Code::BadDescription, "unknown node kind <" + e.name + ">" +
                                                   (n ? " for node " + *n : std::string()) + " at line " +
                                                   std::to_string(e.line)};
        }
        if (e.name == "StructReg") return structReg(e, out);
        NodeRecord r;
        r.kind = e.name;
        r.line = e.line;
        if (auto st = nameOf(e, r); !st) return st;
        r.properties.reserve(e.children.size());
        for (const auto &c : e.children) {
            if (c->name == "Extension") continue;  // vendor data this engine does not interpret
            // Example: entry "Off" of enumeration "Mode" becomes node "EnumEntry_Mode_Off" with
            // symbolic "Off". Its children are copied as properties without checking for nesting.
            if (r.kind == "Enumeration" && c->name == "EnumEntry") {
                NodeRecord entry;
                entry.kind = "EnumEntry";
                entry.line = c->line;
                const std::string *en = c->attribute("Name");
                if (!en || en->empty())
                    return Error{Code::BadDescription, "node " + r.name + ": <EnumEntry> at line " +
                                                           std::to_string(c->line) + " has no Name"};
                // Entry names repeat across enumerations ("Off"); the node is named after both.
                entry.symbolic = *en;
                entry.name = "EnumEntry_" + r.name + "_" + *en;
                if (const std::string *ns = c->attribute("NameSpace")) entry.nameSpace = *ns;
                entry.properties.reserve(c->children.size());
                for (const auto &g : c->children)
                    if (g->name != "Extension") entry.properties.push_back(prop(*g));
                r.entries.push_back(std::move(entry));
                continue;
            }
            // Example: the second inline address in the document, inside register "R", becomes
            // node "R.2.Address". The counter runs over the whole document, so names stay unique.
            // The inner record is pushed before its register, which is pushed after this loop. An
            // IntSwissKnife without children falls through and is read as a plain property.
            if (c->name == "IntSwissKnife" && !c->children.empty()) {
                // An address computed in place: made a node of its own that the register names.
                NodeRecord inner;
                inner.kind = "IntSwissKnife";
                inner.line = c->line;
                inner.name = r.name + "." + std::to_string(++inlineCount_) + ".Address";
                for (const auto &g : c->children) inner.properties.push_back(prop(*g));
                PropertyRecord ref;
                ref.name = "pAddress";
                ref.value = inner.name;
                r.properties.push_back(std::move(ref));
                out.push_back(std::move(inner));
                continue;
            }
            // Any other element with children is refused, so a property is always flat text plus
            // attributes.
            if (!c->children.empty())
                return Error{Code::BadDescription, "node " + r.name + ": element <" + c->name + "> at line " +
                                                       std::to_string(c->line) + " is not a property"};
            r.properties.push_back(prop(*c));
        }
        out.push_back(std::move(r));
        return {};
    }

    // Every entry of this register gets the same structGroup number. Only register children named
    // in kStructShared are passed on to the entries; others are dropped.
    shared::Status structReg(Element &e, std::vector<NodeRecord> &out) {
        const uint32_t group = ++structCount_;
        std::vector<PropertyRecord> shared;
        for (const auto &c : e.children)
            if (c->name != "StructEntry" && c->name != "Extension" &&
                std::find(std::begin(kStructShared), std::end(kStructShared), c->name) != std::end(kStructShared))
                shared.push_back(prop(*c));
        for (const auto &c : e.children) {
            if (c->name != "StructEntry") continue;
            NodeRecord r;
            r.kind = "StructEntry";
            r.line = c->line;
            r.structGroup = group;
            if (auto st = nameOf(*c, r); !st) return st;
            // Each entry starts from its own copy of the shared properties, then adds its own.
            r.properties = shared;
            for (const auto &g : c->children) {
                if (g->name == "Extension") continue;
                // The entry's own element replaces the register's one of the same name.
                std::erase_if(r.properties, [&](const PropertyRecord &p) { return p.name == g->name && g->name != "pInvalidator"; });
                r.properties.push_back(prop(*g));
            }
            out.push_back(std::move(r));
        }
        return {};
    }

    Description d_;
    int inlineCount_ = 0;
    uint32_t structCount_ = 0;
};

}  // namespace

bool isKnownKind(std::string_view kind) {
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// Uses parse()'s default Limits; the first error, from the XML reader or from the Builder, is
// returned unchanged.
shared::Result<Description> readDescription(std::string_view bytes) {
    Builder b;
    if (auto st = parse(bytes, b); !st) return std::move(st).error();
    return b.take();
}

}  // namespace nodemap::xml
