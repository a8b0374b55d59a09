// The lmscene program's arguments: a scene spec and the output folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lmscene/scene.h"
#include "shared/result.h"

namespace lmscene {

struct CommandLine {
    SceneSpec spec;
    std::filesystem::path out;
    bool help = false;
};

/// Parses `lmscene --out DIR [--speed M/S] [--launch DEG] [--direction DEG] [--spin RPM] [--axis DEG]
/// [--ball sorv|pelk] [--club driver|iron|utility|putter|none] [--seed N] ...` (usage() lists all).
/// Unknown options, missing values, malformed or out-of-range numbers fail with a message.
shared::Result<CommandLine> parseCommandLine(const std::vector<std::string> &args);

std::string usage();

}  // namespace lmscene
