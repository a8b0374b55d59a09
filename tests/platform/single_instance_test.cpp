// Named locks: one holder across processes, release on close and on the holder's death, never inherited.
#include "platform/single_instance.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "platform/process.h"
#include "temp_folder.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Exit codes of the helper's lock-try command: kAcquired when it got the lock, kHeld when another
// holder had it.
constexpr int kAcquired = 0, kHeld = 4;

// Each test gets its own empty folder as XDG_RUNTIME_DIR, so the lock files it makes land there
// and vanish with it.
class NamedLockTest : public ::testing::Test {
protected:
    test::TempFolder folder_;
    // Declared after folder_, so folder_ already exists when its path is read here, and env_ is
    // destroyed first, restoring the variable before the folder is removed.
    test::ScopedEnv env_{"XDG_RUNTIME_DIR", folder_.path().string()};
};

TEST_F(NamedLockTest, OneHolderAtATime) {
    {
        auto first = NamedLock::acquire("Quillon7");
        ASSERT_TRUE(first) << first.error().text;
        // The lock file lives in a "quillon" subfolder of the runtime folder, and that subfolder
        // is made owner-only: rwx for the owner, nothing for group or others.
        EXPECT_TRUE(fs::exists(folder_ / "quillon" / "Quillon7.lock"));
        EXPECT_EQ(fs::status(folder_ / "quillon").permissions() & fs::perms::all, fs::perms::owner_all);

        // A second acquire in the same process is refused as well, not just one from another
        // process.
        auto again = NamedLock::acquire("Quillon7");
        ASSERT_FALSE(again);
        EXPECT_TRUE(again.error().is(InstanceCode::AlreadyHeld));
        // The helper runs as a separate process, so this shows the lock is seen across processes
        // and that another name is independent of it.
        EXPECT_EQ(test::runHelper({"lock-try", "Quillon7"}), kHeld);
        EXPECT_EQ(test::runHelper({"lock-try", "Other"}), kAcquired);

        // After the move, first is a moved-from object and moved holds the lock; both are
        // destroyed at the closing brace.
        NamedLock moved = std::move(*first); // the lock travels with the object
        EXPECT_EQ(test::runHelper({"lock-try", "Quillon7"}), kHeld);
    }
    // Both objects are gone here, so the lock is free for another process and for this one.
    EXPECT_EQ(test::runHelper({"lock-try", "Quillon7"}), kAcquired);
    EXPECT_TRUE(NamedLock::acquire("Quillon7"));
}

TEST_F(NamedLockTest, ReleasedWhenTheHolderDies) {
    const fs::path ready = folder_ / "ready";
    pid_t holder = test::startHelper({"lock-hold", "Quillon7", ready.string()});
    ASSERT_GT(holder, 0);
    // Waits at most 3000 × 10 ms = 30 s for the ready file, which the helper writes only after its
    // acquire succeeded.
    for (int i = 0; i < 3000 && !fs::exists(ready); ++i)
        ::usleep(10000); // guard only
    ASSERT_TRUE(fs::exists(ready));
    EXPECT_TRUE(NamedLock::acquire("Quillon7").error().is(InstanceCode::AlreadyHeld));
    ::kill(holder, SIGKILL);
    // Reaping the killed child means it no longer exists, so its hold has ended when the next
    // acquire runs.
    test::waitChild(holder);
    EXPECT_TRUE(NamedLock::acquire("Quillon7"));
}

TEST_F(NamedLockTest, AStartedProgramDoesNotInheritTheLock) {
    auto lock = NamedLock::acquire("Quillon7");
    ASSERT_TRUE(lock);
    // The child is started while the lock is held; if it had inherited the lock's descriptor, the
    // lock would outlive this process's release.
    auto sleeper = spawnProcess({"sleep", "300"});
    ASSERT_TRUE(sleeper);
    // Assigning the new result destroys the previous NamedLock, which releases the first name.
    lock = NamedLock::acquire("Other"); // drops the first lock
    // The sleeper is still alive here, so getting kAcquired shows it never held the lock.
    EXPECT_EQ(test::runHelper({"lock-try", "Quillon7"}), kAcquired);
    ::kill(*sleeper, SIGKILL);
    (void)waitProcess(*sleeper);
}

TEST_F(NamedLockTest, BadNamesAndUnsafeFolders) {
    // Names that are empty, contain a parent reference or separator, or start with a dot are
    // refused as InvalidName.
    for (const char *name : {"", "../escape", "a/b", ".hidden"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(NamedLock::acquire(name).error().is(InstanceCode::InvalidName));
    }
    // A runtime folder that others may write to is refused.
    ASSERT_TRUE(NamedLock::runtimeFolder());
    ::chmod((folder_ / "quillon").c_str(), 0777);
    // With the quillon folder writable by everyone, acquire must fail with Io rather than use it.
    auto unsafe = NamedLock::acquire("Quillon7");
    ASSERT_FALSE(unsafe);
    EXPECT_TRUE(unsafe.error().is(InstanceCode::Io));
}

}  // namespace
}  // namespace platform
