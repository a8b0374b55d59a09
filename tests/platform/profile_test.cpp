// Profile files: private-profile reads, writes that keep every other byte, atomic replacement, writers in two
// processes.
#include "platform/profile.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "child_process.h"
#include "temp_folder.h"

namespace platform::profile {
namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncating means each case starts from exactly the given bytes.
void writeAll(const fs::path &file, const std::string &content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

// Each test gets a fresh temporary folder. options.ini inside it is only a path until a test
// writes it.
class ProfileTest : public ::testing::Test {
protected:
    test::TempFolder folder_;
    fs::path file_ = folder_ / "options.ini";
};

// The sample holds CR LF line ends, a comment, padded keys and values, quoted values, a line with
// no '=', a key with an empty name, a blank line, a padded header with trailing text, keys
// differing only in case, and a duplicate section named in other case.
const char kSample[] = "\xEF\xBB\xBF[Camera]\r\n"
                       "; exposure in microseconds\r\n"
                       "  Exposure =  1500  \r\n"
                       "Name=\"  Left camera  \"\r\n"
                       "Quote='single'\r\n"
                       "Odd=\"unbalanced\r\n"
                       "Empty=\r\n"
                       "Comment=value ; not a comment\r\n"
                       "NoEquals\r\n"
                       "=novalue\r\n"
                       "\r\n"
                       "  [ Network ]  trailing\r\n"
                       "Mtu=9000\r\n"
                       "mtu=1500\r\n"
                       "[camera]\r\n"
                       "Exposure=9999\r\n"
                       "Late=only in the duplicate";

TEST_F(ProfileTest, Reads) {
    writeAll(file_, kSample);
    struct Case {
        const char *section, *key, *expect;
    };
    // Blanks around keys and values are dropped, and a ';' starts a comment only at the start of a
    // line. "Late" exists only in the later "[camera]", so it is not found: only the first section
    // of a name is read. "  [ Network ]  trailing" is found as Network.
    const Case cases[] = {
        {"Camera", "Exposure", "1500"},
        {"CAMERA", "exposure", "1500"},        // names without regard to case; the first section wins
        {"Camera", "Name", "  Left camera  "}, // one pair of quotes removed, the blanks inside kept
        {"Camera", "Quote", "single"},
        {"Camera", "Odd", "\"unbalanced"},
        {"Camera", "Empty", ""},
        {"Camera", "Comment", "value ; not a comment"},
        {"Camera", "NoEquals", "<default>"},
        {"Camera", "Late", "<default>"},
        {"Network", "MTU", "9000"},
        {"Missing", "Exposure", "<default>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(getString(file_, c.section, c.key, "<default>"), c.expect);
    }
    // An empty value still counts as a key. A line with no '=' is not a key.
    EXPECT_TRUE(hasKey(file_, "camera", "EMPTY"));
    EXPECT_FALSE(hasKey(file_, "Camera", "NoEquals"));
    // Every header is listed as written, in file order, including the duplicate in other case.
    EXPECT_EQ(sectionNames(file_), (std::vector<std::string>{"Camera", "Network", "camera"}));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The first matching section's pairs come in file order, and keys that differ only in case
    // stay separate. Camera has 6 pairs: the line with no '=' and the line with an empty key do
    // not count.
    EXPECT_EQ(section(file_, "network"), (Pairs{{"Mtu", "9000"}, {"mtu", "1500"}}));
    EXPECT_EQ(section(file_, "Camera").size(), 6u);
    EXPECT_TRUE(section(file_, "Missing").empty());
    // A missing file reads as the default and lists no sections.
    EXPECT_EQ(getString(folder_ / "absent.ini", "A", "B", "dflt"), "dflt");
    EXPECT_TRUE(sectionNames(folder_ / "absent.ini").empty());
}

TEST_F(ProfileTest, IntegersTakeTheLeadingDigits) {
    writeAll(file_, "[N]\nplain=42\nneg=-17\nplus=+8\nsuffix=12ms\nnone=abc\nhex=0x10\nempty=\n"
                    "spaced= 7 \nwrap=4294967295\nquoted=\"5\"\n");
    struct Case {
        const char *key;
        int expect;
    };
    // getInt reads an optional sign and the leading decimal digits. "12ms" gives 12. "abc" gives
    // 0, and so does "0x10", since the 'x' stops it after the 0. "\"5\"" gives 5 once the quotes
    // are removed. An empty value or a missing key gives the default -5. "4294967295" gives -1,
    // the value wrapped to int.
    const Case cases[] = {{"plain", 42}, {"neg", -17},  {"plus", 8},    {"suffix", 12},
                          {"none", 0},   {"hex", 0},    {"empty", -5},  {"spaced", 7},
                          {"wrap", -1},  {"quoted", 5}, {"missing", -5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(getInt(file_, "N", c.key, -5), c.expect);
    }
}

// One write case: the starting content (empty means no file), the target section and key, the
// value or nullopt to remove the key, and the exact bytes expected after the write.
struct WriteCase {
    const char *name;
    std::string before;
    const char *section, *key;
    std::optional<std::string> value;
    std::string after;
};

TEST_F(ProfileTest, WritesKeepEveryOtherByte) {
    // head uses CR LF line ends, a comment before and inside a section, a padded "x = 1", and a
    // blank line between sections.
    const std::string head = "; top comment\r\n[A]\r\n  x = 1  \r\n; inside A\r\ny=2\r\n\r\n[B]\r\nz=3\r\n";
    // A replaced line becomes key=value with the stored key's spelling and the file's line end. A
    // new key goes after the section's last key, before the blank line. A missing section is
    // appended. A missing final line end is added before appending. An unchanged value leaves the
    // bytes as they were.
    const WriteCase cases[] = {
        {"replace keeps the key's spelling and the line end", head, "a", "X", "10",
         "; top comment\r\n[A]\r\nx=10\r\n; inside A\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"new key after the section's last key", head, "A", "w", "4",
         "; top comment\r\n[A]\r\n  x = 1  \r\n; inside A\r\ny=2\r\nw=4\r\n\r\n[B]\r\nz=3\r\n"},
        {"new section at the end", head, "C", "k", "v", head + "[C]\r\nk=v\r\n"},
        {"remove a key", head, "A", "Y", std::nullopt,
         "; top comment\r\n[A]\r\n  x = 1  \r\n; inside A\r\n\r\n[B]\r\nz=3\r\n"},
        {"remove from a missing section changes nothing", head, "Q", "x", std::nullopt, head},
        {"same value: the file stays as it is", head, "B", "z", "3", head},
        {"last line without a line end", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"new section after a last line without a line end", "[A]\nx=1", "B", "y", "2",
         "[A]\nx=1\n[B]\ny=2\n"},
        {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"empty section header gets the key", "[A]\n[B]\nb=1\n", "A", "a", "0", "[A]\na=0\n[B]\nb=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty "before" removes the file, so the write has to create it.
        if (c.before.empty())
            fs::remove(file_);
        else
            writeAll(file_, c.before);
        std::optional<std::string_view> value;
        if (c.value) value = *c.value;
        ASSERT_TRUE(writeString(file_, c.section, c.key, value));
        EXPECT_EQ(readAll(file_), c.after);
        if (c.value) {
            // After each write that sets a value, reading it back gives that value.
            EXPECT_EQ(getString(file_, c.section, c.key, "?"), *c.value);
        }
    }
}

TEST_F(ProfileTest, WholeSectionsAreReplacedAndDeleted) {
    // "[a]" duplicates "[A]" in other case, and a comment sits between A's keys.
    const std::string before = "[A]\nold=1\n; keep me\nold2=2\n[B]\nb=1\n[a]\ndup=1\n";
    writeAll(file_, before);
    // Only the first matching section's keys are replaced. The comment stays, and the duplicate
    // "[a]" is left alone.
    ASSERT_TRUE(writeSection(file_, "A", {{"n1", "x"}, {"n2", "y"}}));
    EXPECT_EQ(readAll(file_), "[A]\nn1=x\nn2=y\n; keep me\n[B]\nb=1\n[a]\ndup=1\n");
    // An empty list leaves the header with no keys.
    ASSERT_TRUE(writeSection(file_, "B", {}));
    EXPECT_EQ(readAll(file_), "[A]\nn1=x\nn2=y\n; keep me\n[B]\n[a]\ndup=1\n");
    ASSERT_TRUE(writeSection(file_, "New", {{"k", "v"}}));
    EXPECT_EQ(readAll(file_), "[A]\nn1=x\nn2=y\n; keep me\n[B]\n[a]\ndup=1\n[New]\nk=v\n");
    // Deleting a section takes every section of that name, so no duplicate shows through.
    ASSERT_TRUE(deleteSection(file_, "a"));
    // Deleting "a" removes both "[A]", with its comment, and "[a]".
    EXPECT_EQ(readAll(file_), "[B]\n[New]\nk=v\n");
    EXPECT_FALSE(hasKey(file_, "A", "dup"));
    // Deleting a section that does not exist still succeeds.
    ASSERT_TRUE(deleteSection(file_, "Missing"));
}

TEST_F(ProfileTest, NamesAndValuesThatWouldForgeLinesAreRefused) {
    writeAll(file_, "[A]\nx=1\n");
    struct Case {
        const char *section, *key, *value;
    };
    // Refused: CR or LF anywhere; '=', a leading '[' or ';', or a leading blank in a key; an empty
    // key; a ']' or a newline in a section name. Each would change how the line reads back.
    const Case cases[] = {
        {"A", "k", "line\nbreak"}, {"A", "k", "cr\rhere"}, {"A", "k=j", "v"}, {"A", "", "v"},
        {"A", "[k]", "v"},         {"A", ";k", "v"},       {"A]", "k", "v"},  {"A\n[B", "k", "v"},
        {"A", " k", "v"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        auto written = writeString(file_, c.section, c.key, std::string_view(c.value));
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().is(Code::InvalidArgument));
    }
    // One bad pair fails the whole writeSection. The file keeps its bytes, so even the valid "ok"
    // pair is not written.
    EXPECT_FALSE(writeSection(file_, "A", {{"ok", "fine"}, {"bad", "x\ny"}}));
    EXPECT_EQ(readAll(file_), "[A]\nx=1\n");
}

TEST_F(ProfileTest, AWriteIntoAMissingFolderFailsWithIo) {
    // Missing folders are not created; the write fails with Io.
    auto written = writeString(folder_ / "no" / "such" / "options.ini", "A", "k", std::string_view("v"));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is(Code::Io));
}

// The writer runs with a file-size limit below the size of the file it writes,
// so it is stopped in the middle of writing: killed by the kernel, or with a
// failing write. Either way the old file stays whole.
TEST_F(ProfileTest, AWriterStoppedMidWriteNeverLeavesAHalfFile) {
    // The helper gets a limit of 65536 bytes. The content here is what must survive unchanged.
    const std::string before = "[Head]\nfirst=1\n[Data]\nBlob=small\nTail=end\n[Last]\nlast=1\n";
    struct Case {
        const char *mode;
        bool killed;
    };
    // In "kill" mode the child must end by SIGXFSZ. In "fail" mode it must exit normally with 3,
    // the code that shows the failed write was reported.
    for (const Case c : {Case{"kill", true}, Case{"fail", false}}) {
        SCOPED_TRACE(c.mode);
        writeAll(file_, before);
        pid_t child = test::startHelper({"profile-limited", file_.string(), c.mode, "65536"});
        ASSERT_GT(child, 0);
        int status = test::waitChild(child);
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3) << "the failed write was reported as success";
        }
        // Either way the file keeps every old byte and still reads as before.
        EXPECT_EQ(readAll(file_), before);
        EXPECT_EQ(getString(file_, "Data", "Tail", ""), "end");
    }
    // A temporary file left by the killed writer is cleared by the next write.
    ASSERT_TRUE(writeString(file_, "Head", "first", std::string_view("2")));
    // After one successful write, no file in the folder has ".tmp." in its name.
    for (const auto &entry : fs::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    EXPECT_EQ(readAll(file_), "[Head]\nfirst=2\n[Data]\nBlob=small\nTail=end\n[Last]\nlast=1\n");
}

TEST_F(ProfileTest, WritersInTwoProcessesLoseNothing) {
    // The leading comment must survive all the writes; the last check compares its first 24 bytes.
    writeAll(file_, "; shared by two writers\n[Shared]\n");
    // Two helpers and this process each add kKeys keys, so 450 at the end. Each missing key would
    // be one writer's change overwritten by another.
    constexpr int kKeys = 150;
    pid_t a = test::startHelper({"profile-writes", file_.string(), "a", std::to_string(kKeys)});
    pid_t b = test::startHelper({"profile-writes", file_.string(), "b", std::to_string(kKeys)});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // And this process writes a third set meanwhile.
    for (int i = 0; i < kKeys; ++i)
        ASSERT_TRUE(writeString(file_, "Shared", "c" + std::to_string(i), std::to_string(i)));
    int sa = test::waitChild(a), sb = test::waitChild(b);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    EXPECT_EQ(section(file_, "Shared").size(), 3u * kKeys);
    for (const char *prefix : {"a", "b", "c"})
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(getInt(file_, "Shared", prefix + std::to_string(i), -1), i);
    // "; shared by two writers\n" is exactly 24 characters.
    EXPECT_EQ(readAll(file_).substr(0, 24), "; shared by two writers\n");
}

}  // namespace
}  // namespace platform::profile
