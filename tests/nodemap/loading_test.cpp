// Loading description files: encodings, zip archives, device memory, schema versions, and hostile files.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "nodemap/device_description.h"
#include "zip_writer.h"

namespace nodemap {
namespace {

// One unsigned big-endian register, Width at 0x10, under a Root category; most tests here load
// this body in different forms.
const std::string kBody = test::intReg("Width", 0x10, 4) + "<Category Name=\"Root\"><pFeature>Width</pFeature></Category>";

// Widens each char to one UTF-16 code unit, so only ASCII input keeps its meaning; the byte-order
// mark, when asked for, is FE FF for big-endian and FF FE for little-endian.
std::vector<uint8_t> utf16(const std::string &ascii, bool bigEndian, bool bom) {
    std::vector<uint8_t> out;
    if (bom) {
        out.push_back(bigEndian ? 0xFE : 0xFF);
        out.push_back(bigEndian ? 0xFF : 0xFE);
    }
    for (char c : ascii) {
        out.push_back(bigEndian ? 0 : uint8_t(c));
        out.push_back(bigEndian ? uint8_t(c) : 0);
    }
    return out;
}

std::vector<std::string> names(const NodeMap &m) {
    std::vector<std::string> out;
    for (INode *n : m.nodes()) out.push_back(n->name());
    return out;
}

TEST(Loading, TextEncodings) {
    const std::string xml = test::describe(kBody);
    std::vector<uint8_t> bom8 = {0xEF, 0xBB, 0xBF};
    bom8.insert(bom8.end(), xml.begin(), xml.end());
    const std::vector<std::vector<uint8_t>> forms = {
        {xml.begin(), xml.end()}, bom8, utf16(xml, false, true), utf16(xml, true, true), utf16(xml, false, false)};
    // Forms in order: plain UTF-8, UTF-8 with its mark, UTF-16 little-endian with mark, big-endian
    // with mark, and little-endian without a mark, which the loader must recognise from the bytes
    // alone.
    for (size_t i = 0; i < forms.size(); ++i) {
        SCOPED_TRACE(i);
        auto m = NodeMap::load(std::span<const uint8_t>(forms[i]));
        ASSERT_TRUE(m) << m.error().text;
        EXPECT_NE(m->node("Width"), nullptr);
    }
    // Non-ASCII text survives the conversion from UTF-16.
    const std::string withUmlaut = test::describe("<Integer Name=\"I\"><ToolTip>Gr&#xFC;n</ToolTip><Value>1</Value></Integer>");
    auto m = NodeMap::load(std::span<const uint8_t>(utf16(withUmlaut, false, true)));
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->node("I")->toolTip(), "Gr\xC3\xBCn");
    std::vector<uint8_t> odd = utf16(xml, false, true);
    // One extra byte leaves an odd count, which no UTF-16 text can have, so loading must fail.
    odd.push_back('x');
    EXPECT_FALSE(NodeMap::load(std::span<const uint8_t>(odd)));
}

TEST(Loading, ZippedDescriptionLoadsTheSameNodes) {
    const std::string xml = test::describe(kBody);
    auto zipped = test::zipOf("camera.xml", xml);
    ASSERT_FALSE(zipped.empty());
    auto plain = NodeMap::load(xml);
    auto fromZip = NodeMap::loadZipped(zipped);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(fromZip) << fromZip.error().text;
    EXPECT_EQ(names(*plain), names(*fromZip));

    std::vector<uint8_t> broken = zipped;
    // Cutting the archive in half must fail as a Zip error, not as a later XML one.
    broken.resize(broken.size() / 2);
    auto bad = NodeMap::loadZipped(broken);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().as<Code>(), Code::Zip);
    const uint8_t notZip[] = {'<', 'x', '/', '>'};
    EXPECT_FALSE(NodeMap::loadZipped(notZip));
}

