// FrameStorDlgView: the layout of the Save, Memory and Capture Option groups, the log, buttons and progress bar.
#include "frame_stor_dlg_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "frame_stor_dlg_impl.h"
#include "framestor/frame_stor_dlg.h"

namespace {
using D = CFrameStorDlg;

// Builds a line edit whose validator accepts only strings of the digits 0 to 9, the empty string
// included, so the numeric fields can hold no sign, point or letter; the validator is parented to
// the edit and goes with it.
QLineEdit *digitsEdit() {
    auto *edit = new QLineEdit;
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}
}  // namespace

FrameStorDlgView::FrameStorDlgView(CFrameStorDlg &logic, QWidget *parent)
    : QDialog(parent), logic_(logic), binder_(logic.impl().state, this) {
    setObjectName(QStringLiteral("FrameStoring"));
    // Returns the widget it binds, so a binding can sit inside an addWidget call.
    auto bind = [this](int id, QWidget *w) {
        binder_.bind(id, w);
        return w;
    };

    // Save
    auto *save = new QGroupBox(QStringLiteral("Save"));
    auto *saveGrid = new QGridLayout(save);
    auto *path = new QLineEdit;
    path->setReadOnly(true);
    saveGrid->addWidget(new QLabel(QStringLiteral("Path : ")), 0, 0);
    saveGrid->addWidget(bind(D::IDC_PATH, path), 0, 1, 1, 3);
    auto *browse = new QPushButton;
    // With auto-default off no button becomes the dialog's default, so Enter is left to
    // keyPressEvent instead of clicking a button.
    browse->setAutoDefault(false);
    browse->setMaximumWidth(32);
    saveGrid->addWidget(bind(D::IDC_BROWSE, browse), 0, 4);
    auto *format = new QComboBox;
    format->setEditable(true);
    format->setInsertPolicy(QComboBox::NoInsert);
    saveGrid->addWidget(new QLabel(QStringLiteral("Format : ")), 1, 0);
    saveGrid->addWidget(bind(D::IDC_FORMAT, format), 1, 1);
    saveGrid->addWidget(new QLabel(QStringLiteral("FPS : ")), 1, 2);
    saveGrid->addWidget(bind(D::IDC_FPS, digitsEdit()), 1, 3, 1, 2);

    // Memory
    auto *memory = new QGroupBox(QStringLiteral("Memory"));
    auto *memoryGrid = new QGridLayout(memory);
    const struct {
        int id;
        const char *caption;
    } figures[] = {{D::IDC_MEMORY_LOAD, "Usage :"},           {D::IDC_TOTAL_PHYSICAL, "Total of physical :"},
                   {D::IDC_FREE_PHYSICAL, "Free of physical :"}, {D::IDC_FREE_EXTENDED, "Free of extended :"},
                   {D::IDC_TOTAL_PAGE_FILE, "Total of page file :"}, {D::IDC_FREE_PAGE_FILE, "Free of page file :"},
                   {D::IDC_TOTAL_VIRTUAL, "Total of virtual :"}, {D::IDC_FREE_VIRTUAL, "Free of virtual :"}};
    int row = 0;
    for (const auto &f : figures) {
        auto *value = new QLabel;
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Two figures share each grid row: the fourth entry (row 3) goes to grid row 1, caption in
        // column 2 and value in column 3, so the eight entries fill four rows.
        memoryGrid->addWidget(new QLabel(QString::fromLatin1(f.caption)), row / 2, (row % 2) * 2);
        memoryGrid->addWidget(bind(f.id, value), row / 2, (row % 2) * 2 + 1);
        ++row;
    }

    // Capture Option
    auto *capture = new QGroupBox(QStringLiteral("Capture Option"));
    auto *captureGrid = new QGridLayout(capture);
    captureGrid->addWidget(bind(D::IDC_SAMPLING, new QCheckBox), 0, 0, 1, 5);
    captureGrid->addWidget(bind(D::IDC_ROW_FRAMES, new QRadioButton), 1, 0);
    captureGrid->addWidget(bind(D::IDC_FRAMES_PER, digitsEdit()), 1, 1);
    captureGrid->addWidget(new QLabel(QStringLiteral("a run of")), 1, 2);
    captureGrid->addWidget(bind(D::IDC_FRAMES_RUN, digitsEdit()), 1, 3);
    captureGrid->addWidget(new QLabel(QStringLiteral("Frames")), 1, 4);
    captureGrid->addWidget(bind(D::IDC_ROW_MS, new QRadioButton), 2, 0);
    captureGrid->addWidget(bind(D::IDC_MS_PER, digitsEdit()), 2, 1);
    captureGrid->addWidget(new QLabel(QStringLiteral("a run of")), 2, 2);
    captureGrid->addWidget(bind(D::IDC_MS_RUN, digitsEdit()), 2, 3);
    captureGrid->addWidget(new QLabel(QStringLiteral("ms")), 2, 4);

    auto *log = new QPlainTextEdit;
    log->setReadOnly(true);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setMinimumHeight(120);

    auto *buttons = new QHBoxLayout;
    for (int id : {D::IDC_START_RECORDING, D::IDC_END_RECORDING, D::IDC_SAVE_FILE, D::IDC_EXIT}) {
        auto *button = new QPushButton;
        button->setAutoDefault(false);
        buttons->addWidget(bind(id, button));
    }

    auto *top = new QVBoxLayout(this);
    top->addWidget(save);
    top->addWidget(memory);
    top->addWidget(capture);
    // Stretch factor 1 gives the log all spare height when the window grows.
    top->addWidget(bind(D::IDC_LOG, log), 1);
    top->addLayout(buttons);
    top->addWidget(bind(D::IDC_PROGRESS, new QProgressBar));
    // The dialog itself is bound under kWindow, so the table's window entry applies to this
    // QDialog.
    binder_.bind(D::kWindow, this);
    resize(480, 560);

    connect(&binder_, &sharedqt::ControlBinder::activated, this, &FrameStorDlgView::onActivated);
    // The timer only starts in showDialog, so the memory figures are refreshed only once the
    // window has been shown.
    connect(&memoryTimer_, &QTimer::timeout, this, [this] { logic_.RefreshMemory(); });

    // The hook lives in the logic's Impl, which can outlive this view; the destructor clears it
    // for that reason.
    logic_.impl().messageHook = [this](const std::string &text) {
        // Not modal to the run: the grab thread keeps going while it shows.
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString::fromStdString(text),
                                    QMessageBox::Ok, this);
        // open() returns at once and the box deletes itself when closed, so several warnings can
        // be open together without piling up.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
}

