// The public node interfaces: each call takes the map's lock, checks access, evaluates, and spreads changes.
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "nodemap/interfaces.h"
#include "nodemap/node.h"
#include "nodes/command_node.h"
#include "nodes/enumeration_node.h"
#include "nodes/float_node.h"
#include "nodes/integer_node.h"
#include "nodes/map_core.h"
#include "nodes/string_node.h"

namespace nodemap {

using detail::Context;
using detail::Guard;
using detail::NodeImpl;

namespace {

// Evaluates the node's access mode first and passes an evaluation error through unchanged. A
// refusal gets a code matching the mode: NI gives NotImplemented, NA gives NotAvailable, and any
// other non-readable mode such as WO gives NotReadable.
Status checkReadable(NodeImpl &n, Context &cx) {
    auto m = n.access(cx);
    if (!m) return std::move(m).error();
    if (detail::readable(*m)) return {};
    const Code c = *m == AccessMode::NI ? Code::NotImplemented : *m == AccessMode::NA ? Code::NotAvailable : Code::NotReadable;
    return Error{c, n.nodeName() + ": not readable (access mode " + accessModeName(*m) + ")"};
}

// Mirror of checkReadable for writing. NI and NA map the same way, and a read-only or other
// non-writable mode gives NotWritable.
Status checkWritable(NodeImpl &n, Context &cx) {
    auto m = n.access(cx);
    if (!m) return std::move(m).error();
    if (detail::writable(*m)) return {};
    const Code c = *m == AccessMode::NI ? Code::NotImplemented : *m == AccessMode::NA ? Code::NotAvailable : Code::NotWritable;
    return Error{c, n.nodeName() + ": not writable (access mode " + accessModeName(*m) + ")"};
}

/// One public call: lock, context, and on the way out the spreading of what it wrote.
struct Call {
    // Member order matters: the guard is built before the context, so the context is made with the
    // map's lock already held.
    explicit Call(NodeImpl &node, bool verify = false, bool ignoreCache = false)
        : n(node), guard(node.core()), cx(node.core()) {
        cx.verify = verify;
        cx.ignoreCache = ignoreCache;
    }
    // commit runs in the destructor body, before the members are destroyed, so it runs while the
    // guard still holds the lock. It runs on every return path, including early error returns.
    ~Call() { n.core().commit(cx); }
    NodeImpl &n;
    Guard guard;
    Context cx;
};

// Every interface object is a base of a NodeImpl, so this downcast is only valid for objects that
// really are NodeImpls.
template <class I>
NodeImpl &implOf(I *self) {
    return static_cast<NodeImpl &>(*self);
}
template <class I>
const NodeImpl &implOf(const I *self) {
    return static_cast<const NodeImpl &>(*self);
}

// std::to_chars with no format or precision gives the shortest text that reads back to the same
// double; for example, 0.1 gives "0.1".
std::string floatText(double v) {
    // Shortest text that reads back to the same value.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

// The default branch covers Undefined and any value outside the enumeration.
const char *accessModeName(AccessMode m) {
    switch (m) {
    case AccessMode::NI: return "NI";
    case AccessMode::NA: return "NA";
    case AccessMode::WO: return "WO";
    case AccessMode::RO: return "RO";
    case AccessMode::RW: return "RW";
    default: return "UNKNOWN";
    }
}

// ---- INode ----

const NodeImpl &INode::impl() const { return static_cast<const NodeImpl &>(*this); }
// INode is a base of NodeImpl, so the same downcast used by implOf applies here.
NodeImpl &INode::impl() { return static_cast<NodeImpl &>(*this); }

const std::string &INode::name() const { return impl().nodeName(); }
const std::string &INode::kindName() const { return impl().kind(); }
InterfaceType INode::principalInterface() const { return impl().principal(); }

// Takes the lock and builds a context directly instead of through Call, so nothing is committed. A
// failed evaluation is reported as NA rather than as an error.
AccessMode INode::accessMode() const {
    NodeImpl &n = const_cast<NodeImpl &>(impl());
    Guard g(n.core());
    Context cx(n.core());
    auto m = n.access(cx);
    return m ? *m : AccessMode::NA;
}
bool INode::isReadable() const { return detail::readable(accessMode()); }
bool INode::isWritable() const { return detail::writable(accessMode()); }
Visibility INode::visibility() const { return impl().visibility_; }
std::string INode::displayName() const { return impl().displayName_.empty() ? name() : impl().displayName_; }
std::string INode::toolTip() const { return impl().toolTip_; }
std::string INode::description() const { return impl().description_; }
std::string INode::nameSpace() const { return impl().record().nameSpace; }
std::string INode::docuUrl() const { return impl().docuUrl_; }
bool INode::isDeprecated() const { return impl().deprecated_; }
// A node counts as a feature when at least one category lists it, or when it is the Category named
// "Root".
bool INode::isFeature() const { return !impl().categories.empty() || (impl().kind() == "Category" && name() == "Root"); }
bool INode::isStreamable() const { return impl().streamable_; }
int64_t INode::pollingTime() const { return impl().pollingTime_; }
std::optional<uint64_t> INode::eventId() const { return impl().eventId_; }
CachingMode INode::cachingMode() const { return impl().caching_; }

// Repeated properties are joined with tabs in record order; for example, two pSelected values "A"
// and "B" give "A\tB". "Name" falls back to the node's name when the record holds no such
// property.
std::optional<std::string> INode::property(std::string_view propertyName) const {
    std::optional<std::string> out;
    for (const auto &p : impl().record().properties) {
        if (p.name != propertyName) continue;
        if (out) *out += '\t' + p.value;
        else out = p.value;
    }
    if (!out && propertyName == "Name") out = name();
    return out;
}

// Each name appears once, in the order of its first appearance in the record.
std::vector<std::string> INode::propertyNames() const {
    std::vector<std::string> out;
    for (const auto &p : impl().record().properties)
        if (std::find(out.begin(), out.end(), p.name) == out.end()) out.push_back(p.name);
    return out;
}

bool INode::isSelector() const { return !impl().selected.empty(); }
std::vector<INode *> INode::selectedFeatures() const { return {impl().selected.begin(), impl().selected.end()}; }
std::vector<INode *> INode::selectingFeatures() const { return {impl().selecting.begin(), impl().selecting.end()}; }

// Categories return their own name, and enumeration entries return readString, both without an
// access check. Every other kind must first pass checkReadable.
Result<std::string> INode::toString(bool verify, bool ignoreCache) const {
    NodeImpl &n = const_cast<NodeImpl &>(impl());
    Call c(n, verify, ignoreCache);
    switch (n.principal()) {
    case InterfaceType::ICategory: return n.nodeName();
    case InterfaceType::IEnumEntry: return n.readString(c.cx);
    default: break;
    }
    if (auto st = checkReadable(n, c.cx); !st) return std::move(st).error();
    switch (n.principal()) {
    case InterfaceType::IInteger: {
        auto v = n.readInt(c.cx);
        if (!v) return v.error();
        // The value is cast to uint64_t before hex printing, so -1 prints as 0xffffffffffffffff.
        if (n.representationOf() == Representation::HexNumber) {
            std::ostringstream o;
            o << "0x" << std::hex << uint64_t(*v);
            return o.str();
        }
        return std::to_string(*v);
    }
    case InterfaceType::IFloat: {
        auto v = n.readFloat(c.cx);
        if (!v) return v.error();
        return floatText(*v);
    }
    case InterfaceType::IBoolean: {
        auto v = n.readInt(c.cx);
        if (!v) return v.error();
        // Any non-zero register value reads as "true".
        return std::string(*v ? "true" : "false");
    }
    case InterfaceType::IEnumeration:
    case InterfaceType::IString: return n.readString(c.cx);
    default: return n.wrongType("value as text");
    }
}

// Takes no Call itself; each typed setter it forwards to takes the lock and commits on its own.
Status INode::fromString(std::string_view text, bool verify) {
    NodeImpl &n = impl();
    std::string t(text);
    switch (n.principal()) {
    case InterfaceType::IInteger: {
        // errno is cleared so that ERANGE afterwards can only come from this conversion.
        errno = 0;
        char *end = nullptr;
        // Hex needs "0x" or "0X" followed by at least one character. A bare "0x" takes the decimal
        // path and fails at the 'x'.
        const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
        // Hex values above INT64_MAX wrap through the cast; for example, "0xFFFFFFFFFFFFFFFF"
        // becomes -1.
        long long v = hex ? (long long)std::strtoull(t.c_str() + 2, &end, 16) : std::strtoll(t.c_str(), &end, 10);
        // The empty check is needed because strtoll on "" leaves end at the terminator, so *end
        // alone would accept it.
        if (t.empty() || *end || errno == ERANGE)
            return Error{Code::InvalidValue, n.nodeName() + ": \"" + t + "\" is not an integer"};
        return n.IInteger::setValue(v, verify);
    }
    case InterfaceType::IFloat: {
        char *end = nullptr;
        // strtod also accepts texts such as "inf" and "nan"; IFloat::setValue then rejects them as
        // not finite.
        double v = std::strtod(t.c_str(), &end);
        if (t.empty() || *end) return Error{Code::InvalidValue, n.nodeName() + ": \"" + t + "\" is not a number"};
        return n.IFloat::setValue(v, verify);
    }
    case InterfaceType::IBoolean: {
        // Only these six spellings are accepted; any other text gives InvalidValue.
        if (t == "true" || t == "True" || t == "1") return n.IBoolean::setValue(true, verify);
        if (t == "false" || t == "False" || t == "0") return n.IBoolean::setValue(false, verify);
        return Error{Code::InvalidValue, n.nodeName() + ": \"" + t + "\" is not a boolean"};
    }
    // Enumerations are set by entry name, and an unknown name fails before anything is written.
    case InterfaceType::IEnumeration: return n.setSymbolic(text, verify);
    case InterfaceType::IString: return n.IString::setValue(text, verify);
    default: return n.wrongType("value as text");
    }
}

// Takes the lock and hands this node to the core as the only root.
void INode::invalidate() {
    NodeImpl &n = impl();
    Guard g(n.core());
    NodeImpl *roots[] = {&n};
    n.core().touch(roots, true);
}

// Each as* returns the node itself, seen through that interface, when supports() reports it and
// null otherwise.
IInteger *INode::asInteger() { return impl().supports(InterfaceType::IInteger) ? &impl() : nullptr; }
IFloat *INode::asFloat() { return impl().supports(InterfaceType::IFloat) ? &impl() : nullptr; }
IBoolean *INode::asBoolean() { return impl().supports(InterfaceType::IBoolean) ? &impl() : nullptr; }
ICommand *INode::asCommand() { return impl().supports(InterfaceType::ICommand) ? &impl() : nullptr; }
IEnumeration *INode::asEnumeration() { return impl().supports(InterfaceType::IEnumeration) ? &impl() : nullptr; }
IEnumEntry *INode::asEnumEntry() { return impl().supports(InterfaceType::IEnumEntry) ? &impl() : nullptr; }
IString *INode::asString() { return impl().supports(InterfaceType::IString) ? &impl() : nullptr; }
IRegister *INode::asRegister() { return impl().supports(InterfaceType::IRegister) ? &impl() : nullptr; }
ICategory *INode::asCategory() { return impl().supports(InterfaceType::ICategory) ? &impl() : nullptr; }

// ---- IInteger ----

INode &IInteger::node() { return implOf(this); }

// The access check comes before the read. The Call's ignoreCache flag decides whether readInt may
// use the cache.
Result<int64_t> IInteger::value(bool verify, bool ignoreCache) {
    NodeImpl &n = implOf(this);
    Call c(n, verify, ignoreCache);
    if (auto st = checkReadable(n, c.cx); !st) return std::move(st).error();
    return n.readInt(c.cx);
}

// The verify flag goes into the context before the write, and the access check runs before any
// device access.
Status IInteger::setValue(int64_t v, bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify);
    if (auto st = checkWritable(n, c.cx); !st) return st;
    // The kinds with limits check them themselves; formulas and converters
    // leave it to the node they write.
    return n.writeInt(c.cx, v);
}

// Min, max and inc are evaluated without an access check.
Result<int64_t> IInteger::min() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readIntMin(c.cx);
}
Result<int64_t> IInteger::max() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readIntMax(c.cx);
}
Result<int64_t> IInteger::inc() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readIntInc(c.cx);
}
// Only IntegerNode carries a valid value set; other kinds that offer IInteger always give an empty
// set.
std::vector<int64_t> IInteger::validValueSet() const {
    auto *n = dynamic_cast<const detail::IntegerNode *>(&implOf(this));
    return n ? n->validValues() : std::vector<int64_t>{};
}
Representation IInteger::representation() const { return implOf(this).representationOf(); }
std::string IInteger::unit() const { return implOf(this).unitOf(); }