TEST(Loading, ZipThatInflatesBeyondTheLimitIsRefused) {
    // Zeros deflate a thousandfold: a small archive must not become an unbounded allocation.
    const std::string huge = test::describe("<!--" + std::string(70u << 20, ' ') + "-->");
    auto zipped = test::zipOf("bomb.xml", huge);
    // The archive must stay under 1 MiB while its content is over 70 MiB, so the refusal can only
    // come from the inflated size.
    ASSERT_LT(zipped.size(), 1u << 20);
    auto m = NodeMap::loadZipped(zipped);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().as<Code>(), Code::TooLarge);
}

TEST(Loading, SchemaVersionIsChecked) {
    // Schema 1.0 loads, 2.0 is refused naming the version, and a document whose root is not a
    // RegisterDescription is BadDescription.
    EXPECT_TRUE(NodeMap::load(test::describe(kBody, "1.0")));
    auto m = NodeMap::load(test::describe(kBody, "2.0"));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().as<Code>(), Code::UnsupportedSchema);
    EXPECT_NE(m.error().text.find("2.0"), std::string::npos) << m.error().text;
    auto notGenicam = NodeMap::load("<?xml version=\"1.0\"?><html><body/></html>");
    ASSERT_FALSE(notGenicam);
    EXPECT_EQ(notGenicam.error().as<Code>(), Code::BadDescription);
}

// One file the loader must refuse: code is the expected error kind and named is text the message
// must contain.
struct HostileCase {
    const char *what;
    std::string xml;  // whole file
    Code code;
    const char *named;  // text the error must contain
};

// depth opening Group tags followed by as many closing ones, so the file is well formed and only
// its depth is out of bounds.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<Group>";
    for (int i = 0; i < depth; ++i) s += "</Group>";
    return s;
}

TEST(Loading, HostileFilesGiveErrorsNamingTheNode) {
    const HostileCase cases[] = {
        {"not closed", "<RegisterDescription><Integer Name=\"A\">", Code::XmlSyntax, "line"},
        {"error line", "<RegisterDescription Comment=\"one\ntwo\">\n\n  <Integer Name=\"A\"><Value>1</Min>", Code::XmlSyntax,
         "line 4"},
        {"mismatched tags", test::describe("<Integer Name=\"A\"><Value>1</Min></Integer>"), Code::XmlSyntax, "Min"},
        {"unknown kind", test::describe("<Gadget Name=\"G\"/>"), Code::BadDescription, "G"},
        {"unknown reference", test::describe("<Integer Name=\"A\"><pValue>Nowhere</pValue></Integer>"),
         Code::UnknownReference, "Nowhere"},
        {"duplicate name", test::describe("<Integer Name=\"A\"><Value>1</Value></Integer><Integer Name=\"A\"><Value>2</Value></Integer>"),
         Code::BadDescription, "A"},
        {"node without name", test::describe("<Integer><Value>1</Value></Integer>"), Code::BadDescription, "Integer"},
        {"bad number", test::describe(test::intReg("R", 0, 4) + "<Integer Name=\"A\"><Value>zz</Value></Integer>"),
         Code::BadDescription, "A"},
        {"huge register", test::describe("<Register Name=\"Big\"><Address>0</Address><Length>0xFFFFFFFF</Length>"
                                         "<AccessMode>RO</AccessMode><pPort>Device</pPort></Register>"),
         Code::TooLarge, "Big"},
        {"register on a non-port", test::describe("<IntReg Name=\"R\"><Address>0</Address><Length>4</Length>"
                                                  "<pPort>Other</pPort></IntReg><Integer Name=\"Other\"><Value>0</Value></Integer>"),
         Code::BadDescription, "R"},
        {"deep nesting", test::describe(nested(5000)), Code::TooLarge, "nested"},
        {"entity declarations", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><RegisterDescription/>",
         Code::XmlSyntax, "internal subset"},
        {"unknown entity", test::describe("<Integer Name=\"A\"><ToolTip>&bomb;</ToolTip><Value>1</Value></Integer>"),
         Code::XmlSyntax, "bomb"},
        {"formula syntax", test::describe("<IntSwissKnife Name=\"K\"><Formula>1+</Formula></IntSwissKnife>"),
         Code::FormulaSyntax, "K"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto m = NodeMap::load(c.xml);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().as<Code>(), c.code) << m.error().text;
        EXPECT_NE(m.error().text.find(c.named), std::string::npos) << m.error().text;
    }
}

