// LutPageView: binds the LUT page's controls, asks for files, opens the point dialog.
#include "lut_page_view.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "float_edit.h"
#include "lut_graph.h"
#include "page_impl.h"
#include "lut_config_view.h"
#include "servicebench/lut_config.h"

// Pairs each name with the following pattern, turns ';' separators into spaces and skips empty
// names, such as the one produced by the trailing "||". "LUT file(*.lut)|*.lut|All Files(*.*)|*|"
// becomes "LUT file(*.lut) (*.lut);;All Files(*.*) (*)". An unpaired last part is ignored.
QString qtFilter(const std::string &filter) {
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) out << parts[i] + QStringLiteral(" (") + parts[i + 1].replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}


LutPageView::LutPageView(CLutDlg &page, QWidget *parent)
    : QWidget(parent), page_(page), binder_(page.impl().state, this) {
    auto *top = new QVBoxLayout(this);
    auto *graphGroup = new QGroupBox(QStringLiteral("Graph"));
    auto *g = new QHBoxLayout(graphGroup);
    graph_ = new CLUTGraph(page.graph(), graphGroup);
    graph_->onRefused = [this](const char *message) { page_.showRefusal(message); };
    g->addWidget(graph_, 1);
    auto *side = new QGridLayout;
    // Buttons are not auto-default, so Enter in the gamma edit does not also press a button.
    auto button = [this](int id) {
        auto *b = new QPushButton;
        b->setAutoDefault(false);
        return bind(id, b);
    };
    auto *gamma = new CFloatEdit;
    // Confirming the edit applies the gamma and reformats the field.
    gamma->onConfirmed = [this] { page_.OnGammaEntered(); };
    side->addWidget(new QLabel(QStringLiteral("Type:")), 0, 0);
    side->addWidget(bind(CLutDlg::kTypeCombo, new QComboBox), 0, 1);
    side->addWidget(new QLabel(QStringLiteral("Gamma:")), 1, 0);
    side->addWidget(bind(CLutDlg::kGammaEdit, gamma), 1, 1);
    side->addWidget(button(CLutDlg::kApply), 2, 1);
    side->addWidget(button(CLutDlg::kLoadFile), 3, 0, 1, 2);
    side->addWidget(button(CLutDlg::kSaveFile), 4, 0, 1, 2);
    side->addWidget(new QLabel(QStringLiteral("Draw:")), 5, 0);
    side->addWidget(bind(CLutDlg::kDrawCombo, new QComboBox), 5, 1);
    side->addWidget(button(CLutDlg::kPoint), 6, 0);
    side->addWidget(button(CLutDlg::kClear), 6, 1);
    side->addWidget(button(CLutDlg::kConfig), 7, 0, 1, 2);
    side->setRowStretch(8, 1);
    g->addLayout(side);
    top->addWidget(graphGroup, 1);

    auto *bottom = new QGroupBox(QStringLiteral("Camera LUT Download / Upload"));
    auto *b = new QGridLayout(bottom);
    auto *progress = new QProgressBar;
    progress->setTextVisible(false);
    b->addWidget(button(CLutDlg::kDownload), 0, 0);
    b->addWidget(button(CLutDlg::kUpload), 0, 1);
    b->addWidget(bind(CLutDlg::kProgress, progress), 0, 2);
    b->addWidget(bind(CLutDlg::kPercent, new QLabel), 0, 3);
    top->addWidget(bottom);

    // Every bound control's activation arrives here by id.
    connect(&binder_, &sharedqt::ControlBinder::activated, this, [this](int id) { activated(id); });
    // The page repaints the curve through this hook. The destructor removes it before the widget
    // goes.
    page_.SetRedraw([this] { graph_->update(); });
}

LutPageView::~LutPageView() {
    page_.SetRedraw(nullptr);
}

QWidget *LutPageView::bind(int id, QWidget *w) {
    binder_.bind(id, w);
    return w;
}

void LutPageView::activated(int id) {
    switch (id) {
        case CLutDlg::kTypeCombo: page_.OnTypeSelected(); break;
        case CLutDlg::kDrawCombo: page_.OnDrawSelected(); break;
        case CLutDlg::kApply: page_.OnApply(); break;
        case CLutDlg::kPoint: page_.OnPoint(); break;
        case CLutDlg::kClear: page_.OnClear(); break;
        case CLutDlg::kConfig: openConfig(); break;
        case CLutDlg::kDownload: page_.OnStart(); break;
        case CLutDlg::kUpload: page_.OnUpload(); break;
        case CLutDlg::kLoadFile: {
            const QString file = QFileDialog::getOpenFileName(
                this, QString(), QString(), qtFilter("LUT files (*.lut, *.csv)|*.lut;*.csv|All Files(*.*)|*|"));
            // An empty name means the dialog was cancelled.
            if (!file.isEmpty()) page_.LoadFile(file.toStdString());
            break;
        }
        case CLutDlg::kSaveFile: {
            const QString file = QFileDialog::getSaveFileName(
                this, QString(), QString(), qtFilter("LUT file(*.lut)|*.lut|All Files(*.*)|*|"));
            if (!file.isEmpty()) page_.SaveFile(file.toStdString());
            break;
        }
        default: break;
    }
}

void LutPageView::openConfig() {
    // Opens only while user points exist; the config dialog edits the graph model directly, so the
    // curve is redrawn once it closes.
    if (!page_.OnConfig()) return;
    CLutConfigDlg logic(page_.graph());
    LutConfigView view(logic, this);
    view.exec();
    page_.Redraw();
}
