// EnumerationNode and its EnumEntryNode: a value chosen among named entries.
#pragma once

#include "nodes/node_impl.h"

namespace nodemap::detail {

// One named choice of an enumeration. Its integer and string reads return the value and symbolic
// name that link fills, without touching the device.
class EnumEntryNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IEnumEntry; }
    int64_t entryValue() const { return value_; }
    double numeric() const { return numeric_; }
    const std::string &symbolicName() const { return symbolic_; }
    bool selfClearing() const { return selfClearing_; }

protected:
    // Ignores the context: the entry's value is fixed once linked.
    Result<int64_t> getInt(Context &cx) const override { return value_; }
    Result<std::string> getString(Context &cx) const override { return symbolic_; }

private:
    int64_t value_ = 0;
    double numeric_ = 0;
    std::string symbolic_;
    bool selfClearing_ = false;
};

// Holds its entries in the order addEntry received them, and that order decides which entry
// byValue and bySymbolic return on duplicates.
class EnumerationNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IEnumeration; }
    const std::vector<EnumEntryNode *> &entryList() const { return entries_; }
    EnumEntryNode *byValue(int64_t v) const;
    EnumEntryNode *bySymbolic(std::string_view s) const;
    void addEntry(EnumEntryNode *e) { entries_.push_back(e); }

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;
    Result<int64_t> getInt(Context &cx) const override;
    Status setInt(Context &cx, int64_t v) override;
    Result<std::string> getString(Context &cx) const override;
    Status setString(Context &cx, std::string_view v) override;

private:
    NodeImpl *pValue_ = nullptr;
    // Used only when pValue_ is null.
    int64_t stored_ = 0;
    std::vector<EnumEntryNode *> entries_;
};

}  // namespace nodemap::detail
