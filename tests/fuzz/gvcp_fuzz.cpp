// GVCP datagrams as the GigE module reads them: acknowledges of a transaction, discovery acknowledges,
// message-channel events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "discovery.h"
#include "fuzz_input.h"
#include "gev/gvcp.h"
#include "gvcp_channel.h"
#include "message_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FuzzInput in(data, size);
    // What the transaction waits for, then the datagram.
    const uint16_t requestId = in.take<uint16_t>();
    const auto expected = gev::GvcpCommand(in.take<uint16_t>());
    const size_t needed = in.take<uint16_t>();
    const bool memory = in.flag();
    const uint32_t address = in.take<uint32_t>();
    const auto d = in.rest();

    const gige::AckJudgement j = gige::judgeAck(d, requestId, expected, needed,
                                                memory ? std::optional<uint32_t>(address) : std::nullopt);
    // An answer never claims more than the datagram holds, nor less than was asked.
    if (j.kind == gige::AckJudgement::Kind::Answer &&
        (j.payload < needed || j.payload + gev::kGvcpHeaderSize > d.size()))
        std::abort();
    (void)gige::isDiscoveryAck(d, requestId);
    if (auto e = gige::parseEventDatagram(d)) {
        if (e->entries.size() * 16 + gev::kGvcpHeaderSize > d.size()) std::abort();
    }
    return 0;
}
