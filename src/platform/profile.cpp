// Profile files: private-profile reads, and writes that change only the lines they must, atomically and under
// a lock.
#include "platform/profile.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <strings.h>

#include "atomic_file.h"
#include "platform/log.h"

LOG_CATEGORY(Platform)

namespace platform::profile {
namespace fs = std::filesystem;
using shared::Error;
using shared::Status;

namespace {

std::mutex gWriteMutex; // orders this process's writers before the cross-process lock

// Section marks a [header] line, Key marks a name=value line with a non-empty name, and Other
// covers blank lines, ';' comments and anything else; classify sets it.
enum class Kind { Section, Key, Other };

// One line of the file, kept byte for byte; name and value are parsed views for lookups.
struct Line {
    std::string text; // without the line end
    std::string eol;  // "\n", "\r\n" or empty on a last line without one
    Kind kind = Kind::Other;
    std::string name;  // section or key name, blanks trimmed
    std::string value; // key value, blanks trimmed, one pair of enclosing quotes removed
};

// Names match without regard to ASCII case, and two empty names compare equal without calling
// strncasecmp.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

// Blanks are space, tab, CR, VT and FF but not newline, and an empty or all-blank view gives an
// empty view; for example "  a b " gives "a b".
std::string_view trim(std::string_view s) {
    const char *kBlanks = " \t\r\v\f";
    size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Only a matching pair comes off: 'x' gives x, 'x" stays whole, and a lone quote stays because it
// is shorter than two.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// After blanks are trimmed, a leading ';' makes a comment. A header's name ends at the first ']',
// or at the line's end if there is none, so "[ a ] b" names section a. A key line splits at its
// first '=', so "k = v=w" has the value "v=w". Lines with no '=' or with an empty key stay Other.
void classify(Line &line, bool firstLine) {
    std::string_view t = line.text;
    if (firstLine && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3); // UTF-8 byte-order mark
    t = trim(t);
    if (t.empty() || t.front() == ';') return;
    if (t.front() == '[') {
        std::string_view name = t.substr(1);
        size_t close = name.find(']');
        if (close != std::string_view::npos) name = name.substr(0, close);
        line.kind = Kind::Section;
        line.name = std::string(trim(name));
        return;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = trim(t.substr(0, eq));
    if (key.empty()) return;
    line.kind = Kind::Key;
    line.name = std::string(key);
    line.value = std::string(unquote(trim(t.substr(eq + 1))));
}

// Splits only at '\n', and a '\r' just before it moves into eol. For example "a\r\nb" gives line a
// with eol "\r\n" and line b with an empty eol. Empty content gives no lines, and a final newline
// adds no empty last line.
std::vector<Line> parse(std::string_view content) {
    std::vector<Line> lines;
    while (!content.empty()) {
        Line line;
        size_t nl = content.find('\n');
        std::string_view text = content.substr(0, nl);
        if (nl == std::string_view::npos) {
            content = {};
        } else {
            content.remove_prefix(nl + 1);
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
        }
        line.text = std::string(text);
        // lines.empty() is true only for the first line, the only one whose byte-order mark is
        // skipped.
        classify(line, lines.empty());
        lines.push_back(std::move(line));
    }
    return lines;
}

// Appending each line's text and eol gives back the parsed content byte for byte, so lines that
// were not changed are written as they were read.
std::string join(const std::vector<Line> &lines) {
    std::string out;
    for (const Line &l : lines)
        out += l.text + l.eol;
    return out;
}

// The line end new lines get: the file's own, "\n" for a new file.
std::string lineEnd(const std::vector<Line> &lines) {
    // The first line that has an end decides, so a one-line file without a line end also gets
    // "\n".
    for (const Line &l : lines)
        if (!l.eol.empty()) return l.eol;
    return "\n";
}

// name and value stay empty; within an update these lines are only joined for writing.
Line makeLine(std::string text, Kind kind, std::string_view eol) {
    Line l;
    l.text = std::move(text);
    l.eol = std::string(eol);
    l.kind = kind;
    return l;
}

// [begin, end) of the first section named `name`: begin is its header.
struct Span {
    size_t begin, end;
};

// The span runs to the next header or the file's end, so comments and blanks before the next
// header count as part of this section. from is where the search starts.
std::optional<Span> findSection(const std::vector<Line> &lines, std::string_view name, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].kind != Kind::Section || !equalNoCase(lines[i].name, name)) continue;
        size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Kind::Section)
            ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

// Only the first section of that name is searched, and the first matching key in it wins; a
// repeated key further down, or one in a later section of the same name, is never seen.
const Line *findKey(const std::vector<Line> &lines, std::string_view section, std::string_view key) {
    auto span = findSection(lines, section);
    if (!span) return nullptr;
    for (size_t i = span->begin + 1; i < span->end; ++i)
        if (lines[i].kind == Kind::Key && equalNoCase(lines[i].name, key)) return &lines[i];
    return nullptr;
}

// Any read failure, including a missing file, gives an empty list, so readers fall back to their
// defaults.
std::vector<Line> load(const fs::path &file) {
    auto content = detail::readWholeFile(file);
    if (!content) return {};
    return parse(*content);
}

// A line that was last without a line end gets one once anything follows it.
void terminateInner(std::vector<Line> &lines, std::string_view eol) {
    // The last line is left alone because lines appended through makeLine already carry eol; for
    // example a file "a=1" with no line end gets one before an appended [s].
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].eol.empty()) lines[i].eol = std::string(eol);
}

