// Every node kind read and written through a memory port, one small description per case.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "fixture.h"

namespace nodemap {
namespace {

using Bytes = std::vector<uint8_t>;
// One run of bytes at an address. It is used both to seed the memory port before loading and to
// state what memory must hold after the write.
struct Poke {
    uint64_t address;
    Bytes bytes;
};

// One table row: the XML, the node to test, the seeded memory, and the text expected before any
// write. It also holds the optional write, with its expected error, bytes and read-back. A row
// without write ends after the first read.
struct KindCase {
    const char *what;
    std::string xml;
    const char *node;
    std::vector<Poke> memory;
    std::string read;                       // toString() before any write
    std::optional<std::string> write;       // fromString() text
    // Left empty, the write must succeed.
    std::optional<Code> writeError;         // expected failure of the write
    // Only these ranges are compared. For refused writes they repeat the seeded bytes to show
    // nothing changed.
    std::vector<Poke> after;                // memory after the write
    std::optional<std::string> readAfter;   // toString() after the write
};

// Packs v into four bytes, most significant first, to match BigEndian registers; 640 = 0x280
// becomes {0x00, 0x00, 0x02, 0x80}.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// bit_cast copies the IEEE-754 bit pattern unchanged, so the expected bytes match a big-endian
// single register byte for byte; 1.5f has bits 0x3FC00000 and becomes {0x3F, 0xC0, 0x00, 0x00}.
Bytes floatBe(float f) { return be32(std::bit_cast<uint32_t>(f)); }
// Lays out a double least significant byte first, for LittleEndian eight-byte FloatRegs: byte i
// takes bits 8*i to 8*i+7 of the pattern.
Bytes doubleLe(double d) {
    uint64_t u = std::bit_cast<uint64_t>(d);
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
    return b;
}
// Returns exactly n bytes, zero-filled, with s copied in and cut off at n; "Hello" in 8 leaves
// three trailing zeros, while "abcd" in 4 fills the register with no zero at all, and that row
// still expects to read "abcd".
Bytes text(const std::string &s, size_t n) {
    Bytes b(n, 0);
    std::memcpy(b.data(), s.data(), std::min(n, s.size()));
    return b;
}

// Two entries, Off = 0 and On = 1, spliced into several Enumeration bodies; a register holding 7
// matches neither, so that row reads "!InvalidValue".
const std::string kOnOff = "<EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
                           "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>";

// A Float chosen by the index Sel: a constant at 0, the FloatReg G at 1, a default otherwise.
std::string indexedFloat(int sel) {
    // Sel is an Integer with a constant Value, so each call fixes which branch F follows: 1
    // reaches G at 0x10 (readable and writable), 0 the constant 1.5 (writes refused as
    // NotWritable), and 7, which has no index entry, the ValueDefault 9.5.
    return "<Float Name=\"F\"><pIndex>Sel</pIndex><ValueIndexed Index=\"0\">1.5</ValueIndexed>"
           "<pValueIndexed Index=\"1\">G</pValueIndexed><ValueDefault>9.5</ValueDefault></Float>"
           "<Integer Name=\"Sel\"><Value>" + std::to_string(sel) + "</Value></Integer>"
           "<FloatReg Name=\"G\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
           "<pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>";
}

// Builds a new table on each call. The address rows trace as follows: pIndex with Offset 0x8 and
// Sel 2 gives 0x10 + 2*8 = 0x20. pIndex without an offset steps by the length 4, giving 0x18. That
// row puts a decoy at 0x12 to catch a step of one byte. pAddress 0x100 plus Address 0x10 gives
// 0x110. The inline IntSwissKnife adds 3*0x20 to 0x10, giving 0x70.
std::vector<KindCase> cases() {
    using test::intReg;
    // Shared by the three single-precision limit rows. 1e39 lies above the largest float. 1e-50
    // would become 0 as a float. -3.4028234663852886e38 is exactly the negated largest float, so
    // it is accepted and reads back in exponent form.
    const std::string floatReg4 =
        "<FloatReg Name=\"F\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>";
    // Worked values for the integer rows. Little-endian signed {0xFE, 0xFF} is 0xFFFE = -2, and
    // -300 = 0xFED4 is stored as {0xD4, 0xFE}. For the big-endian MaskedIntReg, LSB 15 and MSB 8
    // select the second byte, so 0x34 reads as 52 and writing 255 changes only that byte. The
    // signed 4..7 field of 0xF3 is 0xF = -1, and 8 exceeds its maximum of 7. The StructReg entry
    // High, 15..0, reads the second byte, which holds 2.
    return {
        {"IntReg big-endian unsigned", intReg("R", 0x10, 4), "R", {{0x10, be32(640)}}, "640", "1024", {},
         {{0x10, be32(1024)}}, "1024"},
        {"IntReg little-endian signed",
         "<IntReg Name=\"R\"><Address>0x10</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
         "<Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>",
         "R", {{0x10, {0xFE, 0xFF}}}, "-2", "-300", {}, {{0x10, {0xD4, 0xFE}}}, "-300"},
        {"IntReg value beyond its bytes", intReg("R", 0x10, 1), "R", {{0x10, {7}}}, "7", "256", Code::OutOfRange,
         {{0x10, {7}}}, "7"},
        {"IntReg read-only refuses writes", intReg("R", 0x10, 4, "RO"), "R", {{0x10, be32(5)}}, "5", "6",
         Code::NotWritable, {{0x10, be32(5)}}, "5"},
        {"IntKey reads like IntReg",
         "<IntKey Name=\"K\"><Address>0x20</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>"
         "<Endianess>BigEndian</Endianess></IntKey>",
         "K", {{0x20, be32(0xABCD)}}, "43981", std::nullopt, {}, {}, std::nullopt},
        {"MaskedIntReg big-endian bits 16..23 keeps the others",
         "<MaskedIntReg Name=\"M\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><LSB>15</LSB><MSB>8</MSB><Endianess>BigEndian</Endianess></MaskedIntReg>",
         "M", {{0x10, {0x12, 0x34, 0x56, 0x78}}}, "52", "255", {}, {{0x10, {0x12, 0xFF, 0x56, 0x78}}}, "255"},
        {"MaskedIntReg little-endian single bit",
         "<MaskedIntReg Name=\"M\"><Address>0x10</Address><Length>1</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Bit>3</Bit></MaskedIntReg>",
         "M", {{0x10, {0x0F}}}, "1", "0", {}, {{0x10, {0x07}}}, "0"},
        {"MaskedIntReg signed field",
         "<MaskedIntReg Name=\"M\"><Address>0x10</Address><Length>1</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><LSB>4</LSB><MSB>7</MSB><Sign>Signed</Sign></MaskedIntReg>",
         "M", {{0x10, {0xF3}}}, "-1", "8", Code::OutOfRange, {{0x10, {0xF3}}}, "-1"},
        {"StructReg entry shares the register",
         "<StructReg Comment=\"S\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Endianess>BigEndian</Endianess>"
         "<StructEntry Name=\"Low\"><LSB>31</LSB><MSB>16</MSB></StructEntry>"
         "<StructEntry Name=\"High\"><LSB>15</LSB><MSB>0</MSB></StructEntry></StructReg>",
         "High", {{0x10, {0x00, 0x02, 0x00, 0x01}}}, "2", "7", {}, {{0x10, {0x00, 0x07, 0x00, 0x01}}}, "7"},
        {"FloatReg big-endian single",
         "<FloatReg Name=\"F\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>",
         "F", {{0x10, floatBe(1.5f)}}, "1.5", "2.25", {}, {{0x10, floatBe(2.25f)}}, "2.25"},
        {"FloatReg single refuses a value beyond its range", floatReg4, "F", {{0x10, floatBe(1.5f)}}, "1.5", "1e39",
         Code::OutOfRange, {{0x10, floatBe(1.5f)}}, "1.5"},
        {"FloatReg single refuses a value that would read back 0", floatReg4, "F", {{0x10, floatBe(1.5f)}}, "1.5",
         "1e-50", Code::OutOfRange, {{0x10, floatBe(1.5f)}}, "1.5"},
        {"FloatReg single takes its largest value", floatReg4, "F", {{0x10, floatBe(1.5f)}}, "1.5",
         "-3.4028234663852886e38", {}, {{0x10, floatBe(-3.4028234663852886e38f)}}, "-3.4028234663852886e+38"},
        {"FloatReg little-endian double",
         "<FloatReg Name=\"F\"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>",
         "F", {{0x10, doubleLe(0.1)}}, "0.1", "-1e-3", {}, {{0x10, doubleLe(-0.001)}}, "-0.001"},
        {"StringReg pads with zeros",
         "<StringReg Name=\"S\"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort></StringReg>",
         "S", {{0x10, text("Hello", 8)}}, "Hello", "Hi", {}, {{0x10, text("Hi", 8)}}, "Hi"},
        {"StringReg refuses a text longer than the register",
         "<StringReg Name=\"S\"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort></StringReg>",
         "S", {{0x10, text("abcd", 4)}}, "abcd", "abcde", Code::OutOfRange, {{0x10, text("abcd", 4)}}, "abcd"},
        {"TextDesc reads like StringReg",
         "<TextDesc Name=\"T\"><Address>0x10</Address><Length>8</Length><AccessMode>RO</AccessMode>"
         "<pPort>Device</pPort></TextDesc>",
         "T", {{0x10, text("cam", 8)}}, "cam", std::nullopt, {}, {}, std::nullopt},
        {"Integer with Value, Min, Max and Inc",
         "<Integer Name=\"I\"><Value>5</Value><Min>1</Min><Max>9</Max><Inc>2</Inc></Integer>", "I", {}, "5", "7", {},
         {}, "7"},
        {"Integer increment is checked", "<Integer Name=\"I\"><Value>5</Value><Min>1</Min><Max>9</Max><Inc>2</Inc></Integer>",
         "I", {}, "5", "8", Code::WrongIncrement, {}, "5"},
        {"Integer with a set of valid values",
         "<Integer Name=\"I\"><Value>1</Value><Min>1</Min><Max>8</Max><IncMode>ListIncrement</IncMode>"
         "<ValidValueSet>1;2;4;8</ValidValueSet></Integer>",
         "I", {}, "1", "3", Code::WrongIncrement, {}, "1"},
        {"Integer with a set of valid values takes one of them",
         "<Integer Name=\"I\"><Value>1</Value><Min>1</Min><Max>8</Max><IncMode>ListIncrement</IncMode>"
         "<ValidValueSet>1;2;4;8</ValidValueSet></Integer>",
         "I", {}, "1", "4", {}, {}, "4"},
        {"Integer maximum from another node",
         "<Integer Name=\"I\"><pValue>R</pValue><Min>0</Min><pMax>Limit</pMax></Integer>"
         "<Integer Name=\"Limit\"><Value>100</Value></Integer>" + intReg("R", 0x10, 4),
         "I", {{0x10, be32(10)}}, "10", "101", Code::OutOfRange, {{0x10, be32(10)}}, "10"},
        {"Integer chosen by pIndex",
         "<Integer Name=\"I\"><pIndex>Sel</pIndex><ValueIndexed Index=\"0\">10</ValueIndexed>"
         "<pValueIndexed Index=\"1\">R</pValueIndexed><ValueDefault>99</ValueDefault></Integer>"
         "<Integer Name=\"Sel\"><Value>1</Value></Integer>" + intReg("R", 0x10, 4),
         "I", {{0x10, be32(42)}}, "42", "43", {}, {{0x10, be32(43)}}, "43"},
        {"Float chosen by pIndex reads and writes the indexed node", indexedFloat(1), "F", {{0x10, floatBe(2.25f)}},
         "2.25", "3.5", {}, {{0x10, floatBe(3.5f)}}, "3.5"},
        {"Float chosen by pIndex gives the indexed constant, read-only", indexedFloat(0), "F", {}, "1.5", "2",
         Code::NotWritable, {}, "1.5"},
        {"Float chosen by pIndex falls back to the default", indexedFloat(7), "F", {}, "9.5", std::nullopt, {}, {},
         std::nullopt},
        {"Integer with pValueCopy writes both registers",
         "<Integer Name=\"I\"><pValue>R1</pValue><pValueCopy>R2</pValueCopy></Integer>" + intReg("R1", 0x10, 4) +
             intReg("R2", 0x20, 4),
         "I", {{0x10, be32(1)}, {0x20, be32(1)}}, "1", "9", {}, {{0x10, be32(9)}, {0x20, be32(9)}}, "9"},
        {"ConfRom without an address loads as not implemented",
         "<ConfRom Name=\"C\"><Unit>s</Unit><Key>0x0C</Key></ConfRom>", "C", {}, "!NotImplemented", std::nullopt, {},
         {}, std::nullopt},
        {"HexNumber representation reads as hexadecimal",
         "<Integer Name=\"I\"><Value>4660</Value><Representation>HexNumber</Representation></Integer>", "I", {},
         "0x1234", "0x10", {}, {}, "0x10"},
        {"Float with Value and limits", "<Float Name=\"F\"><Value>1.25</Value><Min>0</Min><Max>2</Max></Float>", "F",
         {}, "1.25", "2.5", Code::OutOfRange, {}, "1.25"},
        {"Boolean over OnValue and OffValue",
         "<Boolean Name=\"B\"><pValue>R</pValue><OnValue>321</OnValue><OffValue>123</OffValue></Boolean>" +
             intReg("R", 0x10, 4),
         "B", {{0x10, be32(321)}}, "true", "false", {}, {{0x10, be32(123)}}, "false"},
        {"Boolean whose register holds neither value",
         "<Boolean Name=\"B\"><pValue>R</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>" +
             intReg("R", 0x10, 4),
         "B", {{0x10, be32(5)}}, "!InvalidValue", "true", {}, {{0x10, be32(1)}}, "true"},
        {"Enumeration over a register",
         "<Enumeration Name=\"E\">" + kOnOff + "<pValue>R</pValue></Enumeration>" + intReg("R", 0x10, 4), "E",
         {{0x10, be32(1)}}, "On", "Off", {}, {{0x10, be32(0)}}, "Off"},
        {"Enumeration refuses an unknown entry",
         "<Enumeration Name=\"E\">" + kOnOff + "<pValue>R</pValue></Enumeration>" + intReg("R", 0x10, 4), "E",
         {{0x10, be32(1)}}, "On", "Maybe", Code::InvalidValue, {{0x10, be32(1)}}, "On"},
        {"Enumeration refuses an entry that is not available",
         "<Enumeration Name=\"E\"><EnumEntry Name=\"Off\"><Value>0</Value><pIsAvailable>No</pIsAvailable></EnumEntry>"
         "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry><pValue>R</pValue></Enumeration>"
         "<Integer Name=\"No\"><Value>0</Value></Integer>" + intReg("R", 0x10, 4),
         "E", {{0x10, be32(1)}}, "On", "Off", Code::NotAvailable, {{0x10, be32(1)}}, "On"},
        {"Enumeration value that matches no entry", "<Enumeration Name=\"E\">" + kOnOff + "<pValue>R</pValue></Enumeration>" +
             intReg("R", 0x10, 4),
         "E", {{0x10, be32(7)}}, "!InvalidValue", std::nullopt, {}, {}, std::nullopt},
        {"String with Value", "<String Name=\"S\"><Value>abc</Value></String>", "S", {}, "abc", "xyz", {}, {}, "xyz"},
        {"Converter through its formulas",
         "<Converter Name=\"C\"><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom><pValue>R</pValue></Converter>" +
             intReg("R", 0x10, 4),
         "C", {{0x10, be32(5)}}, "2.5", "10", {}, {{0x10, be32(20)}}, "10"},
        {"IntConverter with a variable",
         "<IntConverter Name=\"C\"><pVariable Name=\"K\">K</pVariable><FormulaTo>FROM-K</FormulaTo>"
         "<FormulaFrom>TO+K</FormulaFrom><pValue>R</pValue></IntConverter>"
         "<Integer Name=\"K\"><Value>100</Value></Integer>" + intReg("R", 0x10, 4),
         "C", {{0x10, be32(5)}}, "105", "150", {}, {{0x10, be32(50)}}, "150"},
        {"IntSwissKnife is read-only",
         "<IntSwissKnife Name=\"P\"><pVariable Name=\"W\">R</pVariable><Formula>W*3</Formula></IntSwissKnife>" +
             intReg("R", 0x10, 4),
         "P", {{0x10, be32(7)}}, "21", "1", Code::NotWritable, {}, "21"},
        {"Register address from pIndex and Offset",
         intReg("R", 0x10, 4, "RW", "<pIndex Offset=\"0x8\">Sel</pIndex>") + "<Integer Name=\"Sel\"><Value>2</Value></Integer>",
         "R", {{0x10, be32(1)}, {0x20, be32(2)}}, "2", "9", {}, {{0x20, be32(9)}, {0x10, be32(1)}}, "9"},
        {"Register address from pIndex without an offset steps by the length",
         intReg("R", 0x10, 4, "RW", "<pIndex>Sel</pIndex>") + "<Integer Name=\"Sel\"><Value>2</Value></Integer>",
         "R", {{0x12, be32(0x01020304)}, {0x18, be32(5)}}, "5", "6", {}, {{0x18, be32(6)}}, "6"},
        {"Register address from pAddress", intReg("R", 0x10, 4, "RW", "<pAddress>Base</pAddress>") +
             "<Integer Name=\"Base\"><Value>0x100</Value></Integer>",
         "R", {{0x110, be32(77)}}, "77", std::nullopt, {}, {}, std::nullopt},
        {"Register address computed in place, vendor extension ignored",
         "<IntReg Name=\"R\"><Extension><Vendor><Anything/></Vendor></Extension><Address>0x10</Address>"
         "<IntSwissKnife><pVariable Name=\"S\">Sel</pVariable><Formula>S*0x20</Formula></IntSwissKnife>"
         "<Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>"
         "<Integer Name=\"Sel\"><Value>3</Value></Integer>",
         "R", {{0x70, be32(5)}}, "5", std::nullopt, {}, {}, std::nullopt},
        {"Port with swapped endianness",
         "<IntReg Name=\"R\"><Address>0</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Swapped</pPort>"
         "<Endianess>LittleEndian</Endianess></IntReg><Port Name=\"Swapped\"><SwapEndianess>Yes</SwapEndianess></Port>",
         "R", {{0, {0x01, 0x02}}}, "258", std::nullopt, {}, {}, std::nullopt},
        {"pIsImplemented false", intReg("R", 0x10, 4, "RW", "<pIsImplemented>Zero</pIsImplemented>") +
             "<Integer Name=\"Zero\"><Value>0</Value></Integer>",
         "R", {{0x10, be32(1)}}, "!NotImplemented", "2", Code::NotImplemented, {{0x10, be32(1)}}, std::nullopt},
        {"pIsLocked makes a writable node read-only",
         "<Integer Name=\"I\"><pValue>R</pValue><pIsLocked>Locked</pIsLocked></Integer>"
         "<Integer Name=\"Locked\"><Value>1</Value></Integer>" + intReg("R", 0x10, 4),
         "I", {{0x10, be32(3)}}, "3", "4", Code::NotWritable, {{0x10, be32(3)}}, "3"},
        {"ImposedAccessMode narrows the register",
         intReg("R", 0x10, 4, "RW", "<ImposedAccessMode>RO</ImposedAccessMode>"), "R", {{0x10, be32(3)}}, "3", "4",
         Code::NotWritable, {}, "3"},
        {"Nodes inside Group elements",
         "<Group Comment=\"outer\"><Group Comment=\"inner\">" + intReg("R", 0x10, 4) + "</Group></Group>", "R",
         {{0x10, be32(12)}}, "12", std::nullopt, {}, {}, std::nullopt},
    };
}

// Turns a failed read into "!" followed by the code name. This lets each row state successes and
// failures alike as one string, such as "!NotImplemented".
std::string readText(INode &n) {
    auto r = n.toString(false, true);
    if (!r) return std::string("!") + codeName(r.error().as<Code>());
    return *r;
}

// Each row gets its own port and map, so no row sees memory or cached values left by another.
TEST(NodeKinds, ReadAndWriteThroughMemoryPort) {
    for (const auto &c : cases()) {
        SCOPED_TRACE(c.what);
        MemoryPort port(0x1000);
        // Seeding happens before the map is loaded and connected, so the very first read already
        // sees these bytes.
        for (const auto &p : c.memory) port.poke(p.address, p.bytes);
        auto map = NodeMap::load(test::describe(c.xml));
        // On a load failure the error text is printed, which shows what in the row's XML was
        // rejected.
        ASSERT_TRUE(map) << map.error().text;
        // Rows naming pPort Device read the seeded bytes through this unnamed connection.
        ASSERT_TRUE(map->connect(&port));
        // Only the swapped-endianness row declares a Port named Swapped. It is connected to the
        // same memory, so both ports see one buffer. Its LittleEndian {0x01, 0x02} with the swap
        // reads as 0x0102 = 258, not 0x0201 = 513.
        if (map->node("Swapped")) {
            ASSERT_TRUE(map->connect(&port, "Swapped"));
        }
        INode *n = map->node(c.node);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(readText(*n), c.read);
        // Rows with no write stop here; their after and readAfter fields are ignored.
        if (!c.write) continue;
        Status st = n->fromString(*c.write);
        // A refused write must carry the expected code and some message. The after bytes then
        // confirm the device memory was left as seeded.
        if (c.writeError) {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().as<Code>(), *c.writeError) << st.error().text;
            // The text names the node the failure is about.
            EXPECT_FALSE(st.error().text.empty());
        } else {
            ASSERT_TRUE(st) << st.error().text;
        }
        // For example, the Converter row writes 10 and expects 20 at 0x10, since FormulaTo FROM*2
        // maps the node value to the register. Its first read gave 2.5, because FormulaFrom TO/2
        // was applied to 5. The address is printed in decimal.
        for (const auto &p : c.after) EXPECT_EQ(port.peek(p.address, p.bytes.size()), p.bytes) << "at " << p.address;
        // The pIsImplemented row has no readAfter, since the node still reads as not implemented.
        if (c.readAfter) {
            EXPECT_EQ(readText(*n), *c.readAfter);
        }
    }
}

// execute writes CommandValue 3 to R. isDone then reads R back and reports not done while the
// register still holds that value. Clearing it stands in for the device finishing.
TEST(NodeKinds, CommandWritesItsValueAndReportsDone) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Command Name=\"Go\"><pValue>R</pValue><CommandValue>3</CommandValue><PollingTime>10</PollingTime></Command>" +
                               test::intReg("R", 0x10, 4),
                           port);
    ICommand *go = map.node("Go")->asCommand();
    ASSERT_NE(go, nullptr);
    ASSERT_TRUE(go->execute());
    EXPECT_EQ(port.peek32be(0x10), 3u);
    auto done = go->isDone();
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);  // the device still shows the command value
    // Changing the register behind the map must be seen by the next isDone, so the done state is
    // read from the device each time.
    port.poke32be(0x10, 0);
    done = go->isDone();
    ASSERT_TRUE(done);
    EXPECT_TRUE(*done);
    EXPECT_EQ(map.node("Go")->pollingTime(), 10);
}