// The body of each case starts on line 7 of the fixture file.
TEST(Loading, MalformedXmlIsRefusedNamingTheLine) {
    using namespace std::string_literals;
    const struct {
        const char *what;
        std::string body;
    } kCases[] = {
        {"invalid UTF-8 in a name", "\n<Integer Name=\"A\xC3\x28\"><Value>1</Value></Integer>"},
        {"invalid UTF-8 in a text", "\n<Integer Name=\"A\"><ToolTip>\xFF\xFE</ToolTip><Value>1</Value></Integer>"},
        {"duplicate attribute", "\n<Integer Name=\"A\" Name=\"B\"><Value>1</Value></Integer>"},
        {"'<' in an attribute value", "\n<Integer Name=\"A<B\"><Value>1</Value></Integer>"},
        {"NUL byte", "\n<Integer Name=\"A\"><Value>1\0</Value></Integer>"s},
        {"lone surrogate by reference", "\n<Integer Name=\"A\"><ToolTip>&#xD800;</ToolTip><Value>1</Value></Integer>"},
        {"reference to NUL", "\n<Integer Name=\"A\"><ToolTip>&#0;</ToolTip><Value>1</Value></Integer>"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        auto m = NodeMap::load(test::describe(c.body));
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().as<Code>(), Code::XmlSyntax) << m.error().text;
        EXPECT_NE(m.error().text.find("line 7"), std::string::npos) << m.error().text;
    }
}

TEST(Loading, DeclaredEncodingIsDecodedToUtf8) {
    std::string xml = test::describe("<Integer Name=\"I\"><ToolTip>Gr\xFCn</ToolTip><Value>1</Value></Integer>");
    // Changes only the declared encoding; the byte FC in the tooltip is ü in ISO-8859-1 and must
    // come out as C3 BC.
    xml.replace(xml.find("utf-8"), 5, "ISO-8859-1");
    auto m = NodeMap::load(xml);
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->node("I")->toolTip(), "Gr\xC3\xBCn");
}

TEST(Loading, FloodOfElementsIsRefused) {
    std::string inside = "<Category Name=\"C\">\n";
    // 3,000,000 four-byte elements take about 12 MiB, so the string is reserved once before the
    // loop.
    inside.reserve(13u << 20);
    for (int i = 0; i < 3'000'000; ++i) inside += "<a/>";
    inside += "</Category>";
    auto m = NodeMap::load(test::describe(inside));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().as<Code>(), Code::TooLarge) << m.error().text;
    EXPECT_NE(m.error().text.find("line 7"), std::string::npos) << m.error().text;
    std::string atRoot;
    for (int i = 0; i < 3'000'000; ++i) atRoot += "<a/>";
    auto r = NodeMap::load(test::describe(atRoot));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("line 6"), std::string::npos) << r.error().text;
}