// A ']' would end the header early and a line break would split it; leading or trailing blanks
// would be trimmed on reading, so the name would not read back the same. An empty name passes.
Status checkSection(std::string_view section) {
    if (section.find_first_of("]\r\n") != std::string_view::npos || trim(section) != section)
        return Error(Code::InvalidArgument, "bad section name \"" + std::string(section) + "\"");
    return {};
}

// An '=' would split the key, and a leading '[' or ';' would make the line read back as a header
// or a comment.
Status checkKey(std::string_view key) {
    if (key.empty() || key.find_first_of("=\r\n") != std::string_view::npos || trim(key) != key ||
        key.front() == '[' || key.front() == ';')
        return Error(Code::InvalidArgument, "bad key name \"" + std::string(key) + "\"");
    return {};
}

// Blanks around the value and one pair of enclosing quotes are stripped on reading, so such a
// value reads back without them.
Status checkValue(std::string_view key, std::string_view value) {
    // A line break would end the line and start a forged one.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return Error(Code::InvalidArgument, "value of " + std::string(key) + " holds a line break");
    return {};
}

// Read, change and replace the file under the lock; `change` returns false when nothing changed.
template <class Change> Status update(const fs::path &file, Change change) {
    try {
        std::lock_guard local(gWriteMutex);
        auto lock = detail::FileLock::lock(detail::lockFileFor(file));
        if (!lock) return Error(Code::Io, lock.error().text);
        auto content = detail::readWholeFile(file);
        // A missing file counts as empty so that the first write creates it; any other read error
        // stops before anything is written.
        if (!content && content.error().code != ENOENT) return Error(Code::Io, content.error().text);
        std::vector<Line> lines = content ? parse(*content) : std::vector<Line>{};
        // When change reports no difference, neither the temporaries nor the file are touched.
        if (!change(lines)) return {};
        detail::removeStaleTemporaries(file);
        auto written = detail::replaceFileAtomically(file, join(lines));
        if (!written) {
            LOG(Platform, Warning) << "profile not written: " << written.error().text;
            return Error(Code::Io, written.error().text);
        }
        return {};
    } catch (const std::exception &e) {
        return Error(Code::Io, "cannot write " + file.string() + ": " + e.what());
    }
}

}  // namespace

// The file is read afresh on each call, without the write lock. A key present with an empty value
// returns an empty string, not the default.
std::string getString(const fs::path &file, std::string_view section, std::string_view key,
                      std::string_view defaultValue) {
    try {
        auto lines = load(file);
        if (const Line *line = findKey(lines, section, key)) return line->value;
        return std::string(defaultValue);
    } catch (const std::exception &) {
        return std::string(defaultValue);
    }
}

int getInt(const fs::path &file, std::string_view section, std::string_view key, int defaultValue) {
    try {
        auto lines = load(file);
        const Line *line = findKey(lines, section, key);
        // An empty value reads as the default, as a missing one does.
        if (!line || line->value.empty()) return defaultValue;
        std::string_view v = line->value;
        bool negative = false;
        if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
            negative = v.front() == '-';
            v.remove_prefix(1);
        }
        // 32-bit wrap-around, so that "4294967295" reads as -1 as it always has.
        uint32_t n = 0;
        // Digits are read up to the first non-digit, so "12abc" gives 12, and "abc" or "- 7" gives
        // 0 rather than the default. For example "-7" gives n = 7, then 0u - 7 = 4294967289, which
        // casts to -7.
        for (char c : v) {
            if (c < '0' || c > '9') break;
            n = n * 10u + static_cast<uint32_t>(c - '0');
        }
        if (negative) n = 0u - n;
        return static_cast<int>(n);
    } catch (const std::exception &) {
        return defaultValue;
    }
}

// True also for a key with an empty value; false when the file cannot be read.
bool hasKey(const fs::path &file, std::string_view section, std::string_view key) {
    try {
        auto lines = load(file);
        return findKey(lines, section, key) != nullptr;
    } catch (const std::exception &) {
        return false;
    }
}

// Names come in file order with duplicates kept, each one trimmed.
std::vector<std::string> sectionNames(const fs::path &file) {
    std::vector<std::string> names;
    try {
        for (const Line &l : load(file))
            if (l.kind == Kind::Section) names.push_back(l.name);
    } catch (const std::exception &) {
    }
    return names;
}

// Pairs come only from the first section of that name, in file order, with duplicate keys kept.
std::vector<std::pair<std::string, std::string>> section(const fs::path &file, std::string_view name) {
    std::vector<std::pair<std::string, std::string>> pairs;
    try {
        auto lines = load(file);
        auto span = findSection(lines, name);
        if (!span) return pairs;
        for (size_t i = span->begin + 1; i < span->end; ++i)
            if (lines[i].kind == Kind::Key) pairs.emplace_back(lines[i].name, lines[i].value);
    } catch (const std::exception &) {
    }
    return pairs;
}