// ---- IFloat ----

INode &IFloat::node() { return implOf(this); }

Result<double> IFloat::value(bool verify, bool ignoreCache) {
    NodeImpl &n = implOf(this);
    Call c(n, verify, ignoreCache);
    if (auto st = checkReadable(n, c.cx); !st) return std::move(st).error();
    return n.readFloat(c.cx);
}

// The access check runs before the finiteness check, so a NaN written to a read-only node reports
// NotWritable first.
Status IFloat::setValue(double v, bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify);
    if (auto st = checkWritable(n, c.cx); !st) return st;
    if (!std::isfinite(v)) return Error{Code::InvalidValue, n.nodeName() + ": value is not a finite number"};
    return n.writeFloat(c.cx, v);
}

Result<double> IFloat::min() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readFloatMin(c.cx);
}
Result<double> IFloat::max() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readFloatMax(c.cx);
}
bool IFloat::hasInc() const { return implOf(this).hasFloatInc(); }
Result<double> IFloat::inc() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readFloatInc(c.cx);
}
Representation IFloat::representation() const { return implOf(this).representationOf(); }
// Nodes that offer IFloat but are not FloatNodes fall back to Automatic notation, and to precision
// 6 below.
DisplayNotation IFloat::displayNotation() const {
    auto *f = dynamic_cast<const detail::FloatNode *>(&implOf(this));
    return f ? f->notation() : DisplayNotation::Automatic;
}
int64_t IFloat::displayPrecision() const {
    auto *f = dynamic_cast<const detail::FloatNode *>(&implOf(this));
    return f ? f->precision() : 6;
}
std::string IFloat::unit() const { return implOf(this).unitOf(); }

