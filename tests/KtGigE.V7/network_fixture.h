// Shared pieces of the camera SDK's network tests: scratch folders, transport probes, child processes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korto/korto.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"
#include "ktgige/kt_interface.h"

extern char **environ;

namespace sdktest {

using namespace KTSDK;

inline const char *env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

/// Why the transport cannot open this camera yet (empty: it can). Probes the
/// device open and the data stream through the front, closing what it opened.
inline std::string transportGap(KtInterface *iface, const char *deviceId) {
    DEV_HANDLE device = nullptr;
    GC_ERROR err = IFOpenDevice(iface->GetInterfaceHandle(), deviceId, DEVICE_ACCESS_CONTROL, &device);
    if (err == GC_ERR_NOT_IMPLEMENTED)
        return "the GigE module cannot open devices yet (IFOpenDevice not implemented)";
    if (err != GC_ERR_SUCCESS) return {};  // the SDK's own open reports it
    std::string gap;
    char id[260] = {};
    size_t size = sizeof id;
    DS_HANDLE stream = nullptr;
    err = DevGetDataStreamID(device, 0, id, &size);
    if (err == GC_ERR_SUCCESS) err = DevOpenDataStream(device, id, &stream);
    if (err == GC_ERR_NOT_IMPLEMENTED)
        gap = "the GigE module has no data streams yet (DevOpenDataStream not implemented)";
    if (stream) (void)DSClose(stream);
    (void)DevClose(device);
    return gap;
}

/// Runs a program with an argument vector (no shell) and returns its standard output.
inline std::string runCapture(const std::vector<std::string> &argv, int *status = nullptr) {
    char path[] = "/tmp/qs-sdk-out-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int st = -1;
    if (rc == 0) waitpid(pid, &st, 0);
    if (status) *status = st;
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return out;
}

/// A program started in the background; stopped (SIGTERM, then reaped) with the object.
class Child {
public:
    explicit Child(const std::vector<std::string> &argv) {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

/// Settings and event-log files of one test run stay in a folder of their own.
class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TESTNET_PEER_IP")) GTEST_SKIP() << "not inside the test network";
        scratch_ = std::filesystem::temp_directory_path() / ("qs-sdkcam-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch_);
        setenv("QUILLON_KEYSTORE_DIR", (scratch_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (scratch_ / "state").c_str(), 1);
    }
    void TearDown() override {
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    /// Reads a feature as text (query 0xF0); "" with a test failure when refused.
    static std::string feature(KtCamera *camera, const char *name) {
        char text[512] = {};
        uint64_t size = sizeof text;
        RESULT r = camera->GetCustomCommand(name, text, &size);
        EXPECT_EQ(r, RESULT_SUCCESS) << name << ": " << GetResultText(r);
        return text;
    }

    std::filesystem::path scratch_;
};

}  // namespace sdktest
