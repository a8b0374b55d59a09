// NodeImpl: common properties, reference resolution, access evaluation and the guarded entry points.
#include "nodes/node_impl.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "nodes/map_core.h"

namespace nodemap::detail {

// Marks the node busy while this context evaluates it; meeting a busy node again means the
// evaluation has looped back to it.
Enter::Enter(Context &cx, const NodeImpl &node) : cx_(cx), node_(node) {
    if (node.busy) {
        cycle_ = true;
        return;
    }
    // At the depth limit ok_ stays false and cycle_ stays unset, so error() reports TooLarge.
    if (cx.depth >= kMaxEvaluationDepth) return;
    node.busy = true;
    ++cx.depth;
    ok_ = true;
}

Enter::~Enter() {
    // Only an entry that succeeded is undone, so a failed Enter leaves the busy flag and depth of
    // the outer entry untouched.
    if (ok_) {
        node_.busy = false;
        --cx_.depth;
    }
}

Error Enter::error() const {
    if (cycle_) return Error{Code::Cycle, node_.nodeName() + ": reference cycle (the node depends on itself)"};
    return Error{Code::TooLarge, node_.nodeName() + ": references nested deeper than " +
                                     std::to_string(kMaxEvaluationDepth) + " nodes"};
}

// With trackValue the link adds a value edge in both directions: refs, walked down by
// dropCachesBelow, and dependents, walked up by touch. Callers passing false get the node with no
// edge.
Result<NodeImpl *> Linker::resolve(NodeImpl &from, const std::string &target, std::string_view what, bool trackValue) {
    NodeImpl *n = core_.find(target);
    if (!n)
        return Error{Code::UnknownReference, "node " + from.nodeName() + ": " + std::string(what) + " names node \"" +
                                                 target + "\", which does not exist"};
    if (trackValue) {
        from.refs.push_back(n);
        n->dependents.push_back(&from);
    }
    return n;
}

Result<NodeImpl *> Linker::optional(NodeImpl &from, const xml::PropertyRecord *p, std::string_view what, bool trackValue) {
    // A missing property is not an error; the result is a null node.
    if (!p) return static_cast<NodeImpl *>(nullptr);
    return resolve(from, p->value, what, trackValue);
}

Status Linker::valueAndCopies(NodeImpl &from, NodeImpl *&pValue, std::vector<NodeImpl *> &copies) {
    auto pv = optional(from, from.record().property("pValue"), "pValue");
    if (!pv) return pv.error();
    pValue = *pv;
    for (const auto *p : from.record().all("pValueCopy")) {
        // Copies are resolved without a value edge, because they are written to and this node's
        // value does not depend on them.
        auto n = resolve(from, p->value, "pValueCopy", false);
        if (!n) return n.error();
        copies.push_back(*n);
    }
    return {};
}

Result<int64_t> parseInt(const NodeImpl &n, const xml::PropertyRecord &p) {
    const std::string &s = p.value;
    // errno is cleared so that the ERANGE test below reflects this call only.
    errno = 0;
    char *end = nullptr;
    const bool neg = !s.empty() && s[0] == '-';
    // The sign is stripped before strtoull runs: "-0x10" gives -16 and "+12" gives 12.
    const char *b = s.c_str() + (neg || (!s.empty() && s[0] == '+') ? 1 : 0);
    uint64_t v = 0;
    if (b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) v = std::strtoull(b + 2, &end, 16);
    else v = std::strtoull(b, &end, 10);
    // Rejected inputs are empty text, text with no digits, trailing characters ("12abc"), values
    // out of range, and a second sign such as "--3", which strtoull by itself would accept.
    if (s.empty() || end == b || *end != '\0' || errno == ERANGE || (b[0] == '-'))
        return Error{Code::BadDescription, "node " + n.nodeName() + ": <" + p.name + "> \"" + s + "\" is not an integer"};
    // The negation is done in uint64_t: "-9223372036854775808" parses to 2^63, which negates to
    // INT64_MIN.
    return neg ? int64_t(0 - v) : int64_t(v);
}

Result<double> parseFloat(const NodeImpl &n, const xml::PropertyRecord &p) {
    const std::string &s = p.value;
    char *end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod reads nothing from empty text and leaves end at the terminator, so emptiness is
    // tested separately. Text that strtod does not consume in full, or that reads as NaN, is tried
    // as an integer.
    if (s.empty() || *end != '\0' || std::isnan(v)) {
        // Hexadecimal integers are accepted where a float is asked for.
        auto i = parseInt(n, p);
        if (i) return double(*i);
        return Error{Code::BadDescription, "node " + n.nodeName() + ": <" + p.name + "> \"" + s + "\" is not a number"};
    }
    return v;
}

namespace {

std::optional<AccessMode> accessWord(std::string_view w) {
    if (w == "RO") return AccessMode::RO;
    if (w == "WO") return AccessMode::WO;
    if (w == "RW") return AccessMode::RW;
    // An unknown word gives nullopt, which link reports as an error.
    if (w == "NA") return AccessMode::NA;
    if (w == "NI") return AccessMode::NI;
    return std::nullopt;
}

}  // namespace

// NI beats everything, then NA; Undefined and RW give way to the other mode; RO with WO gives NA.
// For example, RW and RO give RO, RO and WO give NA, and NA and NI give NI.
AccessMode combineAccess(AccessMode a, AccessMode b) {
    if (a == AccessMode::NI || b == AccessMode::NI) return AccessMode::NI;
    if (a == AccessMode::NA || b == AccessMode::NA) return AccessMode::NA;
    if (a == AccessMode::Undefined) return b;
    if (b == AccessMode::Undefined) return a;
    if (a == AccessMode::RW) return b;
    if (b == AccessMode::RW) return a;
    return a == b ? a : AccessMode::NA;
}
bool readable(AccessMode m) { return m == AccessMode::RO || m == AccessMode::RW; }
bool writable(AccessMode m) { return m == AccessMode::WO || m == AccessMode::RW; }

NodeImpl::NodeImpl(MapCore &core, xml::NodeRecord record) : core_(core), record_(std::move(record)) {}
NodeImpl::~NodeImpl() = default;

Error NodeImpl::wrongType(std::string_view what) const {
    return Error{Code::WrongType, record_.name + ": a " + record_.kind + " node has no " + std::string(what)};
}

Status NodeImpl::link(Linker &l) {
    // Properties are handled in their order, so a repeated simple property keeps its last value.
    for (const auto &p : record_.properties) {
        // Compared as views: lengths first, so most properties are passed over cheaply.
        const std::string_view k = p.name;
        if (k == "DisplayName") displayName_ = p.value;
        else if (k == "ToolTip") toolTip_ = p.value;
        else if (k == "Description") description_ = p.value;
        else if (k == "DocuURL") docuUrl_ = p.value;
        else if (k == "Unit") unit_ = p.value;
        else if (k == "IsDeprecated") deprecated_ = p.value == "Yes";
        else if (k == "Streamable") streamable_ = p.value == "Yes";
        else if (k == "Visibility") {
            if (p.value == "Beginner") visibility_ = Visibility::Beginner;
            else if (p.value == "Expert") visibility_ = Visibility::Expert;
            else if (p.value == "Guru") visibility_ = Visibility::Guru;
            else if (p.value == "Invisible") visibility_ = Visibility::Invisible;
            else return Error{Code::BadDescription, "node " + nodeName() + ": unknown visibility \"" + p.value + "\""};
        } else if (k == "PollingTime") {
            auto v = parseInt(*this, p);
            if (!v) return v.error();
            pollingTime_ = *v;
        } else if (k == "EventID") {
            // Event IDs are hexadecimal, with or without "0x".
            std::string t = p.value;
            // "0x1A" and "1A" both give 26.
            if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
            char *end = nullptr;
            errno = 0;
            uint64_t v = std::strtoull(t.c_str(), &end, 16);
            // *end catches trailing characters that are not hexadecimal.
            if (t.empty() || *end || errno == ERANGE)
                return Error{Code::BadDescription, "node " + nodeName() + ": EventID \"" + p.value + "\" is not hexadecimal"};
            eventId_ = v;
        } else if (k == "ImposedAccessMode") {
            imposed_ = accessWord(p.value);
            if (!imposed_) return Error{Code::BadDescription, "node " + nodeName() + ": unknown access mode \"" + p.value + "\""};
        } else if (k == "Representation") {
            static const std::pair<std::string_view, Representation> kReps[] = {
                {"Linear", Representation::Linear},         {"Logarithmic", Representation::Logarithmic},
                {"Boolean", Representation::Boolean},       {"PureNumber", Representation::PureNumber},
                {"HexNumber", Representation::HexNumber},   {"IPV4Address", Representation::IPV4Address},
                {"MACAddress", Representation::MACAddress},
            };
            bool found = false;
            // There is no break, but the names are distinct, so at most one entry matches.
            for (auto [w, r] : kReps)
                if (w == p.value) representation_ = r, found = true;
            if (!found) return Error{Code::BadDescription, "node " + nodeName() + ": unknown representation \"" + p.value + "\""};
        } else if (k == "pIsImplemented" || k == "pIsAvailable" || k == "pIsLocked") {
            // These three use resolve's default trackValue, whereas the three links below pass
            // false and add no value edge.
            auto n = l.resolve(*this, p.value, k);
            if (!n) return n.error();
            (k == "pIsImplemented" ? pIsImplemented_ : k == "pIsAvailable" ? pIsAvailable_ : pIsLocked_) = *n;
        } else if (k == "pInvalidator") {
            // The target records this node, so a write that reaches the target drops this node's
            // caches in MapCore::commit.
            auto n = l.resolve(*this, p.value, k, false);
            if (!n) return n.error();
            (*n)->invalidates.push_back(this);
        } else if (k == "pBlockPolling") {
            auto n = l.resolve(*this, p.value, k, false);
            if (!n) return n.error();
            blockPolling = *n;
        } else if (k == "pSelected") {
            auto n = l.resolve(*this, p.value, k, false);
            if (!n) return n.error();
            // The link is kept in both directions: selected on this node and selecting on the
            // target.
            selected.push_back(*n);
            (*n)->selecting.push_back(this);
        }
    }
    return {};
}

Status NodeImpl::linkIntSource(Linker &l, IntSource &s, std::string_view literal, std::string_view pointer) {
    // A pointer property wins over the literal when both exist; with neither, s is left as it was.
    if (const auto *p = record_.property(pointer)) {
        auto n = l.resolve(*this, p->value, pointer);
        if (!n) return n.error();
        s.node = *n;
    } else if (const auto *p = record_.property(literal)) {
        auto v = parseInt(*this, *p);
        if (!v) return v.error();
        s.literal = *v;
    }
    return {};
}

Status NodeImpl::linkFloatSource(Linker &l, FloatSource &s, std::string_view literal, std::string_view pointer) {
    if (const auto *p = record_.property(pointer)) {
        auto n = l.resolve(*this, p->value, pointer);
        if (!n) return n.error();
        s.node = *n;
    } else if (const auto *p = record_.property(literal)) {
        auto v = parseFloat(*this, *p);
        if (!v) return v.error();
        s.literal = *v;
    }
    return {};
}

Result<int64_t> NodeImpl::evalInt(Context &cx, const IntSource &s, int64_t fallback) const {
    // The source is tried as a node first, then as a literal, and only then as the fallback.
    if (s.node) return s.node->readInt(cx);
    return s.literal ? *s.literal : fallback;
}

Result<double> NodeImpl::evalFloat(Context &cx, const FloatSource &s, double fallback) const {
    if (s.node) return s.node->readFloat(cx);
    return s.literal ? *s.literal : fallback;
}

// The default float view of a node is its integer value.
Result<double> NodeImpl::getFloat(Context &cx) const {
    auto v = getInt(cx);
    if (!v) return v.error();
    return double(*v);
}

Status NodeImpl::setFloat(Context &cx, double v) {
    // 9.2233720368547758e18 is 2^63. Values at or above it or below -2^63, and also NaN and
    // infinities, are refused before llround, which rounds halves away from zero (2.5 becomes 3).
    if (!std::isfinite(v) || v >= 9.2233720368547758e18 || v < -9.2233720368547758e18)
        return Error{Code::OutOfRange, errorPrefix() + "value " + std::to_string(v) + " does not fit an integer"};
    return setInt(cx, std::llround(v));
}

Result<double> NodeImpl::getFloatMin(Context &cx) const {
    if (supports(InterfaceType::IInteger)) {
        auto v = getIntMin(cx);
        if (!v) return v.error();
        return double(*v);
    }
    // A node without an integer interface has no limit other than the whole double range.
    return -std::numeric_limits<double>::max();
}

Result<double> NodeImpl::getFloatMax(Context &cx) const {
    if (supports(InterfaceType::IInteger)) {
        auto v = getIntMax(cx);
        if (!v) return v.error();
        return double(*v);
    }
    return std::numeric_limits<double>::max();
}

Result<AccessMode> NodeImpl::access(Context &cx) const {
    // The node is entered first, so a cycle running through its flag nodes is reported as an
    // error.
    Enter e(cx, *this);
    if (!e) return e.error();
    // The order of tests matters: not implemented gives NI before availability is read, and
    // unavailable gives NA before the node's own access is asked.
    if (pIsImplemented_) {
        auto v = pIsImplemented_->readFlag(cx);
        if (!v) return v.error();
        if (!*v) return AccessMode::NI;
    }
    if (pIsAvailable_) {
        auto v = pIsAvailable_->readFlag(cx);
        if (!v) return v.error();
        if (!*v) return AccessMode::NA;
    }
    auto own = ownAccess(cx);
    if (!own) return own.error();
    AccessMode m = *own;
    // NI or NA from the node itself is final; neither the lock nor an imposed mode applies to it.
    if (m == AccessMode::NI || m == AccessMode::NA) return m;
    if (pIsLocked_) {
        auto v = pIsLocked_->readFlag(cx);
        if (!v) return v.error();
        // A lock takes away writing: WO becomes NA, RW becomes RO, and RO stays.
        if (*v) m = m == AccessMode::WO ? AccessMode::NA : m == AccessMode::RW ? AccessMode::RO : m;
    }
    // Example: own RW, locked gives RO, and an imposed WO then gives combineAccess(RO, WO) = NA.
    if (imposed_) m = combineAccess(m, *imposed_);
    return m;
}

// Every entry point runs the cycle and depth check; the guard's destructor releases the node when
// the call returns.
#define NODEMAP_ENTER(cx)                                                                                  \
    Enter enter_(cx, *this);                                                                               \
    if (!enter_) return enter_.error()

Result<int64_t> NodeImpl::readInt(Context &cx) const { NODEMAP_ENTER(cx); return getInt(cx); }
Status NodeImpl::writeInt(Context &cx, int64_t v) {
    NODEMAP_ENTER(cx);
    // noteWritten runs before the set, so the node is noted even when the set fails.
    noteWritten(cx);
    return setInt(cx, v);
}
Result<int64_t> NodeImpl::readIntMin(Context &cx) const { NODEMAP_ENTER(cx); return getIntMin(cx); }
Result<int64_t> NodeImpl::readIntMax(Context &cx) const { NODEMAP_ENTER(cx); return getIntMax(cx); }
Result<int64_t> NodeImpl::readIntInc(Context &cx) const { NODEMAP_ENTER(cx); return getIntInc(cx); }
Result<double> NodeImpl::readFloat(Context &cx) const { NODEMAP_ENTER(cx); return getFloat(cx); }
Status NodeImpl::writeFloat(Context &cx, double v) {
    NODEMAP_ENTER(cx);
    noteWritten(cx);
    return setFloat(cx, v);
}
Result<double> NodeImpl::readFloatMin(Context &cx) const { NODEMAP_ENTER(cx); return getFloatMin(cx); }
Result<double> NodeImpl::readFloatMax(Context &cx) const { NODEMAP_ENTER(cx); return getFloatMax(cx); }
Result<double> NodeImpl::readFloatInc(Context &cx) const { NODEMAP_ENTER(cx); return getFloatInc(cx); }
Result<std::string> NodeImpl::readString(Context &cx) const { NODEMAP_ENTER(cx); return getString(cx); }
Status NodeImpl::writeString(Context &cx, std::string_view v) {
    NODEMAP_ENTER(cx);
    noteWritten(cx);
    return setString(cx, v);
}
Result<int64_t> NodeImpl::readLength(Context &cx) const { NODEMAP_ENTER(cx); return getLength(cx); }
Result<int64_t> NodeImpl::readAddress(Context &cx) const { NODEMAP_ENTER(cx); return getAddress(cx); }
Status NodeImpl::readBytes(Context &cx, std::span<uint8_t> out) const { NODEMAP_ENTER(cx); return getBytes(cx, out); }
Status NodeImpl::writeBytes(Context &cx, std::span<const uint8_t> in) {
    NODEMAP_ENTER(cx);
    noteWritten(cx);
    return setBytes(cx, in);
}
Status NodeImpl::runCommand(Context &cx) {
    NODEMAP_ENTER(cx);
    noteWritten(cx);
    return execute(cx);
}
Result<bool> NodeImpl::readDone(Context &cx) const { NODEMAP_ENTER(cx); return done(cx); }

// Any nonzero integer reads as true.
Result<bool> NodeImpl::readFlag(Context &cx) const {
    auto v = readInt(cx);
    if (!v) return v.error();
    return *v != 0;
}

}  // namespace nodemap::detail
