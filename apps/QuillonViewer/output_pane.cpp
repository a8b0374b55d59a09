// OutputPane: the Output pane's lists and commands.
#include "output_pane.h"

#include <algorithm>

#include "output_file.h"

namespace viewer {

namespace {
// The filter handed to the file chooser.
constexpr const char *kFilter = "TEXT File(*.txt)";
}

OutputPane::OutputPane(Prompt &prompt) : prompt_(prompt) {}

void OutputPane::AddMessage(const std::string &type, const std::string &message) {
    // Only the exact text "Error" picks the ERROR list; "error" or "Error " goes to INFO.
    log(type == "Error" ? OutputTab::Error : OutputTab::Info).add(message);
}

void OutputPane::clear(OutputTab tab, const std::vector<size_t> &selected) {
    OutputLog &list = log(tab);
    // An empty selection means the whole list, with its own question.
    if (selected.empty()) {
        if (prompt_.question("Are you sure you want to delete all logs?", "Warning")) list.clear();
        return;
    }
    if (prompt_.question("Are you sure you want to delete selected items?", "Warning")) list.remove(selected);
}

std::vector<OutputRow> OutputPane::rowsOf(OutputTab tab, const std::vector<size_t> *selected) const {
    const std::vector<OutputRow> &rows = log(tab).rows();
    // Null means all rows, returned as a copy.
    if (!selected) return rows;
    std::vector<size_t> indices = *selected;
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::vector<OutputRow> out;
    for (size_t i : indices)
        if (i < rows.size()) out.push_back(rows[i]);
    return out;
}

bool OutputPane::saveItems(OutputTab tab, const std::string &path, const std::vector<size_t> *selected, bool ask) {
    return saveOutputRows(path, rowsOf(tab, selected), ask, prompt_);
}

void OutputPane::saveThroughDialog(OutputTab tab, const std::vector<size_t> *selected) {
    // The chooser accepts a file that does not exist yet: saving a log to a
    // new file is the common case.
    std::optional<std::string> path = prompt_.saveFileName("Save", kFilter);
    // A cancelled chooser (no value) or an empty name saves nothing and shows nothing.
    if (!path || path->empty()) return;
    // The confirmation appears only on success; saveOutputRows has already reported any failure.
    if (saveItems(tab, *path, selected, true))
        prompt_.message("File saving was completed!", "Information", Prompt::Icon::Information);
}

void OutputPane::save(OutputTab tab, const std::vector<size_t> &selected) {
    if (selected.empty()) return;  // the command is greyed without a selection
    saveThroughDialog(tab, &selected);
}

void OutputPane::saveAll(OutputTab tab) { saveThroughDialog(tab, nullptr); }

int OutputPane::saveReport(OutputTab tab, const std::string &path) {
    if (path.empty()) return -1;
    // `ask` is false, so an existing file is always appended to.
    return saveItems(tab, path, nullptr, false) ? 1 : 0;
}

std::string OutputPane::copyText(OutputTab tab, const std::vector<size_t> &selected) const {
    std::string text;
    // Each line includes its trailing CR LF, so the copied text matches the file a save writes.
    for (const OutputRow &row : rowsOf(tab, &selected)) text += outputLine(row);
    return text;
}

}  // namespace viewer
