// COutputList: the Output pane's list view.
#include "output_list.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>

COutputList::COutputList(viewer::OutputPane &pane, viewer::OutputTab tab, QWidget *parent)
    : QTableView(parent), pane_(pane), tab_(tab), model_(pane.log(tab)) {
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Rows are the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(true);
    // The Index column has a fixed 180 pixels, and the last column stretches, so Description takes
    // the rest of the width.
    setColumnWidth(0, 180);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every new row is scrolled into view.
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int, int last) {
        // `last` is the final row of the inserted block, so the newest line ends up visible.
        scrollTo(model_.index(last, 0));
    });
}

std::vector<size_t> COutputList::selectedRows() const {
    std::vector<size_t> rows;
    if (!selectionModel()) return rows;
    // selectedRows() lists rows in the order they were selected, so the sort below makes them
    // ascending; with no selection model the result is empty.
    for (const QModelIndex &index : selectionModel()->selectedRows()) rows.push_back(size_t(index.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool COutputList::SaveItems(const std::string &path, bool allRows, bool ask) {
    const std::vector<size_t> selected = selectedRows();
    // allRows passes null, so the pane takes every row. Otherwise an empty selection still opens
    // or creates the file but writes no rows.
    return pane_.saveItems(tab_, path, allRows ? nullptr : &selected, ask);
}

QMenu *COutputList::createContextMenu() {
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("&Clear"), this, &COutputList::onClear);
    menu->addSeparator();
    QAction *save = menu->addAction(QStringLiteral("&Save"), this, &COutputList::onSave);
    // Enabled from the selection as it is when the menu is built; the menu is built again on each
    // right click.
    save->setEnabled(!selectedRows().empty());
    menu->addAction(QStringLiteral("&Save all"), this, &COutputList::onSaveAll);
    return menu;
}

// An empty selection makes the pane ask about deleting the whole list.
void COutputList::onClear() { pane_.clear(tab_, selectedRows()); }
void COutputList::onSave() { pane_.save(tab_, selectedRows()); }
void COutputList::onSaveAll() { pane_.saveAll(tab_); }

void COutputList::onCopy() {
    const std::vector<size_t> rows = selectedRows();
    // With nothing selected the clipboard keeps what it held.
    if (rows.empty()) return;
    QApplication::clipboard()->setText(QString::fromStdString(pane_.copyText(tab_, rows)));
}

void COutputList::mousePressEvent(QMouseEvent *event) {
    // A right click only opens the menu; it leaves the selection alone.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void COutputList::contextMenuEvent(QContextMenuEvent *event) {
    // Focus moves here so the selection shows as active while the menu is open.
    setFocus();
    QMenu *menu = createContextMenu();
    // A new menu is made on each right click, and this frees it once it closes; popup() returns at
    // once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void COutputList::keyPressEvent(QKeyEvent *event) {
    // Both keys are handled here, not by QTableView: Select All also takes focus, and Copy puts
    // the saved-line format on the clipboard.
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        setFocus();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        onCopy();
        return;
    }
    QTableView::keyPressEvent(event);
}

void COutputList::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    // The base resize runs first, then column 0 is set back to 180, so a width the user dragged is
    // lost on every resize.
    setColumnWidth(0, 180);
}
