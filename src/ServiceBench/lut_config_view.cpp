// LutConfigView: the rows mirror CLutConfigDlg; OK writes them back and shows the refusal, if any.
#include "lut_config_view.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "servicebench/lut_config.h"

// OnInitDialog runs before any widget is built, because every widget copies its initial text, tick
// and enabled state from the logic.
LutConfigView::LutConfigView(CLutConfigDlg &logic, QWidget *parent) : QDialog(parent), logic_(logic) {
    setObjectName(QStringLiteral("LutConfig"));
    setWindowTitle(QStringLiteral("Userdraw configuration"));
    logic_.OnInitDialog();
    auto *top = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("LUT Values"));
    auto *grid = new QGridLayout(group);
    // There are two column groups side by side, each with a Uses, X and Y header.
    for (int column = 0; column < 2; ++column) {
        grid->addWidget(new QLabel(QStringLiteral("Uses")), 0, column * 3);
        grid->addWidget(new QLabel(QStringLiteral("X")), 0, column * 3 + 1);
        grid->addWidget(new QLabel(QStringLiteral("Y")), 0, column * 3 + 2);
    }
    for (int row = 1; row <= CLutConfigDlg::kRows; ++row) {
        auto *check = new QCheckBox(QStringLiteral("%1.").arg(row));
        check->setObjectName(QString::number(CLutConfigDlg::checkId(row)));
        // A disabled row shows an empty edit rather than the "1" that GetEditX returns for it.
        auto *x = new QLineEdit(QString::fromStdString(logic_.EditEnabled(row) ? logic_.GetEditX(row) : ""));
        auto *y = new QLineEdit(QString::fromStdString(logic_.EditEnabled(row) ? logic_.GetEditY(row) : ""));
        x->setObjectName(QString::number(CLutConfigDlg::xId(row)));
        y->setObjectName(QString::number(CLutConfigDlg::yId(row)));
        for (QLineEdit *e : {x, y}) {
            // Each edit accepts only integers from 0 to 99999. The validator is parented to its
            // edit, so it is deleted with it.
            e->setValidator(new QIntValidator(0, 99999, e));
            e->setEnabled(logic_.EditEnabled(row));
        }
        check->setChecked(logic_.GetCheck(row));
        // Toggling only enables or disables the edits. The logic is not touched until OK.
        connect(check, &QCheckBox::toggled, this, [x, y](bool on) {
            x->setEnabled(on);
            y->setEnabled(on);
        });
        // Rows fill the grid two per line after the header. Row 1 lands on grid row 1, column 0;
        // row 4: r = 3 / 2 + 1 = 2, c = (3 % 2) x 3 = 3.
        const int r = (row - 1) / 2 + 1, c = ((row - 1) % 2) * 3;
        grid->addWidget(check, r, c);
        grid->addWidget(x, r, c + 1);
        grid->addWidget(y, r, c + 2);
        // rows_[row - 1] pairs with logic row number `row`, which ok() relies on.
        rows_.push_back({check, x, y});
    }
    top->addWidget(group);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK goes to ok() rather than straight to accept, so a refused set of points keeps the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, &LutConfigView::ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

// SetCheck first sets the row's enabled state from the tick. SetEditX and SetEditY then overwrite
// it with the edits' own enabled state, which the toggle handler keeps in step with the tick.
void LutConfigView::ok() {
    for (int row = 1; row <= CLutConfigDlg::kRows; ++row) {
        const Row &r = rows_[size_t(row - 1)];
        logic_.SetCheck(row, r.check->isChecked());
        logic_.SetEditX(row, r.x->isEnabled(), r.x->text().toStdString());
        logic_.SetEditY(row, r.y->isEnabled(), r.y->text().toStdString());
    }
    // On a refusal the warning shows and the dialog stays open for correction; the graph keeps its
    // old points.
    if (auto message = logic_.OnOK()) {
        QMessageBox::warning(this, QString(), QString::fromStdString(*message));
        return;
    }
    accept();
}