// ---- IBoolean ----

INode &IBoolean::node() { return implOf(this); }

Result<bool> IBoolean::value(bool verify, bool ignoreCache) {
    NodeImpl &n = implOf(this);
    Call c(n, verify, ignoreCache);
    if (auto st = checkReadable(n, c.cx); !st) return std::move(st).error();
    auto v = n.readInt(c.cx);
    if (!v) return v.error();
    return *v != 0;
}

Status IBoolean::setValue(bool v, bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify);
    if (auto st = checkWritable(n, c.cx); !st) return st;
    return n.writeInt(c.cx, v ? 1 : 0);
}

// ---- ICommand ----

INode &ICommand::node() { return implOf(this); }

Status ICommand::execute(bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify);
    if (auto st = checkWritable(n, c.cx); !st) return st;
    return n.runCommand(c.cx);
}

// ignoreCache is forced to true, so each query reads the device rather than a cached value.
Result<bool> ICommand::isDone(bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify, true);
    return n.readDone(c.cx);
}

// ---- IEnumEntry ----

INode &IEnumEntry::node() { return implOf(this); }
int64_t IEnumEntry::value() const { return static_cast<const detail::EnumEntryNode &>(implOf(this)).entryValue(); }
std::string IEnumEntry::symbolic() const {
    return static_cast<const detail::EnumEntryNode &>(implOf(this)).symbolicName();
}
double IEnumEntry::numericValue() const { return static_cast<const detail::EnumEntryNode &>(implOf(this)).numeric(); }
bool IEnumEntry::isSelfClearing() const {
    return static_cast<const detail::EnumEntryNode &>(implOf(this)).selfClearing();
}

