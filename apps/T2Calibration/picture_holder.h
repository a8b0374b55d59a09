// PictureHolder: a picture file drawn into a rectangle (the example picture of a step).
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <string>

class QPainter;
class QPaintDevice;

/// Holds one decoded picture. One caller at a time (the user-interface thread).
class PictureHolder {
public:
    /// Reads the file and decodes it, replacing the picture held. 0 when the
    /// file cannot be opened; 1 otherwise, also when it does not decode (no
    /// picture is held then).
    int Load(const std::string &path);
    /// Draws the whole picture stretched into rect; an all-zero rect becomes
    /// the picture's size in the painter's device pixels. 0 without a picture.
    int Render(QPainter &painter, QRect &rect);
    /// The picture's size in device pixels of device, or of a 96-dpi screen
    /// when none is given; zero without a picture.
    QSize GetSize(const QPaintDevice *device = nullptr);

private:
    QImage picture_;
    QSize size_;
};