// With a write-only register, the command cannot read back its value, and isDone reports true
// straight after execute. Reading R itself fails as NotReadable, with a message prefixed by the
// node name and a colon.
TEST(NodeKinds, WriteOnlyCommandRegisterCountsAsDone) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Command Name=\"Go\"><pValue>R</pValue><CommandValue>1</CommandValue></Command>" +
                               test::intReg("R", 0x10, 4, "WO"),
                           port);
    INode *go = map.node("Go");
    EXPECT_EQ(go->accessMode(), AccessMode::WO);
    ASSERT_TRUE(go->asCommand()->execute());
    auto done = go->asCommand()->isDone();
    ASSERT_TRUE(done);
    EXPECT_TRUE(*done);
    auto r = map.node("R")->asInteger()->value();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().as<Code>(), Code::NotReadable);
    EXPECT_NE(r.error().text.find("R:"), std::string::npos);
}

// Without Min or Max elements, a FloatReg's bounds are plus and minus the largest finite value of
// its width: float for 4 bytes, double for 8. value_or(0) turns a missing bound into a failed
// comparison.
TEST(NodeKinds, FloatRegLimitsFollowItsWidth) {
    const struct {
        int length;
        double max;
    } kWidths[] = {{4, double(std::numeric_limits<float>::max())}, {8, std::numeric_limits<double>::max()}};
    for (const auto &w : kWidths) {
        SCOPED_TRACE(w.length);
        MemoryPort port(0x100);
        auto map = test::mapOf("<FloatReg Name=\"F\"><Address>0x10</Address><Length>" + std::to_string(w.length) +
                                   "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>",
                               port);
        IFloat *f = map.node("F")->asFloat();
        EXPECT_EQ(f->min().value_or(0), -w.max);
        EXPECT_EQ(f->max().value_or(0), w.max);
    }
}

