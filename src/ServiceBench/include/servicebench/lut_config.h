// CLutConfigDlg: the point dialog's logic: eight rows of a check box and X and Y edits over the curve
// control's points.
#pragma once

#include "shared/export.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "servicebench/lut_graph_model.h"

class QS_EXPORT CLutConfigDlg {
public:
    static constexpr int kRows = 8;
    /// The controls of row n (1 to 8).
    static int checkId(int row) { return 4001 + 3 * row; }
    static int xId(int row) { return 3999 + 3 * row; }
    static int yId(int row) { return 4000 + 3 * row; }

    explicit CLutConfigDlg(servicebench::LutGraphModel &graph);

    /// Rows from the points: the first eight ticked, their edits enabled and filled.
    void OnInitDialog();
    /// 1 when the row is ticked; 0 for another row number.
    int GetCheck(int row) const;
    /// Ticks or clears a row: its edits follow, their texts stay.
    void SetCheck(int row, bool ticked = true);
    /// The edit's text when enabled; "1" when empty, disabled or another row number.
    std::string GetEditX(int row) const;
    std::string GetEditY(int row) const;
    void SetEditX(int row, bool enable, const std::string &text);
    void SetEditY(int row, bool enable, const std::string &text);
    bool EditEnabled(int row) const;

    /// OK: the ticked rows become the control's points, or the message why not (the dialog stays open).
    std::optional<std::string> OnOK();

private:
    struct Row {
        bool ticked = false, enabled = false;
        std::string x, y;
    };
    Row *row(int n);
    const Row *row(int n) const;

    servicebench::LutGraphModel &graph_;
    std::vector<servicebench::CurvePoint> points_;
    std::array<Row, kRows> rows_;
};
