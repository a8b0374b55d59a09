// The options file: each key's default and conversion, the allowed-address text with its refusals, and
// the write-back of a missing IP_RANGE that leaves every other line alone.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kiv/kiv.h"
#include "kiv/kiv_options.h"
#include "kiv_fixture.h"
#include "platform/crash_report.h"
#include "platform/profile.h"

namespace {

using namespace kivtest;

// kiv::kOptionsFile is relative to the working folder, which the scratch environment points into
// its own work folder.
const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder("kiv-options"));

std::string narrow(const wchar_t *text) {
    // Each wchar_t is cut to a char, so only ASCII text comes out unchanged.
    return std::string(text, text + std::wcslen(text));  // ASCII only here
}

void writeOptions(const std::string &text) {
    // The trunc flag makes each call replace the whole file; the temporary stream flushes and
    // closes at the end of the statement.
    std::ofstream(kiv::kOptionsFile, std::ios::binary | std::ios::trunc) << text;
}

TEST(OptionsFile, KeysReadWithTheirDefaultsAndConversions) {
    struct Case {
        const char *what;
        const char *file;
        // Passed as readKivOptions' second argument; the second case shows ERRORRATE_3D_MATCHING
        // falls back to it when the key is absent.
        int threshold;  // the value the object holds, the threshold's default
        void (*check)(const kiv::KivOptions &);
    } const cases[] = {
        {"no file: every default", nullptr, 0,
         [](const kiv::KivOptions &o) {
             EXPECT_EQ(o.multiBallNum, 14);
             EXPECT_EQ(o.swingMotionImageWidth, 800);
             EXPECT_EQ(o.swingMotionImageHeight, 210);
             EXPECT_EQ(o.swingMotionImageCount, 27);
             EXPECT_FLOAT_EQ(o.clubSpeedRatio, 1.0f);
             EXPECT_FLOAT_EQ(o.clubSpeedOffset, 0.0f);
             EXPECT_EQ(o.multiBallFpsFixed, 500);
             EXPECT_EQ(o.multiBallFps, 5);
             EXPECT_EQ(o.nextIdx, 0);
             EXPECT_EQ(o.maxLogNum, 3000);
             EXPECT_EQ(o.maxShotLogNum, 100);
             EXPECT_EQ(o.dumpFileWrite, 1);
             EXPECT_EQ(o.errorRate3DMatching, 0);
         }},
        {"the threshold defaults to the object's value", "", 37,
         [](const kiv::KivOptions &o) { EXPECT_EQ(o.errorRate3DMatching, 37); }},
        {"set values, reals with fractions", "[DEVEL]\nMULTIBALL_NUM=20\nCLUBSPEED_RATIO=1.25\nCLUBSPEED_OFFSET=-0.5\n"
                                             "SWINGMOTION_EXTENDED_ROI=1\n[LOG]\nMAX_SHOTLOG_NUM=40\nNEXT_IDX=12\n"
                                             "[THRESHOLD]\nERRORRATE_3D_MATCHING=9\n", 37,
         [](const kiv::KivOptions &o) {
             EXPECT_EQ(o.multiBallNum, 20);
             EXPECT_FLOAT_EQ(o.clubSpeedRatio, 1.25f);
             EXPECT_FLOAT_EQ(o.clubSpeedOffset, -0.5f);
             EXPECT_EQ(o.swingMotionExtendedRoi, 1);
             EXPECT_EQ(o.maxShotLogNum, 40);
             EXPECT_EQ(o.nextIdx, 12);
             EXPECT_EQ(o.errorRate3DMatching, 9);
         }},
        {"non-numbers read as 0", "[DEVEL]\nMULTIBALL_NUM=many\nCLUBSPEED_RATIO=fast\nSWINGMOTION_IMAGE_WIDTH=wide\n"
                                  "[LOG]\nMAX_LOG_NUM=x3\n", 0,
         [](const kiv::KivOptions &o) {
             // A non-number reads as 0 instead of the key's default, for example
             // MULTIBALL_NUM=many gives 0 and not 14.
             EXPECT_EQ(o.multiBallNum, 0);
             EXPECT_FLOAT_EQ(o.clubSpeedRatio, 0.0f);
             EXPECT_EQ(o.swingMotionImageWidth, 0);
             EXPECT_EQ(o.maxLogNum, 0);
         }},
        {"switches are set only by 1", "[DEVEL]\nUSE_SHIFT_SLAVE_SHOT_IMAGE=2\n[LOG]\nFIX_LOG_DIR_INDEX=-1\n"
                                       "SAVE_READY_IMAGE_FIRST=1\nDUMP_FILE_WRITE=3\n", 0,
         [](const kiv::KivOptions &o) {
             // USE_SHIFT_SLAVE_SHOT_IMAGE=2 and FIX_LOG_DIR_INDEX=-1 read as 0, and
             // DUMP_FILE_WRITE=3 gives 0 although its default is 1.
             EXPECT_EQ(o.useShiftSlaveShotImage, 0);
             EXPECT_EQ(o.fixLogDirIndex, 0);
             EXPECT_EQ(o.saveReadyImageFirst, 1);
             EXPECT_EQ(o.dumpFileWrite, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first gives the no-file case; a case with an empty string writes an
        // empty file instead.
        std::filesystem::remove(kiv::kOptionsFile);
        if (c.file) writeOptions(c.file);
        c.check(kiv::readKivOptions(kiv::kOptionsFile, c.threshold));
    }
}

TEST(OptionsFile, AddressRangeTextGivesItsPairs) {
    using Pairs = std::array<std::pair<int, int>, 4>;
    constexpr std::pair<int, int> all{0, 255};
    struct Case {
        const char *text;
        Pairs pairs;
        bool refused;
    } const cases[] = {
        {"192.168.1-20.*", {{{192, 192}, {168, 168}, {1, 20}, all}}, false},
        {"*.*.*.*", {{all, all, all, all}}, false},
        {"10.0.0.1.5", {{{10, 10}, {0, 0}, {0, 0}, {1, 1}}}, false},  // a fifth part is ignored
        {"10..5.7.9", {{{10, 10}, {5, 5}, {7, 7}, {9, 9}}}, false},    // consecutive dots are one
        {"172.16", {{{172, 172}, {16, 16}, all, all}}, false},         // missing parts allow every value
        {"", {{all, all, all, all}}, false},
        {"300.1.1.1", {{all, {1, 1}, {1, 1}, {1, 1}}}, true},          // would wrap to 44
        {"1.5-2.1.1", {{{1, 1}, all, {1, 1}, {1, 1}}}, true},          // low end above high end
        {"1.2-256.3.4", {{{1, 1}, all, {3, 3}, {4, 4}}}, true},
        {"a.1.1.1", {{all, {1, 1}, {1, 1}, {1, 1}}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string refused;
        // The conversion writes its refusal text into the second argument; the test treats
        // non-empty text as refused.
        const TDEVICE_IP_RANGE range = kiv::ConvertStringToIPRange(c.text, &refused);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(range.octets[i].nLow, c.pairs[i].first) << "part " << i;
            EXPECT_EQ(range.octets[i].nHigh, c.pairs[i].second) << "part " << i;
        }
        EXPECT_EQ(!refused.empty(), c.refused) << refused;
    }
}

TEST(OptionsFile, MissingAddressRangeIsWrittenBackAndNothingElseChanges) {
    // It has a comment, a blank line and a NETWORK section without IP_RANGE followed by another
    // section, so the check shows where the new line goes and that nothing else moves.
    const std::string before = "; tuning\n[DEVEL]\nMULTIBALL_NUM=9\n\n[NETWORK]\nOTHER=1\n[LOG]\nNEXT_IDX=4\n";
    writeOptions(before);
    // Reading a missing range yields "*.*.*.*" and writes it into the file, which the next lines
    // check.
    EXPECT_EQ(kiv::readIPRangeText(kiv::kOptionsFile), "*.*.*.*");
    const std::string after = readFile(kiv::kOptionsFile);
    // Reading the key back through the profile reader confirms it landed under NETWORK.
    EXPECT_EQ(platform::profile::getString(kiv::kOptionsFile, "NETWORK", "IP_RANGE", ""), "*.*.*.*");
    // Every line of before is still there, in its order; the only new line is the range.
    std::istringstream was(before), now(after);
    std::string line, added;
    std::vector<std::string> kept;
    while (std::getline(now, line)) {
        // A prefix test, because rfind at position 0 can only match at the start.
        if (line.rfind("IP_RANGE", 0) == 0) added = line;
        else kept.push_back(line);
    }
    std::vector<std::string> original;
    while (std::getline(was, line)) original.push_back(line);
    // With the added line taken out, what remains must equal the original lines exactly, the
    // comment and blank line included.
    EXPECT_EQ(kept, original);
    EXPECT_EQ(added, "IP_RANGE=*.*.*.*");

    // A range that is present is read as it is and not rewritten.
    writeOptions("[NETWORK]\nIP_RANGE=10.1.*.*\n");
    EXPECT_EQ(kiv::readIPRangeText(kiv::kOptionsFile), "10.1.*.*");
    // Compared byte for byte, so any rewrite of a file that already has the range would fail.
    EXPECT_EQ(readFile(kiv::kOptionsFile), "[NETWORK]\nIP_RANGE=10.1.*.*\n");
}

TEST(OptionsFile, MacAddressTextFitsOnlyUpToTwentyCharacters) {
    struct Case {
        const wchar_t *mac;
        int result;
    } const cases[] = {
        {L"00:11:22:33:44:60", 1},
        {L"00112233445566778899", 1},   // exactly 20
        {L"00:11:22:33:44:55:667", 0},  // 21
        {L"", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.mac));
        TSENSOR_INFO info;
        // Bytes the copy never writes keep their 'Z'.
        std::memset(static_cast<void *>(&info), 'Z', sizeof info);  // poison, to see what is written
        // The cases put the limit at 20 characters: 20 are accepted and 21 are refused.
        EXPECT_EQ(CKiv::CopyMacAddress(c.mac, info), c.result);
        if (c.result) {
            EXPECT_STREQ(info.szMacAddress, narrow(c.mac).c_str());
        } else {
            // The first byte still being 'Z' shows nothing was copied.
            EXPECT_EQ(info.szMacAddress[0], 'Z') << "a refused text leaves the record as it was";
        }
    }
}

/// The programs this process has started, by their ids.
std::string childrenOfThisProcess() {
    std::string out;
    // Each thread of this process has its own children file, so the results are joined over every
    // entry in task.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        out += readFile(task.path() / "children");
    return out;
}

TEST(OptionsFile, CrashLeavesTheDumpOnlyWhenItsSwitchIsOn) {
    // Both switch values in one test: the dump lies in the program folder, which other tests share.
    const std::filesystem::path dump = platform::programFolder() / "KivDump.dmp";
    // Removed before the loop so the first round cannot see a dump left by an earlier run.
    std::filesystem::remove(dump);
    for (int dumpFileWrite : {1, 0}) {
        SCOPED_TRACE(dumpFileWrite);
        writeOptions("[LOG]\nDUMP_FILE_WRITE=" + std::to_string(dumpFileWrite) + "\n");
        // The fault happens in a forked child, so only the child dies.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A store to a page without access faults as a stray pointer does.
            void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            // A failed mapping exits normally, and the WIFSIGNALED check then fails.
            if (page == MAP_FAILED) _exit(2);
            // The child constructs CKiv after the options file is written, and the test shows that
            // the switch read there decides whether the fault leaves the dump.
            auto *kiv = new CKiv;
            (void)kiv;
            *static_cast<volatile int *>(page) = 1;
            // This is reached only if the store did not fault, which also fails the signal check.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        // The dump must exist exactly when DUMP_FILE_WRITE is 1.
        EXPECT_EQ(std::filesystem::exists(dump), dumpFileWrite == 1);
        // Cleared so the next round starts without a dump.
        std::filesystem::remove(dump);
    }
}

TEST(OptionsFile, ConstructionStartsNoOtherProgram) {
    writeOptions("[LOG]\nDUMP_FILE_WRITE=0\n");  // this process keeps its own crash handling
    // Child lists are taken before, during and after the object's life, so a program it started
    // and left running would also show.
    const std::string before = childrenOfThisProcess();
    {
        CKiv kiv;
        EXPECT_EQ(childrenOfThisProcess(), before);
    }
    EXPECT_EQ(childrenOfThisProcess(), before);
}

}  // namespace
