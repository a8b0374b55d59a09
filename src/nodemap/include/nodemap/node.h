// INode: one node of a node map (name, kind, access, visibility, texts, properties, value as text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodemap/errors.h"

namespace nodemap {

namespace detail {
class NodeImpl;
}

// GenApi's numbering: callers store and compare these values.
enum class AccessMode : int { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, Undefined = 5 };
enum class Visibility : int { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, Undefined = 99 };
enum class Representation : int {
    Linear = 0, Logarithmic = 1, Boolean = 2, PureNumber = 3, HexNumber = 4, IPV4Address = 5, MACAddress = 6,
    Undefined = 7
};
enum class InterfaceType : int {
    IValue = 0, IBase = 1, IInteger = 2, IBoolean = 3, ICommand = 4, IFloat = 5, IString = 6, IRegister = 7,
    ICategory = 8, IEnumeration = 9, IEnumEntry = 10, IPort = 11
};
enum class CachingMode : int { NoCache = 0, WriteThrough = 1, WriteAround = 2 };
enum class DisplayNotation : int { Automatic = 0, Fixed = 1, Scientific = 2 };

const char *accessModeName(AccessMode m);  // "NI", "NA", "WO", "RO", "RW", "UNKNOWN"

class IInteger;
class IFloat;
class IBoolean;
class ICommand;
class IEnumeration;
class IEnumEntry;
class IString;
class IRegister;
class ICategory;

/// A node of a NodeMap, owned by the map and valid as long as the map lives.
/// Thread-safe: every call takes the map's lock; callbacks run after it is released.
class INode {
public:
    INode(const INode &) = delete;
    INode &operator=(const INode &) = delete;

    const std::string &name() const;
    /// The element kind in the description file ("IntReg", "Enumeration", ...).
    const std::string &kindName() const;
    InterfaceType principalInterface() const;
    /// Evaluated now (pIsImplemented, pIsAvailable, pIsLocked, the access of the
    /// nodes it reads, ImposedAccessMode). An evaluation that fails reads as NA.
    AccessMode accessMode() const;
    bool isReadable() const;  // RO or RW
    bool isWritable() const;  // WO or RW
    Visibility visibility() const;
    std::string displayName() const;  // the name when the file gives none
    std::string toolTip() const;
    std::string description() const;
    std::string nameSpace() const;    // "Standard" or "Custom"
    std::string docuUrl() const;
    bool isDeprecated() const;
    bool isFeature() const;           // reachable from the category tree
    bool isStreamable() const;
    /// Polling time in ms, -1 when the node has none.
    int64_t pollingTime() const;
    std::optional<uint64_t> eventId() const;
    CachingMode cachingMode() const;

    /// A property as the description file gives it ("pValue" → "WidthReg",
    /// "PollingTime" → "100", "EventID" → "9001"); several elements of one name
    /// are joined by tabs. Empty when the node has no such property.
    std::optional<std::string> property(std::string_view propertyName) const;
    std::vector<std::string> propertyNames() const;

    /// Selectors: the features this node selects (pSelected), and the reverse.
    bool isSelector() const;
    std::vector<INode *> selectedFeatures() const;
    std::vector<INode *> selectingFeatures() const;

    /// The value as text (integers in decimal, or 0x... for HexNumber; floats in
    /// shortest round-trip form; enumerations as the entry name; booleans as
    /// "true"/"false"). Nodes without a value give Code::WrongType.
    Result<std::string> toString(bool verify = false, bool ignoreCache = false) const;
    Status fromString(std::string_view text, bool verify = true);

    /// Drops the cached register values this node's value comes from and tells
    /// the callbacks of this node and of the nodes that depend on it.
    void invalidate();

    /// Typed interfaces; null when the node has none of that kind.
    IInteger *asInteger();
    IFloat *asFloat();
    IBoolean *asBoolean();
    ICommand *asCommand();
    IEnumeration *asEnumeration();
    IEnumEntry *asEnumEntry();
    IString *asString();
    IRegister *asRegister();
    ICategory *asCategory();

protected:
    INode() = default;
    ~INode() = default;

private:
    const detail::NodeImpl &impl() const;
    detail::NodeImpl &impl();
};

}  // namespace nodemap
