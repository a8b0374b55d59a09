// Window screenshots taken by Qt from the screen, as a person sees the window.
#pragma once

#include <QString>
#include <QWidget>

namespace sharedqt {

/// Shows the window, waits until the window system has exposed and painted
/// it (up to timeoutMs), grabs it from its screen (QScreen::grabWindow, which
/// reads the X server's pixels on the xcb platform) and writes a PNG. Returns
/// an empty text on success, otherwise what failed. GUI thread only.
QString saveWindowScreenshot(QWidget *window, const QString &pngPath, int timeoutMs = 5000);

}  // namespace sharedqt
