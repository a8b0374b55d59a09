// PictureHolder: load through QImage, draw through QPainter.
#include "picture_holder.h"

#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace {

constexpr double kScreenDpi = 96.0;
constexpr double kInchMetres = 0.0254;

int toDevice(int pixels, int dotsPerMetre, double deviceDpi) {
    // A picture without a density is taken at the screen's.
    const double pictureDpi = dotsPerMetre > 0 ? dotsPerMetre * kInchMetres : kScreenDpi;
    // For example, 3780 dots per metre is about 96 dpi, so 200 pixels on a 192-dpi device become
    // 400.
    return int(std::lround(pixels * deviceDpi / pictureDpi));
}

}  // namespace

int PictureHolder::Load(const std::string &path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray data = file.readAll();
    // The old picture is cleared before decoding. A file that fails to decode therefore leaves no
    // picture, yet Load still returns 1.
    picture_ = QImage();
    size_ = QSize();
    picture_.loadFromData(data);
    return 1;
}

int PictureHolder::Render(QPainter &painter, QRect &rect) {
    if (picture_.isNull()) return 0;
    // The all-zero rect is replaced with the computed size, and that size is written back to the
    // caller's rect.
    if (rect.x() == 0 && rect.y() == 0 && rect.width() == 0 && rect.height() == 0)
        rect = QRect(QPoint(0, 0), GetSize(painter.device()));
    painter.drawImage(rect, picture_, picture_.rect());
    return 1;
}

QSize PictureHolder::GetSize(const QPaintDevice *device) {
    // The computed size is kept in size_ as well as returned. Without a device, 96 dpi is used on
    // both axes.
    if (picture_.isNull()) return size_ = QSize(0, 0);
    const double dpiX = device ? device->logicalDpiX() : kScreenDpi;
    const double dpiY = device ? device->logicalDpiY() : kScreenDpi;
    size_ = QSize(toDevice(picture_.width(), picture_.dotsPerMeterX(), dpiX),
                  toDevice(picture_.height(), picture_.dotsPerMeterY(), dpiY));
    return size_;
}
