// NodeImpl: what every node kind shares (identity, texts, access evaluation, references) and the hooks kinds override.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodemap/interfaces.h"
#include "nodemap/node.h"
#include "nodes/context.h"
#include "xml/description_reader.h"

namespace nodemap::detail {

class NodeImpl;

/// Resolves node names while a map is built; records each reference so that
/// invalidation and callbacks can follow the graph both ways.
class Linker {
public:
    explicit Linker(MapCore &core) : core_(core) {}
    /// The named node; fails with Code::UnknownReference naming both nodes.
    Result<NodeImpl *> resolve(NodeImpl &from, const std::string &target, std::string_view what, bool trackValue = true);
    Result<NodeImpl *> optional(NodeImpl &from, const xml::PropertyRecord *p, std::string_view what, bool trackValue = true);
    /// pValue (optional) and every pValueCopy of a value node.
    Status valueAndCopies(NodeImpl &from, NodeImpl *&pValue, std::vector<NodeImpl *> &copies);

private:
    MapCore &core_;
};

/// Numbers and words of the description file, with errors that name the node.
Result<int64_t> parseInt(const NodeImpl &n, const xml::PropertyRecord &p);
Result<double> parseFloat(const NodeImpl &n, const xml::PropertyRecord &p);

/// A value given either literally (<Min>) or by a node (<pMin>).
struct IntSource {
    std::optional<int64_t> literal;
    NodeImpl *node = nullptr;
    bool present() const { return literal || node; }
};
struct FloatSource {
    std::optional<double> literal;
    NodeImpl *node = nullptr;
    bool present() const { return literal || node; }
};

class NodeImpl : public INode,
                 public IInteger,
                 public IFloat,
                 public IBoolean,
                 public ICommand,
                 public IEnumeration,
                 public IEnumEntry,
                 public IString,
                 public IRegister,
                 public ICategory {
public:
    NodeImpl(MapCore &core, xml::NodeRecord record);
    virtual ~NodeImpl();

    MapCore &core() const { return core_; }
    const std::string &nodeName() const { return record_.name; }
    const std::string &kind() const { return record_.kind; }
    const xml::NodeRecord &record() const { return record_; }

    /// Second building step, once every node exists: resolve names, parse numbers and formulas.
    virtual Status link(Linker &linker);
    virtual InterfaceType principal() const = 0;
    virtual bool supports(InterfaceType t) const { return t == principal(); }

    // Evaluation entry points: guard against cycles and depth, then call the hook.
    Result<AccessMode> access(Context &cx) const;
    Result<int64_t> readInt(Context &cx) const;
    Status writeInt(Context &cx, int64_t v);
    Result<int64_t> readIntMin(Context &cx) const;
    Result<int64_t> readIntMax(Context &cx) const;
    Result<int64_t> readIntInc(Context &cx) const;
    Result<double> readFloat(Context &cx) const;
    Status writeFloat(Context &cx, double v);
    Result<double> readFloatMin(Context &cx) const;
    Result<double> readFloatMax(Context &cx) const;
    Result<double> readFloatInc(Context &cx) const;
    Result<std::string> readString(Context &cx) const;
    Status writeString(Context &cx, std::string_view v);
    Result<int64_t> readLength(Context &cx) const;
    Result<int64_t> readAddress(Context &cx) const;
    Status readBytes(Context &cx, std::span<uint8_t> out) const;
    Status writeBytes(Context &cx, std::span<const uint8_t> in);
    Status runCommand(Context &cx);
    Result<bool> readDone(Context &cx) const;

    /// Boolean view used for pIsImplemented, pIsAvailable, pIsLocked.
    Result<bool> readFlag(Context &cx) const;

    // Static facts.
    virtual bool hasFloatInc() const { return false; }
    virtual Representation representationOf() const { return representation_; }
    virtual std::string unitOf() const { return unit_; }
    virtual std::vector<NodeImpl *> featureList() const { return {}; }
    virtual bool hasCache() const { return false; }
    /// Registers drop their cached bytes; other kinds have none.
    virtual void dropCache() {}

    std::string errorPrefix() const { return record_.name + ": "; }
    Error wrongType(std::string_view what) const;

    // Graph, filled by the linker and the map.
    std::vector<NodeImpl *> refs;            // nodes this node reads (value, limits, state, address)
    std::vector<NodeImpl *> dependents;      // the reverse
    std::vector<NodeImpl *> invalidates;     // nodes naming this one in pInvalidator
    std::vector<NodeImpl *> selected;        // pSelected
    std::vector<NodeImpl *> selecting;       // reverse of pSelected
    std::vector<NodeImpl *> categories;      // categories listing this node
    NodeImpl *blockPolling = nullptr;        // pBlockPolling: polling pauses while it reads true

    // Per-node state used by the map under its lock.
    mutable bool busy = false;
    uint64_t mark = 0;  // 64 bits: never wraps, so a stale mark never matches
    int64_t pollRemainingMs = 0;
    bool hasCallbacks = false;

    // Declared properties (public through INode).
    std::string displayName_, toolTip_, description_, docuUrl_;
    Visibility visibility_ = Visibility::Beginner;
    int64_t pollingTime_ = -1;
    std::optional<uint64_t> eventId_;
    bool streamable_ = false, deprecated_ = false;
    std::optional<AccessMode> imposed_;
    CachingMode caching_ = CachingMode::NoCache;
    Representation representation_ = Representation::Undefined;
    std::string unit_;

protected:
    virtual Result<AccessMode> ownAccess(Context &cx) const { return AccessMode::RO; }
    virtual Result<int64_t> getInt(Context &cx) const { return wrongType("integer value"); }
    virtual Status setInt(Context &cx, int64_t v) { return wrongType("integer value"); }
    virtual Result<int64_t> getIntMin(Context &cx) const { return INT64_MIN; }
    virtual Result<int64_t> getIntMax(Context &cx) const { return INT64_MAX; }
    virtual Result<int64_t> getIntInc(Context &cx) const { return 1; }
    virtual Result<double> getFloat(Context &cx) const;
    virtual Status setFloat(Context &cx, double v);
    virtual Result<double> getFloatMin(Context &cx) const;
    virtual Result<double> getFloatMax(Context &cx) const;
    virtual Result<double> getFloatInc(Context &cx) const { return wrongType("increment"); }
    virtual Result<std::string> getString(Context &cx) const { return wrongType("text value"); }
    virtual Status setString(Context &cx, std::string_view v) { return wrongType("text value"); }
    virtual Result<int64_t> getLength(Context &cx) const { return wrongType("register length"); }
    virtual Result<int64_t> getAddress(Context &cx) const { return wrongType("register address"); }
    virtual Status getBytes(Context &cx, std::span<uint8_t> out) const { return wrongType("register"); }
    virtual Status setBytes(Context &cx, std::span<const uint8_t> in) { return wrongType("register"); }
    virtual Status execute(Context &cx) { return wrongType("command"); }
    virtual Result<bool> done(Context &cx) const { return wrongType("command"); }

    /// Records a write through this node for invalidation and callbacks.
    void noteWritten(Context &cx) { cx.written.push_back(this); }

    MapCore &core_;
    xml::NodeRecord record_;
    NodeImpl *pIsImplemented_ = nullptr;
    NodeImpl *pIsAvailable_ = nullptr;
    NodeImpl *pIsLocked_ = nullptr;

    Status linkIntSource(Linker &l, IntSource &s, std::string_view literal, std::string_view pointer);
    Status linkFloatSource(Linker &l, FloatSource &s, std::string_view literal, std::string_view pointer);
    Result<int64_t> evalInt(Context &cx, const IntSource &s, int64_t fallback) const;
    Result<double> evalFloat(Context &cx, const FloatSource &s, double fallback) const;
};

/// Combines two access modes as GenICam does: the more restrictive wins, and
/// RO with WO leaves nothing usable (NA).
AccessMode combineAccess(AccessMode a, AccessMode b);
bool readable(AccessMode m);
bool writable(AccessMode m);

}  // namespace nodemap::detail
