// Output pane text files.
#include "output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer {

namespace {
constexpr const char *kCaptionWarning = "Warning";
constexpr const char *kCaptionError = "Error Message";

// A write() may take fewer bytes than asked: with 100 bytes and a first return of 60, the next
// call writes the last 40 from offset 60. EINTR retries, and any other error gives false.
bool writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}
}  // namespace

std::string outputTextPath(const std::string &path) {
    return path.find(".txt") == std::string::npos ? path + ".txt" : path;
}

std::string outputLine(const OutputRow &row) { return row.index + " " + row.description + " \r\n"; }

bool saveOutputRows(const std::string &requested, const std::vector<OutputRow> &rows, bool ask, Prompt &prompt) {
    const std::string path = outputTextPath(requested);
    struct stat st{};
    // stat only decides whether the overwrite question is worth asking; any stat failure counts as
    // "no file".
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Without O_TRUNC an existing file keeps its content, and no O_APPEND is set, so the lseek
    // below is what puts the rows at the end.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (ask && exists &&
        prompt.question("File is already exist.\r\n Would you overwrite the file?", kCaptionWarning))
        flags |= O_TRUNC;
    // 0644 applies only when the file is created here.
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        prompt.message("File open failed!", kCaptionError, Prompt::Icon::Error);
        return false;
    }
    // Without truncation the rows go after what the file holds.
    bool ok = ::lseek(fd, 0, SEEK_END) >= 0;
    std::string text;
    for (const OutputRow &row : rows) text += outputLine(row);
    ok = ok && writeAll(fd, text);
    // close runs even after a failed write, and a failing close also makes the save fail.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        // A full disk must not pass for a completed save.
        prompt.message("File write failed!", kCaptionError, Prompt::Icon::Error);
        return false;
    }
    return true;
}

}  // namespace viewer