// Register exposes raw bytes. A shorter buffer overwrites only the leading bytes, and one longer
// than Length is refused before anything is written.
TEST(NodeKinds, RegisterBytesAndPartialWrites) {
    MemoryPort port(0x1000);
    auto map = test::mapOf(
        "<Register Name=\"Calib\"><Address>0x100</Address><Length>16</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort></Register>",
        port);
    IRegister *reg = map.node("Calib")->asRegister();
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->length().value_or(0), 16);
    EXPECT_EQ(reg->address().value_or(0), 0x100);
    std::vector<uint8_t> all(16);
    // Fills the bytes with 1 to 16, so each byte is distinct and a shifted or partial write is
    // visible.
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i + 1);
    ASSERT_TRUE(reg->set(all));
    EXPECT_EQ(port.peek(0x100, 16), all);
    const uint8_t head[] = {0xAA, 0xBB};
    // Two bytes replace offsets 0 and 1. Offset 2 still holds 3 from the earlier write, since i +
    // 1 at i = 2 is 3.
    ASSERT_TRUE(reg->set(head));
    auto now = port.peek(0x100, 16);
    EXPECT_EQ(now[0], 0xAA);
    EXPECT_EQ(now[2], 3);  // the rest of the register is kept
    // 17 bytes exceed the 16-byte Length by one, giving OutOfRange.
    std::vector<uint8_t> big(17);
    auto st = reg->set(big);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().as<Code>(), Code::OutOfRange);
}

