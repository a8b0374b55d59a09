// Caching, invalidation, selectors, callbacks, polling, verified writes, event and chunk data, port failures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"

namespace nodemap {
namespace {

using test::intReg;

// A 4-byte register at 0x10, and one marked NoCache at 0x20 whose reads must always reach the
// port.
TEST(Caching, ReadsComeFromTheCacheUntilInvalidated) {
    MemoryPort port(0x100);
    auto map = test::mapOf(intReg("R", 0x10, 4) + intReg("NoCache", 0x20, 4, "RW", "<Cachable>NoCache</Cachable>"), port);
    IInteger *r = map.node("R")->asInteger();
    port.poke32be(0x10, 1);
    ASSERT_EQ(r->value().value_or(0), 1);
    // Snapshot of the port's read count; an unchanged count after the next read proves the value
    // came from the cache.
    const size_t reads = port.reads();
    port.poke32be(0x10, 2);  // the device changes it behind our back
    EXPECT_EQ(r->value().value_or(0), 1);
    EXPECT_EQ(port.reads(), reads);
    EXPECT_EQ(r->value(false, true).value_or(0), 2);  // ignoring the cache goes to the device
    port.poke32be(0x10, 3);
    // Invalidating one node and invalidating the whole map both make the next read go to the
    // device: 3, then 4.
    map.node("R")->invalidate();
    EXPECT_EQ(r->value().value_or(0), 3);
    port.poke32be(0x10, 4);
    map.invalidateNodes();
    EXPECT_EQ(r->value().value_or(0), 4);

    IInteger *nc = map.node("NoCache")->asInteger();
    (void)nc->value();
    const size_t before = port.reads();
    (void)nc->value();
    // A NoCache register costs one port read on each value() call, even right after another read.
    EXPECT_EQ(port.reads(), before + 1);
}

// Through is write-through by default, so the written 7 becomes the cached value and reading it
// costs no port read; WriteAround skips the cache, so reading back 8 costs exactly one.
TEST(Caching, WriteThroughAndWriteAround) {
    MemoryPort port(0x100);
    auto map = test::mapOf(intReg("Through", 0x10, 4) + intReg("Around", 0x20, 4, "RW", "<Cachable>WriteAround</Cachable>"), port);
    ASSERT_TRUE(map.node("Through")->asInteger()->setValue(7, false));
    size_t reads = port.reads();
    EXPECT_EQ(map.node("Through")->asInteger()->value().value_or(0), 7);
    EXPECT_EQ(port.reads(), reads);  // the written value is the cached one
    ASSERT_TRUE(map.node("Around")->asInteger()->setValue(8, false));
    reads = port.reads();
    EXPECT_EQ(map.node("Around")->asInteger()->value().value_or(0), 8);
    EXPECT_EQ(port.reads(), reads + 1);
}

// In this map's bit numbering, bit 0 is the register's most significant bit. From 0x00020001, Low
// (bits 31..16) is the low half and reads 1, High (15..8) is the next byte and reads 2, and Top
// (bit 0) is the topmost bit and reads 0.
TEST(Caching, StructEntriesShareTheirRegister) {
    MemoryPort port(0x100);
    auto map = test::mapOf(
        "<StructReg Comment=\"S\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>BigEndian</Endianess>"
        "<StructEntry Name=\"Low\"><LSB>31</LSB><MSB>16</MSB></StructEntry>"
        "<StructEntry Name=\"High\"><LSB>15</LSB><MSB>8</MSB></StructEntry>"
        "<StructEntry Name=\"Top\"><Bit>0</Bit></StructEntry></StructReg>" + intReg("Other", 0x20, 4),
        port);
    port.poke32be(0x10, 0x00020001);
    IInteger *low = map.node("Low")->asInteger(), *high = map.node("High")->asInteger(), *top = map.node("Top")->asInteger();
    ASSERT_EQ(low->value().value_or(-1), 1);
    ASSERT_EQ(high->value().value_or(-1), 2);
    ASSERT_EQ(top->value().value_or(-1), 0);
    int highChanged = 0;
    map.registerCallback(*map.node("High"), [&](INode &) { ++highChanged; });
    // Each entry writes the whole register; every sibling then reads the new bytes from its cache or the device.
    ASSERT_TRUE(low->setValue(5, false));
    EXPECT_EQ(port.peek32be(0x10), 0x00020005u);
    EXPECT_EQ(high->value().value_or(-1), 2);
    ASSERT_TRUE(top->setValue(1, false));
    // Top's bit 0 is the most significant bit, so setting it adds 0x80000000 to 0x00020005.
    EXPECT_EQ(port.peek32be(0x10), 0x80020005u);
    EXPECT_EQ(low->value().value_or(-1), 5);
    ASSERT_TRUE(high->setValue(9, false));
    EXPECT_EQ(port.peek32be(0x10), 0x80090005u);
    EXPECT_EQ(low->value().value_or(-1), 5);
    EXPECT_EQ(top->value().value_or(-1), 1);
    // Each of the three writes goes through the shared register, so High's callback fires for the
    // writes through Low and Top as well as its own.
    EXPECT_EQ(highChanged, 3);
    // A register outside the StructReg keeps its cache.
    (void)map.node("Other")->asInteger()->value();
    // Writing an entry drops only the StructReg's cache; Other, read just before, is answered with
    // no new port read.
    ASSERT_TRUE(low->setValue(6, false));
    const size_t reads = port.reads();
    (void)map.node("Other")->asInteger()->value();
    EXPECT_EQ(port.reads(), reads);
}

// Derived lists Mode as its invalidator, so writing Mode drops Derived's cache and the next read
// sees the device's 2; Unrelated still answers its cached 1.
TEST(Caching, InvalidatorDropsTheDependentCache) {
    MemoryPort port(0x100);
    auto map = test::mapOf(intReg("Mode", 0x10, 4) + intReg("Derived", 0x20, 4, "RO", "<pInvalidator>Mode</pInvalidator>") +
                               intReg("Unrelated", 0x30, 4, "RO"),
                           port);
    port.poke32be(0x20, 1);
    port.poke32be(0x30, 1);
    ASSERT_EQ(map.node("Derived")->asInteger()->value().value_or(0), 1);
    ASSERT_EQ(map.node("Unrelated")->asInteger()->value().value_or(0), 1);
    port.poke32be(0x20, 2);  // the device recomputes it when Mode changes
    port.poke32be(0x30, 2);
    ASSERT_TRUE(map.node("Mode")->asInteger()->setValue(5));
    EXPECT_EQ(map.node("Derived")->asInteger()->value().value_or(0), 2);
    EXPECT_EQ(map.node("Unrelated")->asInteger()->value().value_or(0), 1);
}

// A and B name each other as invalidators, and B is indexed by A, so the invalidation walk meets a
// cycle and must stop instead of looping. With Offset 0, B stays at 0x20 whatever A holds, so
// after A=5 it reads the new 2.
TEST(Caching, InvalidatorsNamingEachOtherEndTheirWalk) {
    MemoryPort port(0x100);
    auto map = test::mapOf(intReg("A", 0x10, 4, "RW", "<pInvalidator>B</pInvalidator>") +
                               intReg("B", 0x20, 4, "RW", "<pInvalidator>A</pInvalidator><pIndex Offset=\"0\">A</pIndex>"),
                           port);
    port.poke32be(0x20, 1);
    ASSERT_EQ(map.node("B")->asInteger()->value().value_or(0), 1);
    port.poke32be(0x20, 2);
    ASSERT_TRUE(map.node("A")->asInteger()->setValue(5));
    EXPECT_EQ(map.node("B")->asInteger()->value().value_or(0), 2);
}

// GainReg's address is 0x100 + SelInt * 0x10. Red (0) reads 0x100 = 11 and Blue (1) reads 0x110 =
// 22; the write of 33 then lands at 0x110 and leaves 0x100 alone.
TEST(Selectors, IndexedRegisterFollowsTheSelector) {
    MemoryPort port(0x200);
    auto map = test::mapOf(
        "<Enumeration Name=\"GainSelector\"><pSelected>Gain</pSelected><EnumEntry Name=\"Red\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"Blue\"><Value>1</Value></EnumEntry><pValue>SelInt</pValue></Enumeration>"
        "<Integer Name=\"SelInt\"><Value>0</Value></Integer>"
        "<Integer Name=\"Gain\"><pValue>GainReg</pValue></Integer>" +
            intReg("GainReg", 0x100, 4, "RW", "<pIndex Offset=\"0x10\">SelInt</pIndex>"),
        port);
    port.poke32be(0x100, 11);
    port.poke32be(0x110, 22);
    int fired = 0;
    map.registerCallback(*map.node("Gain"), [&](INode &) { ++fired; });
    EXPECT_EQ(map.node("Gain")->asInteger()->value().value_or(0), 11);
    ASSERT_TRUE(map.node("GainSelector")->asEnumeration()->setSymbolic("Blue"));
    EXPECT_GE(fired, 1);  // the selected feature changed with its selector
    EXPECT_EQ(map.node("Gain")->asInteger()->value().value_or(0), 22);
    ASSERT_TRUE(map.node("Gain")->asInteger()->setValue(33));
    EXPECT_EQ(port.peek32be(0x110), 33u);
    EXPECT_EQ(port.peek32be(0x100), 11u);
}

// Width fires its own callback and Payload's, since the formula reads Width; Height depends on
// nothing written and stays silent.
TEST(Callbacks, FireForTheNodeAndItsDependentsOutsideTheLock) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Integer Name=\"Width\"><pValue>WR</pValue></Integer>"
                           "<IntSwissKnife Name=\"Payload\"><pVariable Name=\"W\">Width</pVariable><Formula>W*2</Formula></IntSwissKnife>"
                           "<Integer Name=\"Height\"><pValue>HR</pValue></Integer>" +
                               intReg("WR", 0x10, 4) + intReg("HR", 0x20, 4),
                           port);
    std::vector<std::string> seen;
    int64_t payloadInCallback = -1;
    auto hw = map.registerCallback(*map.node("Width"), [&](INode &n) { seen.push_back(n.name()); });
    map.registerCallback(*map.node("Payload"), [&](INode &n) {
        seen.push_back(n.name());
        // The lock is not held: reading the map from a callback, even from another thread, works.
        std::thread t([&] { payloadInCallback = map.node("Payload")->asInteger()->value().value_or(-2); });
        t.join();
    });
    map.registerCallback(*map.node("Height"), [&](INode &n) { seen.push_back(n.name()); });
    ASSERT_TRUE(map.node("Width")->asInteger()->setValue(10));
    // Sorted because the order in which the two callbacks fire is not fixed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Payload", "Width"}));
    EXPECT_EQ(payloadInCallback, 20);
    EXPECT_TRUE(map.deregisterCallback(hw));
    // A handle deregisters once; the second attempt returns false.
    EXPECT_FALSE(map.deregisterCallback(hw));
    seen.clear();
    ASSERT_TRUE(map.node("Width")->asInteger()->setValue(11));
    EXPECT_EQ(seen, (std::vector<std::string>{"Payload"}));
}

