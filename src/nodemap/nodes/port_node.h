// PortNode: where registers are read and written: a connected Port, or attached chunk or event data.
#pragma once

#include <optional>

#include "nodemap/port.h"
#include "nodes/node_impl.h"

namespace nodemap::detail {

class PortNode final : public NodeImpl {
public:
    using NodeImpl::NodeImpl;
    Status link(Linker &l) override;
    InterfaceType principal() const override { return InterfaceType::IPort; }

    void connect(Port *port) { port_ = port; }
    bool connected() const { return port_ != nullptr; }
    /// Chunk and event ports read from data handed over by the caller.
    bool isBufferPort() const { return chunkId_.has_value() || eventId_.has_value(); }
    std::optional<uint64_t> chunkId() const { return chunkId_; }
    void attach(std::span<const uint8_t> data) {
        data_.assign(data.begin(), data.end());
        attached_ = true;
    }
    void detach() {
        data_.clear();
        attached_ = false;
    }
    bool swapEndianness() const { return swap_; }

    Status read(uint64_t address, std::span<uint8_t> out) const;
    Status write(uint64_t address, std::span<const uint8_t> in);

protected:
    Result<AccessMode> ownAccess(Context &cx) const override;

private:
    Port *port_ = nullptr;
    std::optional<uint64_t> chunkId_;
    std::vector<uint8_t> data_;
    bool attached_ = false;
    bool swap_ = false;
};

}  // namespace nodemap::detail
