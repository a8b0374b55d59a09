// PageView: one maintenance page's thin Qt widget: its controls bound to the page's control table by id.
#include "page_view.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "page_impl.h"

namespace {

using Kind = MaintenancePage::Kind;

// The four fixed strings of each page kind: the bold title, the file group caption, the bottom
// group caption and the file-dialog filter.
struct PageTexts {
    const char *title;
    const char *fileGroup;
    const char *bottomGroup;
    const char *filter;
};

// Any kind not listed gets empty strings, which leaves the groups uncaptioned and the file filter
// empty.
PageTexts textsOf(Kind kind) {
    switch (kind) {
        case Kind::Fpga: return {"FPGA", "FPGA File Information", "Camera FPGA Download", "FPGA Files (*.bin *.fpga)"};
        case Kind::Mcu: return {"MCU", "MCU File Information", "Camera MCU Download", "MCU Files (*.srec *.mcu)"};
        case Kind::Xml: return {"XML & XML URL", "XML File Information", "Camera XML Download", "XML Files (*.xml *.zip)"};
        case Kind::Script: return {"Script", "Script File Information", "Run initialization script", "isc Files (*.isc)"};
        default: return {"", "", "", ""};
    }
}

}  // namespace

// The layout owns every widget created here. A page without transfers shows only a label and
// returns early, so none of its controls are bound and the activated signal is never connected.
PageView::PageView(MaintenancePage &page, QWidget *parent)
    : QWidget(parent), page_(page), binder_(page.impl().state, this) {
    auto *top = new QVBoxLayout(this);
    const MaintenancePage::Ids &ids = page.ids();
    if (!page.hasTransfer()) {
        top->addWidget(new QLabel(QStringLiteral("%1: no transfers in this version.").arg(page.tabName())));
        top->addStretch(1);
        return;
    }
    const PageTexts texts = textsOf(page.kind());
    auto *title = new QLabel(QString::fromUtf8(texts.title));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    top->addWidget(title);

    auto *file = new QGroupBox(QString::fromUtf8(texts.fileGroup));
    auto *grid = new QGridLayout(file);
    auto *path = new QLineEdit;
    path->setReadOnly(true);
    auto *size = new QLineEdit;
    size->setReadOnly(true);
    auto *browse = new QPushButton;
    browse->setAutoDefault(false);
    browse->setMaximumWidth(32);
    grid->addWidget(new QLabel(QStringLiteral("1. File Path")), 0, 0);
    // bind hands back the widget it was given, so a control can be bound and placed in the grid in
    // one expression.
    grid->addWidget(bind(ids.path, path), 0, 1);
    grid->addWidget(bind(ids.browse, browse), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("2. File Size")), 1, 0);
    grid->addWidget(bind(ids.size, size), 1, 1);
    top->addWidget(file);

    if (page.kind() == Kind::Xml) {
        auto *urls = new QGroupBox;
        auto *u = new QGridLayout(urls);
        auto *camera = new QLabel;
        auto *sent = new QLabel;
        sent->setTextInteractionFlags(Qt::TextSelectableByMouse);
        u->addWidget(new QLabel(QStringLiteral("1. Camera XML URL:")), 0, 0);
        // The two URL labels are bound by fixed ids instead of ids from the page's Ids.
        u->addWidget(bind(1134, camera), 0, 1);
        u->addWidget(new QLabel(QStringLiteral("2. Download XML URL:")), 1, 0);
        u->addWidget(bind(1135, sent), 1, 1);
        top->addWidget(urls);
    }

    auto *bottom = new QGroupBox(QString::fromUtf8(texts.bottomGroup));
    auto *b = new QGridLayout(bottom);
    auto *start = new QPushButton;
    start->setAutoDefault(false);
    auto *progress = new QProgressBar;
    progress->setTextVisible(false);
    b->addWidget(bind(ids.start, start), 0, 0);
    b->addWidget(bind(ids.progressBar, progress), 0, 1);
    b->addWidget(bind(ids.percent, new QLabel), 0, 2);
    if (ids.animation) b->addWidget(bind(ids.animation, new QLabel), 1, 1);
    top->addWidget(bottom);
    top->addStretch(1);

    // Only the browse and start ids act on activation; activations of any other bound id are
    // ignored.
    connect(&binder_, &sharedqt::ControlBinder::activated, this, [this](int id) {
        if (id == page_.ids().browse) browseFile();
        else if (id == page_.ids().start) page_.OnStart();
    });
}

QWidget *PageView::bind(int id, QWidget *w) {
    binder_.bind(id, w);
    return w;
}

// A cancelled dialog returns an empty string, and nothing is passed on to the page; the chosen
// path reaches the page as UTF-8.
void PageView::browseFile() {
    const QString file =
        QFileDialog::getOpenFileName(this, QString(), QString(), QString::fromUtf8(textsOf(page_.kind()).filter));
    if (!file.isEmpty()) page_.OnBrowseChosen(file.toStdString());
}
