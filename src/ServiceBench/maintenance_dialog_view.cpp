// The maintenance dialog's thin Qt window: the tab widget, one view per page, message boxes, the timers.
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "dialog_impl.h"
#include "page_impl.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_view.h"
#include "shared_qt/control_binder.h"
#include "shared_qt/qt_dispatch.h"

namespace {

using Kind = MaintenancePage::Kind;

struct PageTexts {
    const char *title;
    const char *fileGroup;
    const char *bottomGroup;
    const char *filter;
};

PageTexts textsOf(Kind kind) {
    switch (kind) {
        case Kind::Fpga: return {"FPGA", "FPGA File Information", "Camera FPGA Download", "FPGA Files (*.bin *.fpga)"};
        case Kind::Mcu: return {"MCU", "MCU File Information", "Camera MCU Download", "MCU Files (*.srec *.mcu)"};
        case Kind::Xml: return {"XML & XML URL", "XML File Information", "Camera XML Download", "XML Files (*.xml *.zip)"};
        case Kind::Script: return {"Script", "Script File Information", "Run initialization script", "isc Files (*.isc)"};
        default: return {"", "", "", ""};
    }
}

/// One page: its controls bound to the page's control table; browse and start go to the page.
class PageView : public QWidget {
public:
    PageView(MaintenancePage &page, QWidget *parent) : QWidget(parent), page_(page), binder_(page.impl().state, this) {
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

        connect(&binder_, &sharedqt::ControlBinder::activated, this, [this](int id) {
            if (id == page_.ids().browse) browseFile();
            else if (id == page_.ids().start) page_.OnStart();
        });
    }

private:
    QWidget *bind(int id, QWidget *w) {
        binder_.bind(id, w);
        return w;
    }
    void browseFile() {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QString::fromUtf8(textsOf(page_.kind()).filter));
        if (!file.isEmpty()) page_.OnBrowseChosen(file.toStdString());
    }

    MaintenancePage &page_;
    sharedqt::ControlBinder binder_;
};

class MaintenanceDialogView : public QDialog {
public:
    MaintenanceDialogView(CDeviceMaintenanceDlg &logic, QWidget *parent) : QDialog(parent), logic_(logic) {
        setObjectName(QStringLiteral("DeviceMaintenance"));
        setWindowTitle(QStringLiteral("Device Maintenance"));
        QFont f(QStringLiteral("Verdana"));
        f.setPointSize(8);
        setFont(f);
        auto *top = new QVBoxLayout(this);
        tabs_ = new QTabWidget;
        tabs_->setObjectName(QStringLiteral("MaintenanceTabs"));
        const auto names = logic.Tabs();
        for (size_t i = 0; i < names.size(); ++i)
            tabs_->addTab(new PageView(logic.PageAtTab(int(i)), tabs_), QString::fromStdString(names[i]));
        top->addWidget(tabs_);
        const int current = logic.CurrentTab();
        tabs_->setCurrentIndex(current > 0 ? current - 1 : 0);
        shownIndex_ = tabs_->currentIndex();
        connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
            if (reverting_) return;
            if (logic_.OnTabSelected(index)) {
                shownIndex_ = index;
                return;
            }
            // Refused while a transfer runs: the tab that was shown stays.
            reverting_ = true;
            tabs_->setCurrentIndex(shownIndex_);
            reverting_ = false;
        });
        connect(&animation_, &QTimer::timeout, this, [this] {
            for (int i = 0; i < tabs_->count(); ++i)
                logic_.PageAtTab(i).AnimationTick();
        });
        animation_.start(1000);
        logic.impl().messageHook = [this](const MaintenanceMessage &m) {
            // Not modal: the transfer that reported it goes on meanwhile.
            auto *box = new QMessageBox(m.caption == "Information" ? QMessageBox::Information : QMessageBox::Warning,
                                        QString::fromStdString(m.caption), QString::fromStdString(m.text),
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("MaintenanceMessage"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        };
        logic.impl().setDispatch(std::make_unique<sharedqt::QtDispatch>(this));
        resize(420, 420);
    }
    ~MaintenanceDialogView() override {
        logic_.impl().setDispatch(nullptr);
        logic_.impl().messageHook = nullptr;
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // Neither Enter nor Escape closes the dialog or presses a button.
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    CDeviceMaintenanceDlg &logic_;
    QTabWidget *tabs_ = nullptr;
    QTimer animation_;
    int shownIndex_ = 0;
    bool reverting_ = false;
};

}  // namespace

namespace servicebench {

QDialog *createMaintenanceView(CDeviceMaintenanceDlg &dialog, QWidget *parent) {
    return new MaintenanceDialogView(dialog, parent);
}

}  // namespace servicebench