// ---- IEnumeration ----

INode &IEnumeration::node() { return implOf(this); }

Result<int64_t> IEnumeration::intValue(bool verify, bool ignoreCache) {
    NodeImpl &n = implOf(this);
    Call c(n, verify, ignoreCache);
    if (auto st = checkReadable(n, c.cx); !st) return std::move(st).error();
    return n.readInt(c.cx);
}

Status IEnumeration::setIntValue(int64_t v, bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify);
    if (auto st = checkWritable(n, c.cx); !st) return st;
    return n.writeInt(c.cx, v);
}

// intValue takes and releases its own lock; the entry lookup runs after that. A value with no
// matching entry gives InvalidValue instead of a null pointer.
Result<IEnumEntry *> IEnumeration::currentEntry(bool verify, bool ignoreCache) {
    auto v = intValue(verify, ignoreCache);
    if (!v) return v.error();
    IEnumEntry *e = entryByValue(*v);
    if (!e) return Error{Code::InvalidValue, implOf(this).nodeName() + ": value " + std::to_string(*v) + " matches no entry"};
    return e;
}

Result<std::string> IEnumeration::symbolic(bool verify, bool ignoreCache) {
    auto e = currentEntry(verify, ignoreCache);
    if (!e) return e.error();
    return (*e)->symbolic();
}

