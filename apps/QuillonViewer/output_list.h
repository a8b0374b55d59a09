// COutputList: one list of the Output pane, a table view over its OutputLog; input goes to OutputPane.
#pragma once

#include <string>
#include <vector>

#include <QTableView>

#include "output_list_model.h"
#include "output_pane.h"

class QMenu;

/// The INFO or the ERROR list. A right click never changes the selection;
/// the context menu offers Clear, Save (greyed without a selection) and
/// Save all; Ctrl+A selects every row, Ctrl+C copies the selected rows as
/// the saved lines. Graphical thread only.
class COutputList final : public QTableView {
    Q_OBJECT
public:
    COutputList(viewer::OutputPane &pane, viewer::OutputTab tab, QWidget *parent = nullptr);

    /// Saves all rows or the selected rows to the path; with `ask` an
    /// existing file brings the overwrite question.
    bool SaveItems(const std::string &path, bool allRows, bool ask);

    /// The selected rows in ascending order.
    std::vector<size_t> selectedRows() const;
    viewer::OutputTab tab() const { return tab_; }
    viewer::OutputListModel &outputModel() { return model_; }

    /// The context menu as it opens now (the caller owns it).
    QMenu *createContextMenu();

public slots:
    void onClear();
    void onSave();
    void onSaveAll();
    void onCopy();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    viewer::OutputPane &pane_;
    viewer::OutputTab tab_;
    viewer::OutputListModel model_;
};
