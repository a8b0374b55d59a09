// The other process in cross-process tests: writes key-store values and profile keys, holds locks, crashes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/key_store.h"

namespace {

int keystoreWrite(const std::string &key) {
    using platform::KeyStore;
    bool ok = KeyStore::writeDword(key, "Count", 0xDEADBEEF).has_value() &&
              KeyStore::writeString(key, "Path", "C:\\Program Files\\Kestrana\n\"quoted\" %41 ünï").has_value() &&
              KeyStore::writeBinary(key, "Blob", {0x00, 0xFF, 0x0A, 0x25, 0x20}).has_value() &&
              KeyStore::writeString(key, "", "default value").has_value();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    if (command == "keystore-write" && argc == 3) return keystoreWrite(argv[2]);
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
