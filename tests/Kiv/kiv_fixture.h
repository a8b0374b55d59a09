// Shared pieces of the SDK's tests: a scratch working folder with its own key store, files read back; the
// test network's helpers come from the unit library's tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit_fixture.h"

namespace kivtest {

using unittest::addPeerAddress;
using unittest::env;
using unittest::eventually;
using unittest::inTestNet;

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