// TR is polled every 100 ms; Temp reads TR, so a refresh of TR tells Temp's callback.
TEST(Polling, PolledNodesRefreshAndTellTheirCallbacks) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Integer Name=\"Temp\"><pValue>TR</pValue></Integer>" +
                               intReg("TR", 0x10, 4, "RO", "<PollingTime>100</PollingTime>") + intReg("Still", 0x20, 4, "RO"),
                           port);
    port.poke32be(0x10, 30);
    ASSERT_EQ(map.node("Temp")->asInteger()->value().value_or(0), 30);
    int fired = 0;
    map.registerCallback(*map.node("Temp"), [&](INode &) { ++fired; });
    port.poke32be(0x10, 31);
    // Polls add up elapsed time: 60 ms is short of 100, so nothing is reread; another 50 ms makes
    // 110 and the new 31 is read and reported once.
    map.poll(60);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(map.node("Temp")->asInteger()->value().value_or(0), 30);
    map.poll(50);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(map.node("Temp")->asInteger()->value().value_or(0), 31);
    // A negative elapsed time counts as none and neither refreshes nor fires.
    map.poll(-1);  // no time passed
    EXPECT_EQ(fired, 1);
}

// Busy holds 1 (true), so even 500 ms of polling does nothing; once it is 0, 100 ms reaches the
// polling time and fires once.
TEST(Polling, BlockedWhileItsBlockerReadsTrue) {
    MemoryPort port(0x100);
    auto map = test::mapOf(intReg("TR", 0x10, 4, "RO", "<PollingTime>100</PollingTime><pBlockPolling>Busy</pBlockPolling>") +
                               "<Integer Name=\"Busy\"><Value>1</Value></Integer>",
                           port);
    int fired = 0;
    map.registerCallback(*map.node("TR"), [&](INode &) { ++fired; });
    map.poll(500);
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(map.node("Busy")->asInteger()->setValue(0));
    map.poll(100);
    EXPECT_EQ(fired, 1);
}

