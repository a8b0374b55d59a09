// Profile files (ini) read and rewritten through the profile layer, and key-store key files parsed and
// written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.h"
#include "key_file.h"
#include "platform/profile.h"

namespace {
// Made once per fuzzing process by LLVMFuzzerInitialize and reused by every input, so each run
// overwrites the same options.ini and key path instead of making new files.
std::filesystem::path gFolder;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // mkdtemp rewrites the trailing XXXXXX in place, so the name must sit in a writable array and
    // end in exactly those six characters; if it fails, the process aborts before any input runs.
    char folder[] = "/tmp/qs-fuzz-profile-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    gFolder = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FuzzInput in(data, size);
    // The first flag picks the branch, the key-file round trip or the profile walk; the rest of
    // the input is the text in either case.
    const bool keyFile = in.flag();
    const auto text = fuzz::FuzzInput::text(in.rest());
    if (keyFile) {
        // A key file that parses writes back to one that parses to the same values.
        auto key = platform::detail::parseKeyFile(text, gFolder / ".key");
        if (!key) return 0;
        const std::string again = platform::detail::serializeKeyFile(*key);
        auto back = platform::detail::parseKeyFile(again, gFolder / ".key");
        // Only the count of values is compared; a reparse that fails or loses values aborts, which
        // the fuzzer reports as a crash.
        if (!back || back->values.size() != key->values.size()) std::abort();
        return 0;
    }
    const std::filesystem::path file = gFolder / "options.ini";
    {
        // Scoped so the stream is flushed and closed before the profile layer opens the file;
        // trunc drops the previous input's bytes.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    for (const std::string &s : platform::profile::sectionNames(file)) {
        for (const auto &[k, v] : platform::profile::section(file, s)) (void)platform::profile::getString(file, s, k, "");
        (void)platform::profile::getInt(file, s, "Enable", 0);
    }
    (void)platform::profile::writeString(file, "BUFFER_SIZE", "default", "4");
    (void)platform::profile::getString(file, "BUFFER_SIZE", "default", "");
    (void)platform::profile::deleteSection(file, "BUFFER_SIZE");
    return 0;
}
