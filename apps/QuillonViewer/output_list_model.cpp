// OutputListModel: one Output list as a table model.
#include "output_list_model.h"

#include <QBrush>
#include <QColor>

namespace viewer {

OutputListModel::OutputListModel(OutputLog &log, QObject *parent) : QAbstractTableModel(parent), log_(log) {
    // The log holds a single observer pointer; the model sets it here and sets it to null in the
    // destructor.
    log_.setObserver(this);
}

OutputListModel::~OutputListModel() { log_.setObserver(nullptr); }

int OutputListModel::rowCount(const QModelIndex &parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(log_.size());
}

int OutputListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant OutputListModel::data(const QModelIndex &index, int role) const {
    // Guards against a view asking for a row the log no longer holds.
    if (!index.isValid() || size_t(index.row()) >= log_.size()) return {};
    const OutputRow &row = log_.rows()[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(index.column() == 0 ? row.index : row.description);
    case Qt::BackgroundRole:
        // Colour follows row parity, so even rows get the first colour. After the oldest row is
        // dropped, every remaining row moves up one and swaps colour.
        return QBrush(index.row() % 2 == 0 ? QColor(219, 229, 241) : QColor(184, 204, 228));
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant OutputListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display text is given; every section other than 0 is "Description".
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Index") : QStringLiteral("Description");
}

// These bracket each change of the log, so the begin call comes before the vector changes and the
// end call after it, as the Qt model rules require.
void OutputListModel::aboutToAppend(size_t row) { beginInsertRows({}, int(row), int(row)); }
void OutputListModel::appended() { endInsertRows(); }
void OutputListModel::aboutToRemove(size_t first, size_t last) { beginRemoveRows({}, int(first), int(last)); }
void OutputListModel::removed() { endRemoveRows(); }

}  // namespace viewer
