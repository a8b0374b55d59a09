// PictureHolder: a JPEG drawn stretched into a rectangle or at its own size, and nothing without a picture.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "picture_holder.h"

namespace {

namespace fs = std::filesystem;

class PictureHolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qs-picture-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // Left half red, right half blue, at the canvas's density.
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QPainter(&picture).fillRect(0, 0, 20, 20, Qt::red);
        picture.setDotsPerMeterX(canvas().dotsPerMeterX());
        picture.setDotsPerMeterY(canvas().dotsPerMeterY());
        jpeg_ = (dir_ / "example.jpg").string();
        ASSERT_TRUE(picture.save(QString::fromStdString(jpeg_), "JPEG", 95));
    }
    void TearDown() override { fs::remove_all(dir_); }
    static QImage canvas() {
        QImage c(100, 60, QImage::Format_RGB32);
        c.fill(Qt::black);
        return c;
    }
    static bool near(QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 &&
               std::abs(qBlue(a) - b.blue()) < 40;
    }
    fs::path dir_;
    std::string jpeg_;
};

TEST_F(PictureHolderTest, RendersStretchedOrAtItsOwnSize) {
    PictureHolder holder;
    ASSERT_EQ(holder.Load(jpeg_), 1);
    QImage c = canvas();
    EXPECT_EQ(holder.GetSize(&c), QSize(40, 20));
    {
        QPainter painter(&c);
        QRect rect(10, 10, 80, 40);
        ASSERT_EQ(holder.Render(painter, rect), 1);
        EXPECT_EQ(rect, QRect(10, 10, 80, 40));
    }
    EXPECT_TRUE(near(c.pixel(20, 30), Qt::red));
    EXPECT_TRUE(near(c.pixel(45, 30), Qt::red));  // the red half is 40 wide now
    EXPECT_TRUE(near(c.pixel(55, 30), Qt::blue));
    EXPECT_TRUE(near(c.pixel(85, 45), Qt::blue));
    EXPECT_TRUE(near(c.pixel(5, 5), Qt::black));
    EXPECT_TRUE(near(c.pixel(95, 55), Qt::black));

    QImage d = canvas();
    {
        QPainter painter(&d);
        QRect rect;
        rect.setCoords(0, 0, -1, -1);  // all zero: x, y, width and height
        ASSERT_EQ(holder.Render(painter, rect), 1);
        EXPECT_EQ(rect, QRect(0, 0, 40, 20));
    }
    EXPECT_TRUE(near(d.pixel(10, 10), Qt::red));
    EXPECT_TRUE(near(d.pixel(30, 10), Qt::blue));
    EXPECT_TRUE(near(d.pixel(45, 10), Qt::black));
    EXPECT_TRUE(near(d.pixel(10, 25), Qt::black));
}

TEST_F(PictureHolderTest, WithoutAPictureDrawsNothing) {
    const fs::path notPicture = dir_ / "text.jpg";
    std::ofstream(notPicture) << "no picture here";
    const struct {
        std::string path;
        int loaded;
    } cases[] = {{"", -1}, {(dir_ / "missing.jpg").string(), 0}, {notPicture.string(), 1}};
    for (const auto &k : cases) {
        PictureHolder holder;
        if (k.loaded >= 0) {
            // A file that opens counts as loaded even when it does not decode.
            EXPECT_EQ(holder.Load(k.path), k.loaded) << k.path;
        }
        QImage c = canvas();
        {
            QPainter painter(&c);
            QRect rect(0, 0, 50, 50);
            EXPECT_EQ(holder.Render(painter, rect), 0) << k.path;
        }
        EXPECT_EQ(c, canvas()) << k.path;
        EXPECT_EQ(holder.GetSize(), QSize(0, 0)) << k.path;
        EXPECT_EQ(holder.GetSize(&c), QSize(0, 0)) << k.path;
    }
    // Loading a bad file after a good one leaves no picture behind.
    PictureHolder holder;
    ASSERT_EQ(holder.Load(jpeg_), 1);
    ASSERT_EQ(holder.Load(notPicture.string()), 1);
    EXPECT_EQ(holder.GetSize(), QSize(0, 0));
}

}  // namespace
