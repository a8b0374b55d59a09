// The pages' files and tables without a camera: the decimal and field readers, defect files and bitmaps,
// LUT files and words, the curve control's layout, points and tables, the spline and the point dialog.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "servicebench/decimal_text.h"
#include "servicebench/defect_map.h"
#include "servicebench/lut_config.h"
#include "servicebench/lut_file.h"
#include "servicebench/lut_graph_model.h"
#include "servicebench/spline.h"

namespace {

using namespace servicebench;

// Each case pairs a text with what ParseDecimalInt must return: blanks are allowed only around the
// number, and a stray letter, an inner blank, a decimal point, a bare sign, an empty or blank-only
// text, or a value too large for int ("9999999999") must all give nullopt.
TEST(DecimalText, IntegersRefuseAllButBlanksAroundTheNumber) {
    struct Case {
        const char *text;
        std::optional<int> value;
    } cases[] = {
        {"12", 12}, {" 5 ", 5}, {"-3", -3}, {"+4095", 4095}, {"0", 0},
        {"5x", std::nullopt}, {"1 2", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {"  ", std::nullopt}, {"9999999999", std::nullopt}, {"4.5", std::nullopt},
    };
    // The text is printed inside quotes so that a failing blank-only case is visible in the
    // output.
    for (const Case &c : cases) EXPECT_EQ(ParseDecimalInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(DecimalText, FloatsAndFields) {
    struct FloatCase {
        const char *text;
        float value;
    } floats[] = {{"1.00", 1.0f}, {"2.2", 2.2f}, {"-1.5", -1.5f}, {"15", 15.0f}, {"", 0.0f}, {".5", 0.5f}, {"1000", 1000.0f}};
    // Unlike the integer reader, ParseDecimalFloat has no failure value here: the empty text is
    // expected to read as 0.0f, and ".5" needs no leading digit.
    for (const FloatCase &c : floats) EXPECT_FLOAT_EQ(ParseDecimalFloat(c.text), c.value) << c.text;

    struct FieldCase {
        const char *text;
        int n;
        std::optional<std::string> field;
    } fields[] = {
        {"3,2", 0, "3"}, {"3,2", 1, "2"}, {"3,2", 2, std::nullopt}, {",7", 0, ""}, {",7", 1, "7"},
        {"4,,9", 1, "9"}, {"5", 1, std::nullopt}, {"#Gamma=2.20", 1, "2.20"},
    };
    // The separator is '=' for a line starting with '#', such as the gamma line, and ','
    // otherwise. The cases expect a leading separator to give an empty field 0, while the doubled
    // comma in "4,,9" is passed over so that field 1 is "9". Asking past the last field gives
    // nullopt.
    for (const FieldCase &c : fields) EXPECT_EQ(ExtractField(c.text, c.n, c.text[0] == '#' ? '=' : ','), c.field) << c.text;
}

// Builds a whole defect file: the header line and the column line, each ending in CRLF, followed
// by the body, so each case only states its data lines.
std::string defectFile(const std::string &body) {
    return std::string(DefectMap::kHeader) + "\r\n" + DefectMap::kColumns + "\r\n" + body;
}

TEST(DefectFiles, LinesToBitmap) {
    struct Case {
        const char *name;
        std::string body;
        unsigned width, height;
        bool error;
        int accepted;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // byte index and value; every other byte 0xFF
    } cases[] = {
        {"only the header lines", "", 16, 8, false, 0, {}},
        {"3,2 on 16 x 8 clears bit 3 of byte 4", "3,2\r\n", 16, 8, false, 1, {{4, 0xF7}}},
        {"x equal to the width counts the lines before it", "0,0\r\n1,0\r\n16,0\r\n2,0\r\n", 16, 8, true, 2, {}},
        {"y equal to the height", "0,8\r\n", 16, 8, true, 0, {}},
        {"a negative column", "-1,0\r\n", 16, 8, true, 0, {}},
        {"skipped: two hyphens, two characters, a colon", "1--2,0\r\n5,\r\n:7,1\r\n7,1\r\n", 16, 8, false, 1,
         {{2, 0x7F}}},
        {"blanks around the numbers", " 5 , 6 \r\n", 16, 8, false, 1, {{12, 0xDF}}},
        {"a letter after a number", "5x,6\r\n", 16, 8, true, 0, {}},
        {"no second field reads as row 0", "12 \r\n", 16, 8, false, 1, {{1, 0xEF}}},
        {"a pixel past the last whole byte has no bit", "2,2\r\n", 3, 3, true, 0, {}},
        {"the last pixel with a bit on a 3 x 3 sensor", "1,2\r\n", 3, 3, false, 1, {{0, 0x7F}}},
    };
    // A pixel's bit is found from y * width + x, with the low bit first and a defect stored as a 0
    // bit. For example, "3,2" on a 16-wide sensor is pixel 35, which is byte 35 / 8 = 4, bit 35 %
    // 8 = 3, so 0xFF becomes 0xF7. Likewise " 5 , 6 " is pixel 101, byte 12, bit 5, giving 0xDF.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(defectFile(c.body));
        const auto got = DefectMap::parse(in, c.width, c.height);
        EXPECT_EQ(got.dataError, c.error);
        EXPECT_EQ(got.accepted, c.accepted);
        // On a data error only the flag and the count are checked. The count holds the lines
        // accepted before the first bad line: in the "x equal to the width" case the two lines
        // before "16,0" are counted but "2,0" after it is not.
        if (c.error) continue;
        // The size is width * height / 8, rounded down, so a 3 x 3 sensor has a single byte: pixel
        // 8, at (2,2), has no bit and is a data error, while pixel 7, at (1,2), is bit 7.
        std::vector<uint8_t> want(size_t(c.width) * c.height / 8, 0xFF);
        for (auto [i, v] : c.bytes) want[i] = v;
        EXPECT_EQ(got.bitmap, want);
    }
}

TEST(DefectFiles, BitmapToLinesAndBack) {
    std::ostringstream allGood;
    DefectMap::write(allGood, std::vector<uint8_t>(16, 0xFF), 16);
    // A bitmap with no 0 bit writes only the two header lines.
    EXPECT_EQ(allGood.str(), defectFile(""));

    std::vector<uint8_t> bitmap(16, 0xFF);
    bitmap[4] = 0xF5;   // pixels 33 and 35: (1,2) and (3,2)
    bitmap[15] = 0x7F;  // pixel 127: (15,7)
    std::ostringstream out;
    DefectMap::write(out, bitmap, 16);
    // Defects are written in pixel order, one "x,y" CRLF line each.
    EXPECT_EQ(out.str(), defectFile("1,2\r\n3,2\r\n15,7\r\n"));
    std::istringstream back(out.str());
    // Parsing the written text gives back the same bitmap, so write and parse invert each other on
    // a 16 x 8 sensor.
    EXPECT_EQ(DefectMap::parse(back, 16, 8).bitmap, bitmap);
}

// The text is the header, then the gamma line unless it is given as empty, then `lines` data lines
// "i,v". With 4096 data lines that makes 4098 newlines, the count the Luminance cases use.
std::string lutText(size_t lines, const std::string &gammaLine = "#Gamma=1.00 ") {
    std::ostringstream out;
    out << LutFile::kHeader << "\r\n";
    if (!gammaLine.empty()) out << gammaLine << "\r\n";
    // Wrapping the value at 4096 keeps a 16384-line Knee table inside the 12-bit output range.
    for (size_t i = 0; i < lines; ++i) out << i << ',' << (i % 4096) << "\r\n";
    return out.str();
}

TEST(LutFiles, SavedGammaOneTableLoadsBackUnchanged) {
    const auto table = LutFile::gammaTable(1.0);
    std::ostringstream out;
    LutFile::write(out, LutType::Luminance, 1.0f, table);
    const std::string text = out.str();
    // rfind with position 0 is a prefix test: the text must begin with the header, the gamma line
    // with its trailing blank, and the first two entries.
    EXPECT_EQ(text.rfind(":Kestrana Camera LUT Data \r\n#Gamma=1.00 \r\n0,0\r\n1,1\r\n", 0), 0u);
    // 4098 newlines are one header line, one gamma line and 4096 entries.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4098);
    EXPECT_NE(text.find("\r\n4095,4095\r\n"), std::string::npos);
    // A gamma of 1.0 gives the identity table, where each entry equals its index.
    for (size_t i = 0; i < table.size(); ++i) ASSERT_EQ(table[i], i);
    std::istringstream in(text);
    const auto loaded = LutFile::read(in);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->type, LutType::Luminance);
    EXPECT_EQ(loaded->table, table);
    ASSERT_TRUE(loaded->gamma);
    EXPECT_FLOAT_EQ(*loaded->gamma, 1.0f);
}

TEST(LutFiles, TypeByLineCountAndRefusals) {
    // The leading "\n" and trailing "\r" in each search text anchor the match to a whole data
    // line, so "\n7,7\r" cannot match inside a line such as "17,17".
    auto withLine = [](std::string text, const std::string &from, const std::string &to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char *name;
        std::string text;
        bool loads;
        LutType type;
    } cases[] = {
        {"4098 lines: Luminance", lutText(4096), true, LutType::Luminance},
        {"4099 lines: Knee (the data end early)", lutText(4097), false, LutType::Knee},
        {"a whole Knee table", lutText(16384, ""), true, LutType::Knee},
        {"data line 10 with index 11", withLine(lutText(4096), "\n9,9\r", "\n11,9\r"), false, LutType::Luminance},
        {"a value of 4096", withLine(lutText(4096), "\n7,7\r", "\n7,4096\r"), false, LutType::Luminance},
        {"a negative value", withLine(lutText(4096), "\n7,7\r", "\n7,-1\r"), false, LutType::Luminance},
        {"a letter in a value", withLine(lutText(4096), "\n7,7\r", "\n7,7a\r"), false, LutType::Luminance},
        {"a missing value", withLine(lutText(4096), "\n7,7\r", "\n7,\r"), false, LutType::Luminance},
        {"one entry short", lutText(4095), false, LutType::Luminance},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The type comes from the newline count alone: 4097 and 4098 give Luminance, while 4099
        // and 16385 (a Knee table without a gamma line) give Knee. The 4099 case still fails to
        // load, because its data end long before 16384 entries.
        EXPECT_EQ(LutFile::typeOfLineCount(size_t(std::count(c.text.begin(), c.text.end(), '\n'))), c.type);
        std::istringstream in(c.text);
        const auto loaded = LutFile::read(in);
        EXPECT_EQ(loaded.has_value(), c.loads);
        // The type is compared only for files that load.
        if (loaded) EXPECT_EQ(loaded->type, c.type);
    }
}

TEST(LutFiles, UploadWordKeepsBits29To28AndTheLength) {
    struct Case {
        uint32_t readBack;
        uint8_t nibble;
        uint32_t word;
    } cases[] = {
        {0x00000000, 5, 0xC5000000}, {0x00000000, 6, 0xC6000000}, {0x3A123456, 5, 0xF5123456},
        {0x3F00ABCD, 6, 0xF600ABCD}, {0xC5000004, 6, 0xC6000004}, {0x8F000000, 5, 0xC5000000},
    };
    // The word sets bits 31 to 30, keeps bits 29 to 28 and the low 24 bits of the read-back value,
    // and puts the nibble in bits 27 to 24. For example, 0x3A123456 with nibble 5 gives
    // 0xF5123456, and 0x8F000000 loses its bits 27 to 24 to give 0xC5000000.
    for (const Case &c : cases) EXPECT_EQ(lutUploadWord(c.readBack, c.nibble), c.word) << std::hex << c.readBack;
    EXPECT_EQ(LutFile::nibble(LutType::Luminance), 5);
    EXPECT_EQ(LutFile::nibble(LutType::Knee), 6);
}

TEST(LutFiles, GammaTablesAndTheWireOrder) {
    const auto g2 = LutFile::gammaTable(2.0);
    EXPECT_EQ(g2[0], 0);
    EXPECT_EQ(g2[2048], 1024);  // (2048/4095)^2 x 4095 = 1024.25
    EXPECT_EQ(g2[4095], 4095);
    const auto knee = LutFile::initialKnee();
    EXPECT_EQ(knee[16383], 4094);
    EXPECT_EQ(knee[8192], 2047);
    // The cases bound the accepted gamma: 0, negative values and 1001 are refused, while 1000 is
    // accepted.
    for (float g : {0.0f, 1001.0f, -1.0f}) EXPECT_FALSE(LutFile::usableGamma(g)) << g;
    EXPECT_TRUE(LutFile::usableGamma(1000.0f));

    const std::vector<uint16_t> table{0x0102, 0x0FFF};
    // Each 16-bit entry is written high byte first: 0x0102 becomes 1, 2.
    EXPECT_EQ(LutFile::toBigEndian(table), (std::vector<uint8_t>{1, 2, 0x0F, 0xFF}));
    std::vector<uint16_t> back(3, 7);
    // Only whole byte pairs are read: the trailing 9 is dropped, and the third entry keeps its 7.
    LutFile::fromBigEndian({1, 2, 0x0F, 0xFF, 9}, back);
    EXPECT_EQ(back, (std::vector<uint16_t>{0x0102, 0x0FFF, 7}));
}

/// A curve control laid out in a 300 x 200 client area with a Knee table.
struct Curve {
    Curve() {
        // A 300 x 200 area gives a 256 x 192 plot at (31,5), as the Layout test checks.
        model.CalcLayout({0, 0, 300, 200});
        // 14 input bits matches the 16384 entries of the table below.
        model.SetInputBits(14);
        model.SetTable(&table);
        model.SetPointMode(true);
    }
    /// The screen point of a data point.
    CurvePoint at(int x, int y) const { return model.toScreen({x, y}); }
    LutGraphModel model;
    // Every entry starts at 77, so a test can tell that a table was left untouched.
    std::vector<uint16_t> table = std::vector<uint16_t>(16384, 77);
};

TEST(LutCurve, Layout) {
    struct Case {
        LutGraphModel::Rect client;
        int left, top, width, height;
    } cases[] = {
        {{0, 0, 300, 200}, 31, 5, 256, 192},
        {{0, 0, 63, 37}, 31, 5, 32, 32},
        {{0, 0, 50, 20}, 31, 5, 32, 32},  // too small: the smallest plot, never a step of 0
        {{0, 0, 0, 0}, 31, 5, 32, 32},
    };
    for (const Case &c : cases) {
        LutGraphModel m;
        m.CalcLayout(c.client);
        EXPECT_EQ(m.plotLeft(), c.left);
        EXPECT_EQ(m.plotTop(), c.top);
        EXPECT_EQ(m.plotWidth(), c.width) << c.client.right;
        EXPECT_EQ(m.plotHeight(), c.height) << c.client.bottom;
    }
}

TEST(LutCurve, ApplyLinearThroughOnePoint) {
    Curve c;
    // With 14-bit input and a single point at (8192, 2048), the line runs from (0,0) to the point
    // and then on to (16383, 4095). That makes t[4096] half of 2048, and t[12288] halfway between
    // 2048 and 4095, rounded to 3072.
    c.model.SetPoints({{8192, 2048}});
    c.model.ApplyLinear();
    const auto &t = c.table;
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[4096], 1024);
    EXPECT_EQ(t[8192], 2048);
    EXPECT_EQ(t[12288], 3072);
    EXPECT_EQ(t[16383], 4095);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    // Applying clears the points and leaves point mode.
    EXPECT_TRUE(c.model.points().empty());
    EXPECT_FALSE(c.model.pointMode());
}

TEST(LutCurve, ClicksAndDrags) {
    Curve c;
    using Click = LutGraphModel::Click;
    const CurvePoint first = c.at(4096, 1024);
    EXPECT_EQ(c.model.MouseDown(first.x, first.y), Click::Added);
    c.model.MouseUp();
    // Left of the last point, outside the plot, then points up to eight.
    const CurvePoint left = c.at(2048, 3000);
    // A point left of the last one is refused, so points can only be added in increasing x.
    EXPECT_EQ(c.model.MouseDown(left.x, left.y), Click::InvalidX);
    EXPECT_STREQ(LutGraphModel::clickMessage(Click::InvalidX), "Invalid X coordinate.");
    EXPECT_EQ(c.model.MouseDown(c.model.plotRight() + 5, first.y), Click::Ignored);
    for (int x = 6000; x < 14000; x += 1200) {
        const CurvePoint p = c.at(x, 2000);
        const Click got = c.model.MouseDown(p.x, p.y);
        c.model.MouseUp();
        EXPECT_EQ(got, c.model.points().size() <= 8 && got == Click::Added ? Click::Added : Click::TooMany) << x;
    }
    // The first click plus seven loop clicks, at x from 6000 to 13200 in steps of 1200, make the
    // limit of eight points.
    ASSERT_EQ(c.model.points().size(), 8u);
    const CurvePoint ninth = c.at(15500, 2000);
    EXPECT_EQ(c.model.MouseDown(ninth.x, ninth.y), Click::TooMany);
    EXPECT_STREQ(LutGraphModel::clickMessage(Click::TooMany), "Exceed the number of points.");
    EXPECT_EQ(c.model.points().size(), 8u);

    // Drag the second point (6000): it stops before its neighbours' x and at the plot's ends.
    const CurvePoint second = c.model.points()[1];
    const CurvePoint grip = c.at(second.x, second.y);
    ASSERT_EQ(c.model.MouseDown(grip.x, grip.y), Click::Hit);
    // A hit on a point starts a drag of that point's index.
    EXPECT_EQ(c.model.dragged(), 1);
    struct Move {
        int x, y;
        bool moves;
    } moves[] = {
        {6400, 2500, true},
        {c.model.points()[2].x + 100, 2500, false},  // past the next point
        {c.model.points()[0].x - 100, 2500, false},  // before the previous point
        {6400, -100, false},                         // below output 0
    };
    for (const Move &m : moves) {
        const CurvePoint before = c.model.points()[1];
        const CurvePoint s = c.at(m.x, m.y);
        // For the "below output 0" move, the screen y is put 3 pixels under the plot's bottom
        // instead of a mapped point. MouseMove returns whether the point moved, and a refused move
        // must leave it exactly as before.
        EXPECT_EQ(c.model.MouseMove(s.x, m.y < 0 ? c.model.plotBottom() + 3 : s.y), m.moves) << m.x;
        if (!m.moves) EXPECT_EQ(c.model.points()[1], before);
    }
    c.model.MouseUp();
    // MouseUp ends the drag, and the index goes back to -1.
    EXPECT_EQ(c.model.dragged(), -1);

    // The last point cannot leave the input's end.
    const CurvePoint last = c.model.points().back();
    const CurvePoint lastGrip = c.at(last.x, last.y);
    ASSERT_EQ(c.model.MouseDown(lastGrip.x, lastGrip.y), Click::Hit);
    EXPECT_FALSE(c.model.MouseMove(c.model.plotRight() + 2, lastGrip.y));
    EXPECT_EQ(c.model.points().back(), last);
}

TEST(LutCurve, SplineThroughItsPoints) {
    Curve c;
    c.model.SetDrawMode(LutGraphModel::Spline);
    c.model.SetPoints({{6000, 3000}});
    // Before any paint there is no curve: Apply changes nothing.
    c.model.ApplySpline();
    EXPECT_EQ(c.table, std::vector<uint16_t>(16384, 77));

    c.model.SetPoints({{6000, 3000}});
    c.model.SetPointMode(true);
    c.model.PreparePaint();
    const auto &curve = c.model.curvePoints();
    // The painted curve must cover at least one point per input value and pass through both ends
    // and the chosen point.
    ASSERT_GE(curve.size(), 16384u);
    for (CurvePoint p : {CurvePoint{0, 0}, CurvePoint{6000, 3000}, CurvePoint{16383, 4095}})
        EXPECT_NE(std::find(curve.begin(), curve.end(), p), curve.end()) << p.x << "," << p.y;
    // Applying writes the curve into the table and clears the points.
    c.model.ApplySpline();
    EXPECT_EQ(c.table[0], 0);
    EXPECT_EQ(c.table[6000], 3000);
    EXPECT_EQ(c.table[16383], 4095);
    EXPECT_TRUE(c.model.points().empty());
}

TEST(LutCurve, SplineOfTwoPointsIsTheirLine) {
    CSpline s({0.0f, 100.0f}, {0.0f, 50.0f});
    s.Generate();
    std::vector<CurvePoint> out;
    s.Render(out);
    ASSERT_EQ(out.size(), s.RenderedSize());
    // Two points give a straight line, rendered as one point per x from 0 to 100, with the
    // midpoint at (50, 25).
    ASSERT_EQ(out.size(), 101u);
    EXPECT_EQ(out.front(), (CurvePoint{0, 0}));
    EXPECT_EQ(out.back(), (CurvePoint{100, 50}));
    EXPECT_EQ(out[50], (CurvePoint{50, 25}));
}

TEST(LutConfig, RowsToPoints) {
    struct Row {
        int row;
        const char *x, *y;
    };
    struct Case {
        const char *name;
        std::vector<Row> rows;
        std::optional<std::string> message;
        std::vector<CurvePoint> points;
    } cases[] = {
        {"sorted by x", {{1, "9000", "100"}, {2, "3000", "200"}}, std::nullopt, {{3000, 200}, {9000, 100}}},
        {"duplicate x", {{1, "500", "1"}, {3, "500", "2"}}, "x-coordinate was duplicated.", {}},
        {"y of 4096", {{1, "500", "4096"}}, "x or y-coordinate was out of boundary.", {}},
        {"x at the input size", {{1, "100", "1"}, {2, "16384", "1"}}, "x or y-coordinate was out of boundary.", {}},
        {"no row ticked empties the points", {}, std::nullopt, {}},
        {"an empty edit reads as 1", {{4, "", "700"}}, std::nullopt, {{1, 700}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Curve curve;
        // Each case starts from a model holding (42,42), which the dialog shows ticked in row 1.
        // Unticking a row disables its edits and resets them to "1".
        curve.model.SetPoints({{42, 42}});
        CLutConfigDlg dlg(curve.model);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.GetCheck(1), 1);
        EXPECT_EQ(dlg.GetEditX(1), "42");
        dlg.SetCheck(1, false);
        EXPECT_FALSE(dlg.EditEnabled(1));
        EXPECT_EQ(dlg.GetEditX(1), "1");
        for (const Row &r : c.rows) {
            dlg.SetCheck(r.row, true);
            dlg.SetEditX(r.row, true, r.x);
            dlg.SetEditY(r.row, true, r.y);
        }
        // OnOK returns an error message, or nullopt on success. Rows are read only when ticked and
        // are sorted by x. A duplicate x, a y of 4096, or an x at the input size of 16384 is
        // refused.
        EXPECT_EQ(dlg.OnOK(), c.message);
        const std::vector<CurvePoint> kept{{42, 42}};
        // A refused OK leaves the model's old point in place.
        EXPECT_EQ(curve.model.points(), c.message ? kept : c.points);
    }
    Curve curve;
    CLutConfigDlg dlg(curve.model);
    EXPECT_EQ(dlg.GetCheck(9), 0);
    // Rows that were never filled start unticked, with "1" in their edits.
    EXPECT_EQ(dlg.GetEditY(0), "1");
}

}  // namespace