// pLength resolves to 0x7FFFFFFF. The get must fail as TooLarge instead of using that length with
// the 16-byte buffer, and its message names R.
TEST(NodeKinds, RegisterLengthIsBoundedWhenItComesFromANode) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Register Name=\"R\"><Address>0</Address><pLength>L</pLength><AccessMode>RO</AccessMode>"
                           "<pPort>Device</pPort></Register><Integer Name=\"L\"><Value>0x7FFFFFFF</Value></Integer>",
                           port);
    std::vector<uint8_t> buf(16);
    auto st = map.node("R")->asRegister()->get(buf);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().as<Code>(), Code::TooLarge);
    EXPECT_NE(st.error().text.find("R:"), std::string::npos);
}

// Entries keep their order in the XML, so index 1 is On. Enumeration Other uses a constant Value
// instead of a register.
TEST(NodeKinds, EnumerationEntriesAndNames) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<Enumeration Name=\"Mode\">" + kOnOff + "<pValue>R</pValue></Enumeration>"
                           "<Enumeration Name=\"Other\">" + kOnOff + "<Value>0</Value></Enumeration>" +
                               test::intReg("R", 0x10, 4),
                           port);
    IEnumeration *e = map.node("Mode")->asEnumeration();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->entries().size(), 2u);
    EXPECT_EQ(e->entries()[1]->symbolic(), "On");
    EXPECT_EQ(e->entryByName("On")->value(), 1);
    // Entries of the same name in two enumerations are two nodes.
    EXPECT_NE(map.node("EnumEntry_Mode_Off"), nullptr);
    EXPECT_NE(map.node("EnumEntry_Other_Off"), nullptr);
    // setSymbolic writes On's value 1 through R, and both symbolic() and currentEntry() then read
    // it back.
    ASSERT_TRUE(e->setSymbolic("On"));
    EXPECT_EQ(e->symbolic().value_or(""), "On");
    EXPECT_EQ(e->currentEntry().value()->value(), 1);
}

