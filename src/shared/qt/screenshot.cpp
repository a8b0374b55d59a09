// Window screenshots from the screen's pixels.
#include "shared_qt/screenshot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>

namespace sharedqt {

QString saveWindowScreenshot(QWidget *window, const QString &pngPath, int timeoutMs) {
    if (!window) return QStringLiteral("no window");
    window->show();
    window->raise();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // windowHandle stays null until the native window exists, so both the handle and its
        // exposure are checked on each round.
        QWindow *handle = window->windowHandle();
        if (handle && handle->isExposed()) break;
        QThread::msleep(10);
    }
    QWindow *handle = window->windowHandle();
    if (!handle || !handle->isExposed()) return QStringLiteral("the window was not exposed in time");
    // A few more rounds so that the first paint has reached the server.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    QScreen *screen = handle->screen();
    if (!screen) return QStringLiteral("the window has no screen");
    // The grab reads the screen area of the window by its native id.
    QPixmap shot = screen->grabWindow(window->winId());
    if (shot.isNull()) return QStringLiteral("the screen gave no pixels for the window");
    if (!shot.save(pngPath, "PNG")) return QStringLiteral("cannot write ") + pngPath;
    // An empty text means the PNG was written.
    return {};
}

}  // namespace sharedqt