TEST(Loading, CyclesAndDeepChainsAreErrorsWhenEvaluated) {
    // A, B and C form a cycle through C's variable, and Self refers to itself; both load, and the
    // cycle shows only when a value is read or written.
    auto m = NodeMap::load(test::describe("<Integer Name=\"A\"><pValue>B</pValue></Integer>"
                                          "<Integer Name=\"B\"><pValue>C</pValue></Integer>"
                                          "<IntSwissKnife Name=\"C\"><pVariable Name=\"X\">A</pVariable><Formula>X+1</Formula></IntSwissKnife>"
                                          "<Integer Name=\"Self\"><pValue>Self</pValue></Integer>"));
    ASSERT_TRUE(m) << m.error().text;
    auto v = m->node("A")->asInteger()->value();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().as<Code>(), Code::Cycle);
    EXPECT_EQ(m->node("Self")->accessMode(), AccessMode::NA);  // evaluation fails: not usable
    auto w = m->node("Self")->asInteger()->setValue(1);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().as<Code>(), Code::Cycle);
    EXPECT_NE(w.error().text.find("Self"), std::string::npos);

    // N0 to N499 each take their value from the next node and N500 holds 1, a chain of 501 nodes.
    std::string chain;
    for (int i = 0; i < 500; ++i)
        chain += "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i + 1) + "</pValue></Integer>";
    chain += "<Integer Name=\"N500\"><Value>1</Value></Integer>";
    auto deep = NodeMap::load(test::describe(chain));
    ASSERT_TRUE(deep) << deep.error().text;
    // From N0 the chain is too deep and fails as TooLarge, while from N450 only 50 links lead to
    // N500 and the value 1 comes through.
    auto r = deep->node("N0")->asInteger()->value();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().as<Code>(), Code::TooLarge);
    EXPECT_EQ(deep->node("N450")->asInteger()->value().value_or(-1), 1);
}

TEST(Loading, FromDeviceMemory) {
    const std::string xml = test::describe(kBody);
    auto zipped = test::zipOf("camera.xml", xml);
    struct Form {
        const char *url;
        const std::vector<uint8_t> bytes;
        bool ok;
    };
    // Each URL is stored at 0x200 and the file at 0x10000: the scheme matches without regard to
    // case, a .zip name marks the file as zipped, blanks around fields are allowed, and the
    // address is hexadecimal with or without 0x. The File scheme is refused, as is a URL with no
    // length field.
    const Form forms[] = {
        {"Local:camera.xml;10000;", {xml.begin(), xml.end()}, true},
        {"local:///Camera.ZIP;0x10000;", zipped, true},
        {"Local: camera.zip ; 10000 ;", zipped, true},  // blanks around the fields
        {"Local:camera.xml;10000;?SchemaVersion=1.1.0", {xml.begin(), xml.end()}, true},
        {"File:///opt/camera.xml;10000;", {xml.begin(), xml.end()}, false},
        {"Local:camera.xml;10000", {xml.begin(), xml.end()}, false},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.url);
        MemoryPort port(0x20000);
        std::string url = f.url;
        // The length goes last (before any query), in hexadecimal, not a multiple of 4.
        char len[32];
        // The length is written in hexadecimal as the URL expects; 0x3A5D bytes, for example,
        // becomes "3a5d".
        std::snprintf(len, sizeof len, "%zx", f.bytes.size());
        const size_t q = url.find('?');
        // The length goes before the query when there is one, else after the trailing semicolon;
        // the last form has neither, so it gets no length and must fail with BadUrl.
        if (url.back() == ';' || q != std::string::npos) url.insert(q == std::string::npos ? url.size() : q, len);
        port.poke(0x200, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(url.data()), url.size()));
        port.poke(0x10000, f.bytes);
        auto m = NodeMap::loadFromDevice(port);
        ASSERT_EQ(bool(m), f.ok) << (m ? "" : m.error().text);
        if (!m) {
            EXPECT_EQ(m.error().as<Code>(), Code::BadUrl);
            continue;
        }
        // Width is read through the port the map was loaded from, which shows the map is already
        // connected.
        port.poke32be(0x10, 1234);
        EXPECT_EQ(m->node("Width")->asInteger()->value().value_or(0), 1234);  // connected as "Device"
    }
    // Address and length are both read as hexadecimal: 10000 is 0x10000 and 3A5D is 0x3A5D.
    auto u = parseDeviceUrl("Local:camera.zip;10000;3A5D");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->address, 0x10000u);
    EXPECT_EQ(u->length, 0x3A5Du);
    EXPECT_TRUE(u->zipped);
}

