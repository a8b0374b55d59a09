// The application object's logic: options.ini defaults, the command table, the show-corrupted switch, the lock.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "scripted_prompt.h"
#include "temp_folder.h"
#include "viewer_app_core.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;
namespace profile = platform::profile;

// Records each command forwarded to the target as one text entry, in call order. openBufferSize
// logs count/minimum, for example "buffers 6/6".
struct Calls final : AppCommandTarget {
    void openAbout() override { log.push_back("about"); }
    void openSaveImageSettings() override { log.push_back("save-image"); }
    void openBufferSize(int count, int minimum) override {
        log.push_back("buffers " + std::to_string(count) + "/" + std::to_string(minimum));
    }
    void forceIp() override { log.push_back("force-ip"); }
    void vsub() override { log.push_back("vsub"); }
    void multicast() override { log.push_back("multicast"); }
    std::vector<std::string> log;
};

// Each test takes the single-instance lock in a runtime folder of its own.
struct Startup : ::testing::Test {
    // folder is declared first, so it is built before runtime and env, which read its path.
    // XDG_RUNTIME_DIR and QUILLON_KEYSTORE_DIR point inside the temp folder.
    Startup()
        : runtime(folder.path().string() + "/xdg"), env("XDG_RUNTIME_DIR", runtime),
          keys("QUILLON_KEYSTORE_DIR", folder.path().string() + "/keys") {
        fs::create_directories(runtime);
        // The runtime folder gets owner-only permissions (0700).
        fs::permissions(runtime, fs::perms::owner_all);
    }
    fs::path options() const { return folder / "options.ini"; }
    platform::test::TempFolder folder;
    std::string runtime;
    platform::test::ScopedEnv env;
    platform::test::ScopedEnv keys;
    test::ScriptedPrompt prompt;
};

// Each case starts from a given options.ini, or none, runs writeDefaultOptions, and checks one
// section's keys. It then runs the listed commands and compares the forwarded calls and the
// messages shown.
TEST_F(Startup, OptionsDefaultsAndCommands) {
    using Keys = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *what;
        std::optional<std::string> before;  // nullopt: no options.ini
        const char *section;
        Keys expect;  // the section's keys after start-up
        std::vector<int> commands;
        std::vector<std::string> calls;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no file: all five sections", std::nullopt, "USE_FRAME_LIMIT", Keys{{"Enable", "1"}, {"DisplayCondition_MS", "30"}},
         {}, {}, {}},
        {"frame limit with only Enable gets no interval", "[USE_FRAME_LIMIT]\nEnable=0\n", "USE_FRAME_LIMIT",
         Keys{{"Enable", "0"}}, {}, {}, {}},
        {"an existing section keeps its keys", "[vsub]\nEnable=yes\nExtra=7\n", "vsub",
         Keys{{"Enable", "yes"}, {"Extra", "7"}}, {kCmdVSub}, {"vsub"}, {}},
        {"VSub without Enable is refused", "[VSUB]\nOther=1\n", "VSUB", Keys{{"Other", "1"}}, {kCmdVSub}, {},
         {"Only administrator can control."}},
        {"VSub with Enable=0 is refused", std::nullopt, "VSUB", Keys{{"Enable", "0"}}, {kCmdVSub}, {},
         {"Only administrator can control."}},
        {"buffer size opens with 2 without [BUFFER_SIZE]", std::nullopt, "LAG_MODE", Keys{{"Enable", "0"}},
         {kCmdBufferSize}, {"buffers 2/2"}, {}},
        {"buffer size reads [BUFFER_SIZE] default", "[BUFFER_SIZE]\ndefault=6\n", "BUFFER_SIZE",
         Keys{{"default", "6"}}, {kCmdBufferSize}, {"buffers 6/6"}, {}},
        {"forwarded commands", std::nullopt, "USE_IP_CAMERA", Keys{{"Enable", "0"}},
         {kCmdForceIp, kCmdMultiCasting, kCmdAbout, kCmdSaveImageSettings, kCmdNew},
         {"force-ip", "multicast", "about", "save-image"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Any file from the previous case is removed first.
        fs::remove(options());
        if (c.before) std::ofstream(options()) << *c.before;
        // A fresh prompt for each case shadows the fixture's one, so only this case's messages are
        // compared.
        test::ScriptedPrompt prompt;
        Calls calls;
        ViewerAppCore core(folder.path(), prompt);
        core.setTarget(&calls);
        core.writeDefaultOptions();
        ASSERT_TRUE(fs::exists(options()));
        std::vector<std::string> sections = profile::sectionNames(options());
        // All five default sections must exist whatever the file held before.
        for (const char *name : {"VSUB", "LAG_MODE", "USE_FRAME_LIMIT", "USE_OLD_MAINTENANCE", "USE_IP_CAMERA"})
            EXPECT_TRUE(core.options()->IsSectionExist(name)) << name;
        EXPECT_EQ(profile::section(options(), c.section), c.expect);
        for (int command : c.commands) EXPECT_TRUE(core.execute(command));
        EXPECT_EQ(calls.log, c.calls);
        std::vector<std::string> shown;
        for (const auto &m : prompt.messages) shown.push_back(m.text);
        EXPECT_EQ(shown, c.messages);
    }
}