TEST(NodeKinds, CategoriesPropertiesAndTexts) {
    MemoryPort port(0x100);
    auto map = test::mapOf(
        "<Category Name=\"Root\"><pFeature>Control</pFeature></Category>"
        "<Category Name=\"Control\"><DisplayName>Camera control</DisplayName><pFeature>Gain</pFeature>"
        "<pFeature>Sel</pFeature></Category>"
        "<Integer Name=\"Gain\"><ToolTip>Amplification</ToolTip><Description>Analog gain</Description>"
        "<Visibility>Expert</Visibility><pValue>GainReg</pValue><Unit>dB</Unit></Integer>"
        "<Enumeration Name=\"Sel\"><pSelected>Gain</pSelected>" + kOnOff + "<Value>0</Value></Enumeration>" +
            test::intReg("GainReg", 0x10, 4, "RW", "<PollingTime>250</PollingTime>") +
            "<Port Name=\"EventPort\"><EventID>9001</EventID></Port>",
        port);
    ICategory *root = map.node("Root")->asCategory();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->features().size(), 1u);
    // features() returns the nodes named by pFeature, in order; Root has only Control.
    INode *control = root->features()[0];
    EXPECT_EQ(control->displayName(), "Camera control");
    EXPECT_EQ(control->principalInterface(), InterfaceType::ICategory);
    ASSERT_EQ(control->asCategory()->features().size(), 2u);
    INode *gain = map.node("Gain");
    // With no DisplayName element, the display name falls back to the node's Name.
    EXPECT_EQ(gain->displayName(), "Gain");
    EXPECT_EQ(gain->toolTip(), "Amplification");
    EXPECT_EQ(gain->description(), "Analog gain");
    EXPECT_EQ(gain->visibility(), Visibility::Expert);
    EXPECT_EQ(gain->asInteger()->unit(), "dB");
    EXPECT_TRUE(gain->isFeature());
    // Gain is listed by a Category's pFeature and GainReg is not, and the test expects the flag to
    // differ.
    EXPECT_FALSE(map.node("GainReg")->isFeature());
    EXPECT_EQ(gain->property("pValue").value_or(""), "GainReg");
    // property() returns only elements of the node itself. PollingTime belongs to GainReg, so Gain
    // has none.
    EXPECT_FALSE(gain->property("PollingTime"));
    EXPECT_EQ(map.node("GainReg")->property("PollingTime").value_or(""), "250");
    EXPECT_EQ(map.node("GainReg")->pollingTime(), 250);
    EXPECT_EQ(map.node("EventPort")->property("EventID").value_or(""), "9001");
    // property() keeps the raw text "9001", while eventId() takes it as hexadecimal, so 0x9001 is
    // expected.
    EXPECT_EQ(map.node("EventPort")->eventId().value_or(0), 0x9001u);
    auto names = gain->propertyNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "ToolTip"), names.end());
    // pSelected makes Sel a selector of Gain. selectingFeatures on Gain gives the reverse link
    // back to Sel.
    EXPECT_TRUE(map.node("Sel")->isSelector());
    ASSERT_EQ(map.node("Sel")->selectedFeatures().size(), 1u);
    EXPECT_EQ(map.node("Sel")->selectedFeatures()[0], gain);
    ASSERT_EQ(gain->selectingFeatures().size(), 1u);
    // The XML here names no model, so "Fixture" comes from the fixture helper that wraps the nodes
    // into a full description.
    EXPECT_EQ(map.info().modelName, "Fixture");
}

}  // namespace
}  // namespace nodemap