// A nullopt value deletes the key and any other value sets it; names and value are checked before
// any lock is taken, so bad input never reaches the file.
Status writeString(const fs::path &file, std::string_view sectionName, std::string_view key,
                   std::optional<std::string_view> value) {
    if (auto ok = checkSection(sectionName); !ok) return ok;
    if (auto ok = checkKey(key); !ok) return ok;
    if (value) {
        if (auto ok = checkValue(key, *value); !ok) return ok;
    }
    return update(file, [&](std::vector<Line> &lines) {
        const std::string eol = lineEnd(lines);
        auto span = findSection(lines, sectionName);
        if (!span) {
            // Deleting from a section that is not there changes nothing, so the file is not
            // written.
            if (!value) return false;
            lines.push_back(makeLine("[" + std::string(sectionName) + "]", Kind::Section, eol));
            lines.push_back(makeLine(std::string(key) + "=" + std::string(*value), Kind::Key, eol));
            terminateInner(lines, eol);
            return true;
        }
        // lastKey starts at the header, so in a section with no keys the new key follows the
        // header; otherwise it follows the last key, ahead of trailing comments. For example,
        // adding j to "[s] k=1 ;c" puts j between k=1 and ;c.
        size_t lastKey = span->begin;
        for (size_t i = span->begin + 1; i < span->end; ++i) {
            if (lines[i].kind != Kind::Key) continue;
            if (!equalNoCase(lines[i].name, key)) {
                lastKey = i;
                continue;
            }
            if (!value) {
                // Only the first matching line goes, because the return ends the loop.
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
            // The key keeps the spelling it has in the file.
            std::string text = lines[i].name + "=" + std::string(*value);
            // Writing the value it already has, spelled the same, is no change; a line with blanks
            // around '=' or with quotes is rewritten as plain name=value.
            if (text == lines[i].text) return false;
            lines[i].text = std::move(text);
            return true;
        }
        if (!value) return false;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastKey + 1),
                     makeLine(std::string(key) + "=" + std::string(*value), Kind::Key, eol));
        terminateInner(lines, eol);
        return true;
    });
}

// Replaces the keys of the first section of that name with pairs, in their given order; empty
// pairs remove the keys but keep the header, comments and blanks.
Status writeSection(const fs::path &file, std::string_view sectionName,
                    const std::vector<std::pair<std::string, std::string>> &pairs) {
    if (auto ok = checkSection(sectionName); !ok) return ok;
    for (const auto &[key, value] : pairs) {
        if (auto ok = checkKey(key); !ok) return ok;
        if (auto ok = checkValue(key, value); !ok) return ok;
    }
    return update(file, [&](std::vector<Line> &lines) {
        const std::string eol = lineEnd(lines);
        std::vector<Line> fresh;
        for (const auto &[key, value] : pairs)
            fresh.push_back(makeLine(key + "=" + value, Kind::Key, eol));
        auto span = findSection(lines, sectionName);
        if (!span) {
            lines.push_back(makeLine("[" + std::string(sectionName) + "]", Kind::Section, eol));
            lines.insert(lines.end(), fresh.begin(), fresh.end());
            terminateInner(lines, eol);
            return true;
        }
        // The old keys go; comments and blank lines of the section stay where they are,
        // and the new keys take the place of the first old one.
        std::vector<Line> body(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(span->begin + 1));
        bool placed = false;
        for (size_t i = span->begin + 1; i < span->end; ++i) {
            if (lines[i].kind != Kind::Key) {
                body.push_back(lines[i]);
                continue;
            }
            if (!placed) body.insert(body.end(), fresh.begin(), fresh.end());
            placed = true;
        }
        // With no old key, the new keys go right after the header, ahead of the section's
        // comments.
        if (!placed)
            body.insert(body.begin() + static_cast<std::ptrdiff_t>(span->begin + 1), fresh.begin(),
                        fresh.end());
        // Lines after the span, including later sections of the same name, are kept unchanged.
        body.insert(body.end(), lines.begin() + static_cast<std::ptrdiff_t>(span->end), lines.end());
        terminateInner(body, eol);
        // Comparing the joined text turns a rewrite that yields the same bytes into no change. For
        // example, pairs a=1, b=2 over a section holding exactly those two lines give equal text,
        // so nothing is written.
        if (join(body) == join(lines)) return false;
        lines = std::move(body);
        return true;
    });
}

Status deleteSection(const fs::path &file, std::string_view sectionName) {
    return update(file, [&](std::vector<Line> &lines) {
        bool changed = false;
        // Every section of that name goes, so that no later duplicate shows through.
        while (auto span = findSection(lines, sectionName)) {
            // Each erase removes the header and everything up to the next header, comments
            // included; the search then starts again from the top because the indices have
            // shifted.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->begin),
                        lines.begin() + static_cast<std::ptrdiff_t>(span->end));
            changed = true;
        }
        return changed;
    });
}

}  // namespace platform::profile
