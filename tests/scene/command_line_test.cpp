// lmscene's arguments: the documented example, and every kind of bad input refused with a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lmscene/command_line.h"

namespace {

using Args = std::vector<std::string>;

// Every option of the shot is given once; the values are exact in binary, so EXPECT_EQ can compare
// them, except for the club speed derived from them.
TEST(CommandLine, TheExampleSetsTheShot) {
    // --trace-head takes no value, so it can close the list; a value-taking option left last would
    // be refused with "needs a value" instead.
    auto cl = lmscene::parseCommandLine({"--out", "/tmp/x", "--speed", "55", "--launch", "14", "--direction", "-3",
                                         "--spin", "2500", "--axis", "-7", "--ball", "pelk", "--club", "putter",
                                         "--putter-face", "dark", "--seed", "42", "--time-offset", "35",
                                         "--extra-ball", "200,-150", "--clutter", "3", "--trace-head"});
    // ASSERT stops here on failure because cl-> below would read a result that holds an error; the
    // error text is streamed to show why parsing failed.
    ASSERT_TRUE(cl) << cl.error().text;
    const lmscene::SceneSpec &s = cl->spec;
    EXPECT_EQ(cl->out, "/tmp/x");
    EXPECT_EQ(s.ball.speedMps, 55.0);
    EXPECT_EQ(s.ball.launchDeg, 14.0);
    EXPECT_EQ(s.ball.directionDeg, -3.0);
    EXPECT_EQ(s.ball.spinRpm, 2500.0);
    EXPECT_EQ(s.ball.spinAxisDeg, -7.0);
    EXPECT_EQ(s.ballType, lmscene::BallType::Pelk);
    EXPECT_EQ(s.club.type, lmscene::ClubType::Putter);
    EXPECT_EQ(s.club.putterFace, lmscene::PutterFace::Dark);
    // No --club-speed is given, so the expected club speed is the ball speed over 1.2: 55 / 1.2 ≈
    // 45.833 m/s, compared with a tolerance because the division is inexact.
    EXPECT_NEAR(s.club.speedMps, 55.0 / 1.2, 1e-9);  // from the ball speed when none is given
    EXPECT_EQ(s.seed, 42u);
    EXPECT_EQ(s.capture.sensorOffsetUs, 35.0);
    // Asserted before balls[0] is read, so a missing extra ball fails the test instead of indexing
    // an empty vector.
    ASSERT_EQ(s.extras.balls.size(), 1u);
    // "200,-150" is read as X then Z.
    EXPECT_EQ(s.extras.balls[0].x, 200.0);
    EXPECT_EQ(s.extras.balls[0].z, -150.0);
    EXPECT_EQ(s.extras.clutter, 3);
    // The bare flag sets the mode to 1.
    EXPECT_EQ(s.capture.windows.traceHeadMode, 1u);
}

// One refused argument list and a fragment that its error text must contain.
struct BadCase {
    Args args;
    // A substring of the message, matched with find, not the whole text.
    const char *says;
};
// Each case after the first passes --out, so the refusal comes from its single bad option and not
// from the missing directory; "60x" and "nan" show that trailing text and non-finite values both
// count as not a number.
const BadCase kBad[] = {
    {{"--speed", "60"}, "--out DIR is required"},
    {{"--out", "d", "--speed", "fast"}, "not a number"},
    {{"--out", "d", "--speed", "60x"}, "not a number"},
    {{"--out", "d", "--speed", "nan"}, "not a number"},
    {{"--out", "d", "--launch", "95"}, "outside"},
    {{"--out", "d", "--speed"}, "needs a value"},
    {{"--out", "d", "--ball", "titleist"}, "unknown ball type"},
    {{"--out", "d", "--club", "wedge"}, "unknown club"},
    {{"--out", "d", "--putter-face", "grey"}, "unknown putter face"},
    {{"--out", "d", "--seed", "1.5"}, "whole number"},
    {{"--out", "d", "--extra-ball", "200"}, "expected X,Z"},
    {{"--out", "d", "--frobnicate"}, "unknown option"},
    {{"--out", "d", "--swing", "--club", "none"}, "--swing needs a club"},
    {{"--out", "d", "--swing-images", "0"}, "outside"},
    {{"--out", "d", "--exposure-jump", "2.5"}, "whole number"},
};

TEST(CommandLine, BadInputIsRefusedWithAMessage) {
    for (const BadCase &c : kBad) {
        auto cl = lmscene::parseCommandLine(c.args);
        // ASSERT_FALSE before error() is read, since a successful result carries no error; the
        // streamed fragment names the failing case.
        ASSERT_FALSE(cl) << c.says;
        // npos means the expected fragment is absent; the actual message is printed for
        // comparison.
        EXPECT_NE(cl.error().text.find(c.says), std::string::npos) << cl.error().text;
    }
}

}  // namespace
