// Shared pieces of the SDK's tests: a scratch working folder with its own key store, emulated units in the
// peer namespace, polling waits.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace kivtest {

inline std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

inline bool inTestNet() { return std::getenv("QUILLON_TESTNET_PEER_IP") != nullptr; }

/// The program's working folder (the options file is relative to it), key store and state folder, all in
/// one scratch folder removed at the end.
class ScratchWorkingFolder : public ::testing::Environment {
public:
    explicit ScratchWorkingFolder(std::string tag) : tag_(std::move(tag)) {}
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("qs-" + tag_ + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "work");
        std::filesystem::create_directories(root_ / "keys");
        std::filesystem::create_directories(root_ / "state");
        setenv("QUILLON_KEYSTORE_DIR", (root_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (root_ / "state").c_str(), 1);
        setenv("QUILLON_EVENTLOG_SYSLOG", "0", 1);
        std::filesystem::current_path(root_ / "work");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path work() { return std::filesystem::current_path(); }

private:
    std::string tag_;
    std::filesystem::path root_;
};

/// Runs a program with an argument vector (no shell); its exit status, or -1.
inline int run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool addPeerAddress(const std::string &address) {
    return run({"ip", "-n", env("QUILLON_TESTNET_PEER_NS"), "addr", "add", address + "/16", "dev",
                env("QUILLON_TESTNET_PEER_IF")}) == 0;
}

/// Polls until `ready` holds or `bound` has passed; the result of the last poll.
template <class F> bool eventually(F ready, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string readFile(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

/// The regular files of a folder.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

}  // namespace kivtest
