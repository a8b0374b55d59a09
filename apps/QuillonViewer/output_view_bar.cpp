// COutputViewBar: the Output pane's dock and tabs.
#include "output_view_bar.h"

#include <QTabWidget>

#include "output_list.h"

// The pane is built on the same prompt, and both lists are children of the tab widget. The welcome
// lines go in only after the lists and the tab handler exist.
COutputViewBar::COutputViewBar(viewer::Prompt &prompt, QWidget *parent)
    : QDockWidget(QStringLiteral("Output"), parent), pane_(prompt) {
    setObjectName(QStringLiteral("OutputViewBar"));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("OutputTabs"));
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(false);
    info_ = new COutputList(pane_, viewer::OutputTab::Info, tabs_);
    info_->setObjectName(QStringLiteral("InfoList"));
    error_ = new COutputList(pane_, viewer::OutputTab::Error, tabs_);
    error_->setObjectName(QStringLiteral("ErrorList"));
    tabs_->addTab(info_, QStringLiteral("INFO"));
    tabs_->addTab(error_, QStringLiteral("ERROR"));
    tabs_->setCurrentIndex(0);
    // Index 1 means ERROR and every other index means INFO. This relies on the order of the addTab
    // calls above, so swapping them would invert the pane's active tab.
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { pane_.setActiveTab(index == 1 ? viewer::OutputTab::Error : viewer::OutputTab::Info); });
    setWidget(tabs_);
    setFocusProxy(info_);
    pane_.AddMessage("Info", "The program has started successfully.");
    pane_.AddMessage("Info", "Enjoy using it!");
}

void COutputViewBar::AddMessage(const std::string &type, const std::string &message) {
    pane_.AddMessage(type, message);
}

// The pane is switched first. Then setCurrentWidget fires currentChanged if the index actually
// moves, and the handler sets the same tab again.
void COutputViewBar::ShowErrorTab() {
    pane_.setActiveTab(viewer::OutputTab::Error);
    tabs_->setCurrentWidget(error_);
}

// The pane's saveReport result is passed through as is: 1 for saved, 0 for not saved, and -1 for
// no path.
int COutputViewBar::SaveErrorListTo(const std::string &path) {
    return pane_.saveReport(viewer::OutputTab::Error, path);
}

int COutputViewBar::SaveInfoListTo(const std::string &path) { return pane_.saveReport(viewer::OutputTab::Info, path); }
