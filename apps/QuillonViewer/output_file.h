// Output pane text files: the ".txt" rule, the line layout and the save with its overwrite question.
#pragma once

#include <string>
#include <vector>

#include "output_log.h"
#include "prompt.h"

namespace viewer {

/// The path with ".txt" appended when it holds ".txt" nowhere (case-sensitive,
/// anywhere in the path): "log" -> "log.txt", "x.TXT" -> "x.TXT.txt",
/// "a.txt.bak" stays.
std::string outputTextPath(const std::string &path);

/// One saved line: each cell followed by one blank, then CR LF.
std::string outputLine(const OutputRow &row);

/// Writes the rows as outputLine()s at the end of the file (UTF-8). With
/// `ask` and an existing file, the prompt asks whether to overwrite: Yes
/// truncates, No appends; without `ask` the rows are always appended. A file
/// that cannot be opened or written is reported through the prompt and gives
/// false; nothing else is shown.
bool saveOutputRows(const std::string &path, const std::vector<OutputRow> &rows, bool ask, Prompt &prompt);

}  // namespace viewer