// A second start on an existing options.ini leaves it byte for byte the same.
TEST_F(Startup, SecondStartKeepsTheFileAsItIs) {
    ViewerAppCore first(folder.path(), prompt);
    first.writeDefaultOptions();
    std::stringstream before;
    before << std::ifstream(options()).rdbuf();
    ViewerAppCore second(folder.path(), prompt);
    second.writeDefaultOptions();
    std::stringstream after;
    after << std::ifstream(options()).rdbuf();
    EXPECT_EQ(before.str(), after.str());
}

// Without an options file, the buffer size dialog still opens with 2/2.
TEST_F(Startup, BufferSizeWithoutOptionsFileIsTwo) {
    Calls calls;
    ViewerAppCore core(folder.path(), prompt);
    core.setTarget(&calls);
    EXPECT_TRUE(core.execute(kCmdBufferSize));
    EXPECT_EQ(calls.log, std::vector<std::string>{"buffers 2/2"});
    // VSub without an options file is refused too.
    core.execute(kCmdVSub);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].text, "Only administrator can control.");
    // An unknown command id is not handled, and execute returns false.
    EXPECT_FALSE(core.execute(12345));
}

TEST_F(Startup, ShowCorruptedToggles) {
    ViewerAppCore core(folder.path(), prompt);
    struct Step {
        int before;
        int after;
    };
    // 1 becomes 0; anything else becomes 1.
    for (Step s : {Step{1, 0}, Step{0, 1}, Step{7, 1}, Step{-1, 1}}) {
        core.setShowCorrupted(s.before);
        core.execute(kCmdShowCorrupted);
        EXPECT_EQ(core.showCorruptedSwitch().load(), s.after) << s.before;
        EXPECT_EQ(core.isChecked(kCmdShowCorrupted), s.after != 0);
    }
    // The buffer size command is never shown as checked.
    EXPECT_FALSE(core.isChecked(kCmdBufferSize));
}

// The lock is held per runtime folder. A second core in the same folder is refused and sees a
// running instance.
TEST_F(Startup, OneInstancePerRuntimeFolder) {
    ViewerAppCore first(folder.path(), prompt);
    ASSERT_TRUE(first.acquireInstanceLock());
    ViewerAppCore second(folder.path(), prompt);
    EXPECT_FALSE(second.acquireInstanceLock());
    EXPECT_TRUE(second.alreadyRunning());
    // Another user session (another runtime folder) starts.
    const std::string other = folder.path().string() + "/xdg-other";
    fs::create_directories(other);
    fs::permissions(other, fs::perms::owner_all);
    platform::test::ScopedEnv otherEnv("XDG_RUNTIME_DIR", other);
    ViewerAppCore third(folder.path(), prompt);
    // Another runtime folder gets its own lock while the first is still held.
    EXPECT_TRUE(third.acquireInstanceLock());
}

// When XDG_RUNTIME_DIR names a plain file, acquiring the lock succeeds and no other instance is
// reported.
TEST_F(Startup, UnusableRuntimeFolderIsNoOtherInstance) {
    // A runtime folder that is a plain file: no lock can be made, and none is held by anyone.
    const std::string notAFolder = folder.path().string() + "/plain-file";
    std::ofstream(notAFolder) << "x";
    platform::test::ScopedEnv env("XDG_RUNTIME_DIR", notAFolder);
    ViewerAppCore core(folder.path(), prompt);
    EXPECT_TRUE(core.acquireInstanceLock());
    EXPECT_FALSE(core.alreadyRunning());
}

}  // namespace
}  // namespace viewer
