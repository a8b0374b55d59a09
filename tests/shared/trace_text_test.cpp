// Trace lines: the format of each level, the levels that format nothing, the cut lengths.
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shared/trace_text.h"

namespace {

struct LevelCase {
    int level;
    const char *expect;  // nullptr: no text
};
// Each line is the prefix and message, then a tab, the function and line in brackets, another tab,
// the file and a newline; levels 2 and 4 format nothing, while 7 and -1 use the plain prefix.
const LevelCase kLevels[] = {
    {0, "[Quillon-Info] open 3 \t[ Dev::Open\t(Line:42) ] \tdev.cpp \n"},
    {1, "[Quillon-Err] open 3 \t[ Dev::Open\t(Line:42) ] \tdev.cpp \n"},
    {2, nullptr},
    {3, "[Quillon-Exception] open 3 \t[ Dev::Open\t(Line:42) ] \tdev.cpp \n"},
    {4, nullptr},
    {5, "[Quillon-Etc] open 3 \t[ Dev::Open\t(Line:42) ] \tdev.cpp \n"},
    {7, "[Quillon] open 3 \t[ Dev::Open\t(Line:42) ] \tdev.cpp \n"},
    {-1, "[Quillon] open 3 \t[ Dev::Open\t(Line:42) ] \tdev.cpp \n"},
};

TEST(TraceText, EachLevelHasItsFormat) {
    for (const auto &c : kLevels) {
        SCOPED_TRACE(c.level);
        const char *line = FormatTraceText("dev.cpp", "Dev::Open", 42, c.level, "open %d", 3);
        if (!c.expect) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, c.expect);
    }
}

TEST(TraceText, LongMessageAndLineAreCut) {
    const std::string big(5000, 'm');
    const char *line = FormatTraceText("f.cpp", "F", 1, 0, "%s", big.c_str());
    ASSERT_NE(line, nullptr);
    // The message is cut to 4095 characters before the rest of the line is added.
    const std::string expectStart = "[Quillon-Info] " + std::string(4095, 'm') + " \t[ F\t(Line:1) ] \tf.cpp \n";
    EXPECT_EQ(std::string(line), expectStart);

    const std::string file(9000, 'f');
    line = FormatTraceText(file.c_str(), "F", 1, 0, "x");
    ASSERT_NE(line, nullptr);
    // A 9000-character file name cuts the whole line to 8191 characters.
    EXPECT_EQ(std::strlen(line), 8191u);
}

TEST(TraceText, AnotherThreadDoesNotOverwriteMyLine) {
    const char *mine = FormatTraceText("a.cpp", "A", 1, 0, "mine");
    std::thread([] { (void)FormatTraceText("b.cpp", "B", 2, 1, "theirs"); }).join();
    // The first result is still intact after another thread has formatted a line.
    EXPECT_STREQ(mine, "[Quillon-Info] mine \t[ A\t(Line:1) ] \ta.cpp \n");
}

}  // namespace
