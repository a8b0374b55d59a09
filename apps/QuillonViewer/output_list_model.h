// OutputListModel: a Qt table model over one OutputLog, with the pane's alternating row colours.
#pragma once

#include <QAbstractTableModel>

#include "output_log.h"

namespace viewer {

/// Two columns, "Index" and "Description". Follows the log through its
/// observer; the log must outlive the model. Graphical thread only.
class OutputListModel final : public QAbstractTableModel, private OutputLog::Observer {
public:
    explicit OutputListModel(OutputLog &log, QObject *parent = nullptr);
    ~OutputListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    OutputLog &log() { return log_; }

private:
    void aboutToAppend(size_t row) override;
    void appended() override;
    void aboutToRemove(size_t first, size_t last) override;
    void removed() override;

    OutputLog &log_;
};

}  // namespace viewer
