// MaintenanceDialogView: the maintenance dialog's thin Qt window: the tab widget, message boxes, the timer.
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "dialog_impl.h"
#include "page_view.h"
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
        for (size_t i = 0; i < names.size(); ++i)
            tabs_->addTab(new PageView(logic.PageAtTab(int(i)), tabs_), QString::fromStdString(names[i]));
        top->addWidget(tabs_);
        const int current = logic.CurrentTab();
        // The logic's tab number is mapped one lower, so 3 selects index 2; 0 or less selects the
        // first tab.
        tabs_->setCurrentIndex(current > 0 ? current - 1 : 0);
        shownIndex_ = tabs_->currentIndex();
        connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
            // Set while the tab is being restored below, so the change signal that this causes is
            // not sent to the logic again.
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
        // Every second, each page gets a tick; pages that are not animating return at once.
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
            // The box deletes itself on close, so each message needs no owner.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        };
        // Posts from the pages go through a dispatcher tied to this window. The destructor removes
        // it and the message hook.
        logic.impl().setDispatch(std::make_unique<sharedqt::QtDispatch>(this));
        resize(420, 420);
    }
    ~MaintenanceDialogView() override {
        logic_.impl().setDispatch(nullptr);
        logic_.impl().messageHook = nullptr;
    }

protected:
    // Return, Enter and Escape are swallowed here, and all other keys get the usual dialog
    // handling.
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
    // The index of the tab last accepted by the logic, which a refused change returns to.
    int shownIndex_ = 0;
    bool reverting_ = false;
};

}  // namespace

namespace servicebench {

QDialog *createMaintenanceView(CDeviceMaintenanceDlg &dialog, QWidget *parent) {
    return new MaintenanceDialogView(dialog, parent);
}

}  // namespace servicebench
