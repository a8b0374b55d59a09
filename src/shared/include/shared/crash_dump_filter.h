// CrashDumpFilter: the process-wide crash filter that writes the program's dump file beside it.
#pragma once

#include <string>

namespace shared {

/// Installs the crash handler once per process; the report goes to
/// `dumpFileName` ("QuillonDump.dmp", "KivDump.dmp") in the program's folder
/// and "Exception Code 0x%08x arised !!" goes to the log and to stderr.
class CrashDumpFilter {
public:
    static void install(const std::string &dumpFileName);
};

}  // namespace shared
