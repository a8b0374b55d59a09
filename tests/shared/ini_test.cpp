// CIni: numbers, booleans, hexadecimal blobs, section and key tests over a real options file.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "shared/ini.h"

namespace {

class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qs-ini-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "options.ini").string();
        std::ofstream(path_) << "[Language]\nName=English\n"
                                "[Values]\n"
                                "Twelve=12abc\nLetters=abc\nEmpty=\nNegative=-5\n"
                                "Yes=yes\nYES=ignored duplicate\nTrueMixed=TrUe\nOne=1\nSeven=7\nNo=no\nZero=0\n"
                                "[MaxReadyZone_Offset]\nBlank=\n"
                                "[Calibration Variable]\nScale=2.5\nBad=abc\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(IniFile, GetIntReadsLeadingDigits) {
    CIni ini(path_.c_str());
    EXPECT_EQ(ini.GetInt("Values", "Twelve", 99), 12);
    EXPECT_EQ(ini.GetInt("values", "twelve", 99), 12);  // names match without regard to case
    // A value that is present but has no leading digits gives 0, not the default; only an empty or
    // absent value gives the default.
    EXPECT_EQ(ini.GetInt("Values", "Letters", 99), 0);
    EXPECT_EQ(ini.GetInt("Values", "Empty", 99), 99);
    EXPECT_EQ(ini.GetInt("Values", "Missing", 99), 99);
    EXPECT_EQ(ini.GetInt("Values", "Negative", 99), -5);  // unsigned conversion wraps back to the same int
    // A null section also gives the default.
    EXPECT_EQ(ini.GetInt(nullptr, "Twelve", 99), 99);
}

TEST_F(IniFile, GetBoolRules) {
    CIni ini(path_.c_str());
    struct Case {
        const char *key;
        int defaultValue;
        int expect;
    } cases[] = {{"Yes", 0, 1},   {"TrueMixed", 0, 1}, {"One", 0, 1}, {"Seven", 0, 1}, {"No", 1, 0},
                 {"Zero", 1, 0},  {"Letters", 1, 0},   {"Empty", 5, 5}, {"Missing", 5, 5}, {"Empty", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.GetBool("Values", c.key, c.defaultValue), c.expect);
    }
}

TEST_F(IniFile, LongValueIsReadWhole) {
    CIni ini(path_.c_str());
    const std::string value(1000, 'v');
    ASSERT_TRUE(ini.WriteInt("Values", "Num", 1));
    // The value is appended by plain file output after a write through ini, so ReadString must see
    // text that the object did not write itself.
    std::ofstream(path_, std::ios::app) << "[Long]\nText=" << value << "\n";
    EXPECT_EQ(ini.ReadString("Long", "Text"), value);
    EXPECT_EQ(ini.GetString("Long", "Missing", "dflt"), "dflt");
}

TEST_F(IniFile, BinaryBlobs) {
    CIni ini(path_.c_str());
    std::string digits90;
    for (int i = 0; i < 45; ++i) digits90 += "A5";
    // D90 holds 90 digits, or 45 bytes; D89 ends with a lone digit; G contains a character that is
    // not hexadecimal.
    std::ofstream(path_, std::ios::app) << "[Blob]\nD90=" << digits90 << "\nG=1G\nD89=" << digits90.substr(0, 89)
                                        << "\nD100=" << std::string(100, '0') << "\nLower=0a0b\n";
    uint8_t buf[64] = {};
    // Only 44 of the 45 encoded bytes are returned.
    EXPECT_EQ(ini.GetBinary("Blob", "D90", buf), 44);
    EXPECT_EQ(buf[0], 0xA5);
    EXPECT_EQ(buf[43], 0xA5);
    EXPECT_EQ(buf[44], 0);  // never past 44 bytes
    EXPECT_EQ(ini.GetBinary("Blob", "G", buf), 0);
    EXPECT_EQ(ini.GetBinary("Blob", "D89", buf), 44);
    // With a null buffer the count is still returned and nothing is written.
    EXPECT_EQ(ini.GetBinary("Blob", "D89", nullptr), 44);
    // Without a buffer, the 100 digits count as 50 bytes, which is above the 44 returned when a
    // buffer is given.
    EXPECT_EQ(ini.GetBinary("Blob", "D100", nullptr), 50);
    // Lower-case digits decode too: "0a0b" gives 0x0A and 0x0B.
    EXPECT_EQ(ini.GetBinary("Blob", "Lower", buf), 2);
    EXPECT_EQ(buf[1], 0x0B);
    EXPECT_EQ(ini.GetBinary("Blob", "Missing", buf), 0);
}