// Cleared so that a later message from the logic finds no hook instead of this destroyed view.
FrameStorDlgView::~FrameStorDlgView() { logic_.impl().messageHook = nullptr; }

void FrameStorDlgView::showDialog() {
    // The widgets take the table's state before the window first shows.
    binder_.refreshAll();
    memoryTimer_.start(CFrameStorDlg::kMemoryTimerMs);
    show();
}

void FrameStorDlgView::onActivated(int id) {
    // Only the folder browser is handled by the view itself; every other id goes to the logic.
    if (id == D::IDC_BROWSE) {
        browse();
        return;
    }
    logic_.OnCommand(id);
    // The logic decides visibility: if the command left IsVisible false, the window hides too.
    if (!logic_.IsVisible()) hide();
}

void FrameStorDlgView::browse() {
    const QString folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select folder"),
                                                             QString::fromStdString(logic_.GetPath()),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled chooser returns an empty string, which leaves the path as it was.
    if (!folder.isEmpty()) logic_.OnFolderChosen(folder.toStdString());
}

void FrameStorDlgView::closeEvent(QCloseEvent *event) {
    // The close box hides the window as Exit does.
    logic_.OnCommand(D::IDC_EXIT);
    // QDialog's handler accepts the event, so the close goes ahead after the logic has run Exit.
    QDialog::closeEvent(event);
}

void FrameStorDlgView::keyPressEvent(QKeyEvent *event) {
    // Enter and Escape end the dialog as Exit does: the window hides and the
    // recorder goes on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        logic_.OnCommand(D::IDC_EXIT);
        hide();
        return;
    }
    // Every other key keeps QDialog's handling.
    QDialog::keyPressEvent(event);
}