TEST(Loading, DeviceLengthBeyondTheLimitIsRefused) {
    MemoryPort port(0x1000);
    // Address 0 with a length of FFFFFFFF, far beyond the 0x1000-byte port.
    const std::string url = "Local:x.xml;0;FFFFFFFF";
    port.poke(0x200, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(url.data()), url.size()));
    auto m = NodeMap::loadFromDevice(port);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().as<Code>(), Code::TooLarge);
}

}  // namespace
}  // namespace nodemap

namespace nodemap {
namespace {

// Damaged copies of a description that uses most kinds: every one must load or
// fail with an error, and a loaded one must survive a walk over all its nodes.
TEST(Loading, DamagedFilesNeverCrash) {
    const std::string original = test::describe(
        "<Category Name=\"Root\"><pFeature>W</pFeature><pFeature>E</pFeature><pFeature>C</pFeature></Category>"
        "<Integer Name=\"W\"><pValue>WR</pValue><Min>1</Min><pMax>Max</pMax><Inc>2</Inc></Integer>"
        "<Integer Name=\"Max\"><Value>4096</Value></Integer>" + test::intReg("WR", 0x10, 4) +
        "<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry><EnumEntry Name=\"B\">"
        "<Value>1</Value><pIsAvailable>W</pIsAvailable></EnumEntry><pValue>ER</pValue></Enumeration>" +
        test::intReg("ER", 0x14, 4) +
        "<Converter Name=\"C\"><pVariable Name=\"K\">Max</pVariable><FormulaTo>FROM*K</FormulaTo>"
        "<FormulaFrom>TO/K</FormulaFrom><pValue>WR</pValue></Converter>"
        "<MaskedIntReg Name=\"M\"><Address>0x18</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><LSB>3</LSB><MSB>9</MSB></MaskedIntReg>"
        "<StringReg Name=\"S\"><Address>0x20</Address><Length>16</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort></StringReg>"
        "<IntSwissKnife Name=\"P\"><pVariable Name=\"A\">W</pVariable><pVariable Name=\"B\">E</pVariable>"
        "<Formula>A*(B+1)/(A-B)</Formula></IntSwissKnife>");
    // A fixed seed for a xorshift generator, so the same 600 damaged copies are made on every run.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    const char kBytes[] = "<>/=\"&;x0 9ABWpPValue";
    int loaded = 0;
    for (int i = 0; i < 600; ++i) {
        std::string s = original;
        // One to four edits per copy.
        const int edits = 1 + int(next() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = next() % s.size();
            switch (next() % 4) {
            // The four edits: replace one byte with one from kBytes, erase up to 8 bytes, insert a
            // copy of up to 30 bytes from elsewhere in the text, or cut the text off at the
            // position. sizeof minus one leaves out the string's terminating zero.
            case 0: s[at] = kBytes[next() % (sizeof kBytes - 1)]; break;
            case 1: s.erase(at, 1 + next() % 8); break;
            case 2: s.insert(at, s.substr(next() % s.size(), 1 + next() % 30)); break;
            case 3: s.resize(at); break;
            }
            // An empty text would make the next modulo by s.size() a division by zero, so it is
            // replaced by a single "<".
            if (s.empty()) s = "<";
        }
        auto m = NodeMap::load(s);
        if (!m) {
            // A refused copy must still give a message.
            EXPECT_FALSE(m.error().text.empty());
            continue;
        }
        ++loaded;
        MemoryPort port(0x100);
        (void)m->connect(&port);
        // Every result is ignored: the walk checks only that reading, writing "3" and asking for
        // limits on each node return instead of crashing, whether or not the connect succeeded.
        for (INode *n : m->nodes()) {
            (void)n->accessMode();
            (void)n->toString();
            (void)n->fromString("3");
            if (IInteger *v = n->asInteger()) (void)v->max();
        }
    }
    // At least one copy must load, or the walk above never ran.
    EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace nodemap