TEST_F(IniFile, WriteBinaryRoundTrips) {
    CIni ini(path_.c_str());
    uint8_t placement[44];
    for (int i = 0; i < 44; ++i) placement[i] = uint8_t(i * 7);
    ASSERT_TRUE(ini.WriteBinary("MainFrame", "Placement", placement));
    const std::string text = ini.ReadString("MainFrame", "Placement");
    // Each byte becomes two upper-case digits, so 44 bytes make 88 characters, and bytes 0, 7 and
    // 14 start the text as "00070E".
    EXPECT_EQ(text.size(), 88u);
    EXPECT_EQ(text.substr(0, 6), "00070E");
    uint8_t back[44] = {};
    EXPECT_EQ(ini.GetBinary("MainFrame", "Placement", back), 44);
    EXPECT_EQ(std::memcmp(back, placement, 44), 0);
    EXPECT_FALSE(ini.WriteBinary(nullptr, "Placement", placement));
}

TEST_F(IniFile, DoublesUseTheCalibrationSection) {
    CIni ini(path_.c_str());
    // GetDouble and WriteDouble take no section; Scale is read from [Calibration Variable].
    EXPECT_DOUBLE_EQ(ini.GetDouble("Scale", 1.0), 2.5);
    // A text that is not a number reads as 0.0, not the default.
    EXPECT_DOUBLE_EQ(ini.GetDouble("Bad", 1.0), 0.0);
    EXPECT_DOUBLE_EQ(ini.GetDouble("Missing", 1.25), 1.25);
    ASSERT_TRUE(ini.WriteDouble("Focal", 3.0));
    // Doubles are written with six decimals.
    EXPECT_EQ(ini.ReadString("Calibration Variable", "Focal"), "3.000000");
    EXPECT_FALSE(ini.WriteDouble(nullptr, 1.0));
}

TEST_F(IniFile, SectionAndKeyTests) {
    CIni ini(path_.c_str());
    EXPECT_TRUE(ini.IsFileExist());
    EXPECT_EQ(ini.IsSectionExist("language"), 1);
    EXPECT_EQ(ini.IsSectionExist("Nowhere"), 0);
    EXPECT_EQ(ini.IsSectionExist(nullptr), 0);
    // "Language\0Values\0MaxReadyZone_Offset\0Calibration Variable\0" + 2
    EXPECT_EQ(ini.GetSectionNamesLength(), 9 + 7 + 20 + 21 + 2);
    EXPECT_EQ(ini.IsReadyZoneKeyExist("Blank"), 1);  // an empty value differs from the sentinel
    EXPECT_EQ(ini.IsReadyZoneKeyExist("Missing"), 0);
    // IsKeyExist turns to 1 only once SaveScrollPos is written in ChildWindow.
    EXPECT_EQ(ini.IsKeyExist(), 0);
    ASSERT_TRUE(ini.WriteInt("ChildWindow", "SaveScrollPos", 1));
    EXPECT_EQ(ini.IsKeyExist(), 1);
}

TEST(Ini, MultiStringSearch) {
    const char list[] = "Alpha\0beta\0\0";
    // FindInMultiString returns 0 when a match is found and 1 when none is; the list ends at an
    // empty name.
    EXPECT_EQ(CIni::FindInMultiString(list, &CIni::CompareNoCase, "BETA"), 0);
    EXPECT_EQ(CIni::FindInMultiString(list, &CIni::CompareNoCase, "gamma"), 1);
    // An empty list has no match.
    EXPECT_EQ(CIni::FindInMultiString("\0", &CIni::CompareNoCase, "a"), 1);
    EXPECT_NE(CIni::CompareNoCase("a", "b"), 0);
    EXPECT_EQ(CIni::CompareNoCase("AbC", "aBc"), 0);
}

TEST(Ini, MissingFileAndNullPath) {
    CIni missing("/nonexistent/qs/options.ini");
    EXPECT_FALSE(missing.IsFileExist());
    EXPECT_EQ(missing.GetInt("A", "B", 4), 4);
    EXPECT_EQ(missing.GetSectionNamesLength(), 2);
    CIni none(nullptr);
    EXPECT_EQ(none.path(), nullptr);
    EXPECT_EQ(none.GetBool("A", "B", 3), 3);
    EXPECT_FALSE(none.WriteInt("A", "B", 1));
}

}  // namespace
