// OutputPane: the logic of the viewer's Output pane (two lists, their commands and saves), without widgets.
#pragma once

#include <string>
#include <vector>

#include "output_log.h"
#include "prompt.h"

namespace viewer {

enum class OutputTab { Info = 0, Error = 1 };

/// The INFO and ERROR lists, the active tab, and what Clear, Save, Save all,
/// Copy and the two report requests do with them. The Qt view
/// (COutputViewBar, COutputList) forwards input here and shows the state.
/// Owner (graphical) thread only: worker threads post through OutputSink.
class OutputPane {
public:
    explicit OutputPane(Prompt &prompt);

    /// Type exactly "Error" (case-sensitive, whole text) goes to the ERROR
    /// list, every other type to INFO. Does not switch tabs (OutputSink does).
    void AddMessage(const std::string &type, const std::string &message);

    OutputLog &log(OutputTab tab) { return tab == OutputTab::Error ? error_ : info_; }
    const OutputLog &log(OutputTab tab) const { return tab == OutputTab::Error ? error_ : info_; }

    OutputTab activeTab() const { return active_; }
    void setActiveTab(OutputTab tab) { active_ = tab; }

    /// Clear: with no row selected asks whether to delete all rows, otherwise
    /// whether to delete the selected ones; deletes on Yes.
    void clear(OutputTab tab, const std::vector<size_t> &selected);
    /// Save (selected rows) and Save all: asks for a file, saves with the
    /// overwrite question and confirms "File saving was completed!".
    void save(OutputTab tab, const std::vector<size_t> &selected);
    void saveAll(OutputTab tab);
    /// The report request: every row of the list appended to the file,
    /// never asking. 1 saved, 0 the file could not be written, -1 no path.
    int saveReport(OutputTab tab, const std::string &path);

    /// The selected rows (ascending) as the lines a save writes them.
    std::string copyText(OutputTab tab, const std::vector<size_t> &selected) const;

    /// The rows at the selected indices in ascending order, or all rows.
    std::vector<OutputRow> rowsOf(OutputTab tab, const std::vector<size_t> *selected) const;
    /// COutputList::SaveItems: the selected rows (or all) to the path.
    bool saveItems(OutputTab tab, const std::string &path, const std::vector<size_t> *selected, bool ask);

private:
    void saveThroughDialog(OutputTab tab, const std::vector<size_t> *selected);

    Prompt &prompt_;
    OutputLog info_;
    OutputLog error_;
    OutputTab active_ = OutputTab::Info;
};

}  // namespace viewer