// A device that keeps one register at a fixed value whatever is written.
class StubbornPort final : public Port {
public:
    // Reads and all other writes go to plain memory; a write to 0x10 reports success but leaves
    // the memory unchanged.
    MemoryPort mem{0x100};
    Status read(uint64_t a, std::span<uint8_t> out) override { return mem.read(a, out); }
    Status write(uint64_t a, std::span<const uint8_t> in) override {
        if (a == 0x10) return {};
        return mem.write(a, in);
    }
};

TEST(VerifiedWrites, ReadBackMustMatch) {
    StubbornPort port;
    auto map = NodeMap::load(test::describe("<Integer Name=\"Width\"><pValue>WR</pValue></Integer>" + intReg("WR", 0x10, 4) +
                                            intReg("Other", 0x20, 4)));
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->connect(&port));
    auto st = map->node("Width")->asInteger()->setValue(640, true);
    // With verify on, the read-back gives 0, not 640, so the write fails as VerifyFailed and the
    // text names the register WR.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().as<Code>(), Code::VerifyFailed);
    EXPECT_NE(st.error().text.find("WR"), std::string::npos) << st.error().text;
    EXPECT_EQ(map->node("Width")->asInteger()->value().value_or(-1), 0);  // the cache holds what the device kept
    // Without verify there is no read-back, so the same write to the stubborn register succeeds.
    EXPECT_TRUE(map->node("Width")->asInteger()->setValue(640, false));
    EXPECT_TRUE(map->node("Other")->asInteger()->setValue(5, true));
}

