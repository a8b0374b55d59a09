// RegisterNode: a byte range at an address on a port, with its cache; also the plain <Register> kind.
#pragma once

#include <vector>

#include "nodes/node_impl.h"

namespace nodemap::detail {

class PortNode;

/// Largest register this engine reads in one piece; a description asking for
/// more is refused rather than trusted with memory.
constexpr int64_t kMaxRegisterLength = 16 << 20;

struct AddressIndex {
    NodeImpl *index = nullptr;
    IntSource offset;  // Offset or pOffset; the register's length when absent
};

class RegisterNode : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IRegister; }
    bool supports(InterfaceType t) const override { return t == InterfaceType::IRegister || t == principal(); }
    bool hasCache() const override { return caching_ != CachingMode::NoCache; }
    void dropCache() override { cacheValid_ = false; }
    bool bigEndian() const;

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;
    Result<int64_t> getLength(Context &cx) const override;
    Result<int64_t> getAddress(Context &cx) const override;
    Status getBytes(Context &cx, std::span<uint8_t> out) const override;
    Status setBytes(Context &cx, std::span<const uint8_t> in) override;

    /// The register's whole content, from the cache when allowed. The span is
    /// valid until the next access of this node.
    Result<std::span<const uint8_t>> fetch(Context &cx) const;
    /// Writes the whole register. With cx.verify and a readable register the
    /// bytes are read back; only the bits set in `mask` (all when empty) count.
    Status store(Context &cx, std::span<const uint8_t> bytes, std::span<const uint8_t> mask = {});
    AccessMode declaredAccess() const { return declared_; }

    bool littleEndianDeclared_ = true;

private:
    int64_t literalAddress_ = 0;
    std::vector<NodeImpl *> pAddress_;
    std::vector<AddressIndex> indexes_;
    IntSource length_;
    AccessMode declared_ = AccessMode::RO;
    PortNode *port_ = nullptr;

    mutable std::vector<uint8_t> cache_;
    mutable uint64_t cacheAddress_ = 0;
    mutable bool cacheValid_ = false;
};

/// Integer encoding of register bytes.
uint64_t loadUnsigned(std::span<const uint8_t> b, bool bigEndian);
void storeUnsigned(std::span<uint8_t> b, uint64_t v, bool bigEndian);

}  // namespace nodemap::detail
