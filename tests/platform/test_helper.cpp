// The other process in cross-process tests: writes key-store values and profile keys, holds locks, crashes.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/key_store.h"
#include "platform/profile.h"
#include "platform/single_instance.h"

namespace {

int keystoreWrite(const std::string &key) {
    using platform::KeyStore;
    bool ok =
        KeyStore::writeDword(key, "Count", 0xDEADBEEF).has_value() &&
        KeyStore::writeString(key, "Path", "C:\\Program Files\\Kestrana\n\"quoted\" %41 ünï").has_value() &&
        KeyStore::writeBinary(key, "Blob", {0x00, 0xFF, 0x0A, 0x25, 0x20}).has_value() &&
        KeyStore::writeQword(key, "Total", 0x1'2345'6789ull).has_value() &&
        KeyStore::writeQword(key, "Highest", UINT64_MAX).has_value() &&
        KeyStore::writeString(key, "", "default value").has_value();
    return ok ? 0 : 1;
}

// Values <prefix>0 .. <prefix>N-1 into one key, one write each.
int keystoreWrites(const std::string &key, const std::string &prefix, int count) {
    for (int i = 0; i < count; ++i)
        if (!platform::KeyStore::writeDword(key, prefix + std::to_string(i), static_cast<uint32_t>(i)))
            return 1;
    return 0;
}

// Keys <prefix>0 .. <prefix>N-1 into the section "Shared", one write each.
int profileWrites(const std::string &file, const std::string &prefix, int count) {
    for (int i = 0; i < count; ++i)
        if (!platform::profile::writeString(file, "Shared", prefix + std::to_string(i), std::to_string(i)))
            return 1;
    return 0;
}

// One large write with the file size limited below the new file's size, so the
// writer is stopped in the middle of writing: killed by SIGXFSZ ("kill"), or
// seeing its write fail ("fail"). Exit 3: the write reported its failure.
int profileLimited(const std::string &file, const std::string &mode, long limitBytes) {
    rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    if (mode == "fail") ::signal(SIGXFSZ, SIG_IGN);
    const std::string blob(static_cast<size_t>(limitBytes) * 2, 'x');
    auto written = platform::profile::writeString(file, "Data", "Blob", blob);
    return written ? 0 : 3;
}

// Exit 0: acquired; 4: held elsewhere; 1: other failure.
int lockTry(const std::string &name) {
    auto lock = platform::NamedLock::acquire(name);
    if (lock) return 0;
    return lock.error().is(platform::InstanceCode::AlreadyHeld) ? 4 : 1;
}

// Holds the lock until killed; the ready file says it is held.
int lockHold(const std::string &name, const std::string &readyFile) {
    auto lock = platform::NamedLock::acquire(name);
    if (!lock) return 1;
    if (std::FILE *f = std::fopen(readyFile.c_str(), "w")) std::fclose(f);
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    if (command == "keystore-write" && argc == 3) return keystoreWrite(argv[2]);
    if (command == "keystore-writes" && argc == 5)
        return keystoreWrites(argv[2], argv[3], std::atoi(argv[4]));
    if (command == "profile-writes" && argc == 5) return profileWrites(argv[2], argv[3], std::atoi(argv[4]));
    if (command == "profile-limited" && argc == 5)
        return profileLimited(argv[2], argv[3], std::atol(argv[4]));
    if (command == "lock-try" && argc == 3) return lockTry(argv[2]);
    if (command == "lock-hold" && argc == 4) return lockHold(argv[2], argv[3]);
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