TEST(PortFailures, KeepTheirTextAndCost) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Integer Name=\"Width\"><pValue>WR</pValue></Integer>" + intReg("WR", 0x10, 4) +
                               intReg("Outside", 0x1000, 4),
                           port);
    // 0x1000 lies beyond the port's 0x100 bytes, so the read fails as PortIo instead of returning
    // a value.
    auto r = map.node("Outside")->asInteger()->value();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().as<Code>(), Code::PortIo);
    // While the port fails, the error text carries the port's own message; once it recovers, the
    // same read succeeds again.
    port.setFailing(true);
    auto w = map.node("Width")->asInteger()->value();
    ASSERT_FALSE(w);
    EXPECT_NE(w.error().text.find("device lost"), std::string::npos);
    port.setFailing(false);
    EXPECT_TRUE(map.node("Width")->asInteger()->value());

    // Loaded but never connected: reads fail as NotConnected and touch no port.
    auto unconnected = NodeMap::load(test::describe(intReg("R", 0, 4)));
    ASSERT_TRUE(unconnected);
    auto u = unconnected->node("R")->asInteger()->value();
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().as<Code>(), Code::NotConnected);
}

TEST(EventsAndChunks, DataFeedsTheirPortNodes) {
    MemoryPort port(0x100);
    auto map = test::mapOf(
        "<Port Name=\"EventTraceEndPort\"><EventID>9001</EventID></Port>"
        "<IntReg Name=\"EventTraceEndTimestamp\"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>"
        "<pPort>EventTraceEndPort</pPort><Endianess>BigEndian</Endianess></IntReg>"
        "<Integer Name=\"EventTraceEnd\"><pValue>EventTraceEndId</pValue></Integer>"
        "<IntReg Name=\"EventTraceEndId\"><Address>8</Address><Length>2</Length><AccessMode>RO</AccessMode>"
        "<pPort>EventTraceEndPort</pPort><Endianess>BigEndian</Endianess></IntReg>"
        "<Port Name=\"ChunkPort\"><ChunkID>A5</ChunkID></Port>"
        "<IntReg Name=\"ChunkExposure\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>ChunkPort</pPort><Endianess>LittleEndian</Endianess></IntReg>",
        port);
    // An event port has no data until an event arrives, so its registers read as NA.
    EXPECT_EQ(map.node("EventTraceEndTimestamp")->accessMode(), AccessMode::NA);
    int fired = 0;
    map.registerCallback(*map.node("EventTraceEnd"), [&](INode &) { ++fired; });
    // Bytes 0 to 7 are the big-endian timestamp, 0x1234; bytes 8 and 9 are the big-endian ID,
    // 0x9001.
    const uint8_t event[] = {0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x90, 0x01};
    ASSERT_TRUE(map.deliverEvent(0x9001, event));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(map.node("EventTraceEndTimestamp")->asInteger()->value().value_or(0), 0x1234);
    EXPECT_EQ(map.node("EventTraceEnd")->asInteger()->value().value_or(0), 0x9001);
    const uint8_t next[] = {0, 0, 0, 0, 0, 0, 0x56, 0x78, 0x90, 0x01};
    ASSERT_TRUE(map.deliverEvent(0x9001, next));  // a new event replaces the cached values
    EXPECT_EQ(map.node("EventTraceEndTimestamp")->asInteger()->value().value_or(0), 0x5678);
    // No port declares event 0x1234, so it fails as NotFound.
    auto unknown = map.deliverEvent(0x1234, event);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().as<Code>(), Code::NotFound);

    // ChunkExposure is little-endian: 0x10, 0x27, 0, 0 gives 0x2710 = 10000.
    const uint8_t chunk[] = {0x10, 0x27, 0, 0};
    ASSERT_TRUE(map.attachChunk(0xA5, chunk));
    EXPECT_EQ(map.node("ChunkExposure")->asInteger()->value().value_or(0), 10000);
    // One byte cannot hold the 4-byte register, so the read fails once this data replaces the
    // chunk.
    const uint8_t tooShort[] = {1};
    ASSERT_TRUE(map.attachPortData("ChunkPort", tooShort));
    EXPECT_FALSE(map.node("ChunkExposure")->asInteger()->value());
}

// Two threads write and two read past the cache, 500 times each; any failed call sets bad.
TEST(Threads, ConcurrentReadersAndWritersAreSerialised) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Integer Name=\"A\"><pValue>AR</pValue></Integer>" + intReg("AR", 0x10, 4), port);
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t % 2) {
                    if (!map.node("A")->asInteger()->setValue(i)) bad = true;
                } else if (!map.node("A")->asInteger()->value(false, true)) {
                    bad = true;
                }
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace nodemap