// The name is looked up before anything is written, so an unknown name never reaches the device.
Status IEnumeration::setSymbolic(std::string_view name, bool verify) {
    IEnumEntry *e = entryByName(name);
    if (!e) return Error{Code::InvalidValue, implOf(this).nodeName() + ": no entry is named \"" + std::string(name) + "\""};
    // setIntValue runs its own access check and commit.
    return setIntValue(e->value(), verify);
}

std::vector<IEnumEntry *> IEnumeration::entries() {
    // The static_cast assumes every node offering IEnumeration is an EnumerationNode.
    auto &e = static_cast<detail::EnumerationNode &>(implOf(this));
    return {e.entryList().begin(), e.entryList().end()};
}
IEnumEntry *IEnumeration::entryByName(std::string_view name) {
    return static_cast<detail::EnumerationNode &>(implOf(this)).bySymbolic(name);
}
IEnumEntry *IEnumeration::entryByValue(int64_t value) {
    return static_cast<detail::EnumerationNode &>(implOf(this)).byValue(value);
}

// ---- IString ----

INode &IString::node() { return implOf(this); }

Result<std::string> IString::value(bool verify, bool ignoreCache) {
    NodeImpl &n = implOf(this);
    Call c(n, verify, ignoreCache);
    if (auto st = checkReadable(n, c.cx); !st) return std::move(st).error();
    return n.readString(c.cx);
}

Status IString::setValue(std::string_view v, bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify);
    if (auto st = checkWritable(n, c.cx); !st) return st;
    return n.writeString(c.cx, v);
}

// StringNode computes its own maximum length; any other kind offering IString reports its register
// length instead.
Result<int64_t> IString::maxLength() {
    NodeImpl &n = implOf(this);
    Call c(n);
    if (auto *s = dynamic_cast<detail::StringNode *>(&n)) return s->maxLengthOf(c.cx);
    return n.readLength(c.cx);
}

// ---- IRegister ----

INode &IRegister::node() { return implOf(this); }

Result<int64_t> IRegister::length() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readLength(c.cx);
}
Result<int64_t> IRegister::address() {
    NodeImpl &n = implOf(this);
    Call c(n);
    return n.readAddress(c.cx);
}
Status IRegister::get(std::span<uint8_t> out, bool verify, bool ignoreCache) {
    NodeImpl &n = implOf(this);
    Call c(n, verify, ignoreCache);
    // The access check comes first; the header describes how many bytes are read.
    if (auto st = checkReadable(n, c.cx); !st) return st;
    return n.readBytes(c.cx, out);
}
Status IRegister::set(std::span<const uint8_t> in, bool verify) {
    NodeImpl &n = implOf(this);
    Call c(n, verify);
    if (auto st = checkWritable(n, c.cx); !st) return st;
    return n.writeBytes(c.cx, in);
}

// ---- ICategory ----

INode &ICategory::node() { return implOf(this); }
std::vector<INode *> ICategory::features() {
    // The feature list is copied into a vector of INode pointers, in the category's order.
    auto list = implOf(this).featureList();
    return {list.begin(), list.end()};
}

}  // namespace nodemap
