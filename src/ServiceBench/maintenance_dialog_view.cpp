// MaintenanceDialogView: the maintenance dialog's thin Qt window: the tab widget, message boxes, the timer.
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "dialog_impl.h"
#include "lut_page_view.h"
#include "page_view.h"
#include "servicebench/lut_page.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_view.h"
#include "shared_qt/qt_dispatch.h"

namespace {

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
        for (size_t i = 0; i < names.size(); ++i) {
            MaintenancePage &page = logic.PageAtTab(int(i));
            QWidget *view = page.kind() == MaintenancePage::Kind::Lut
                                ? static_cast<QWidget *>(new LutPageView(static_cast<CLutDlg &>(page), tabs_))
                                : new PageView(page, tabs_);
            tabs_->addTab(view, QString::fromStdString(names[i]));
        }
        if (logic.FullTabs()) {
            // The model name decides the LUT types a second after the page opens.
            auto *lut = &static_cast<CLutDlg &>(logic.Page(MaintenancePage::Kind::Lut));
            QTimer::singleShot(1000, this, [lut] { lut->CheckModel(); });
        }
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
        // An upload's worker asks for its file here and waits for the answer.
        logic.SetSaveFileChooser([this](const std::string &filter) {
            std::optional<std::string> chosen;
            QMetaObject::invokeMethod(
                this,
                [this, &filter, &chosen] {
                    const QString file = QFileDialog::getSaveFileName(this, QString(), QString(), qtFilter(filter));
                    if (!file.isEmpty()) chosen = file.toStdString();
                },
                Qt::BlockingQueuedConnection);
            return chosen;
        });
        resize(420, 420);
    }
    ~MaintenanceDialogView() override {
        logic_.impl().setDispatch(nullptr);
        logic_.impl().messageHook = nullptr;
        logic_.SetSaveFileChooser(nullptr);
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
