// The main of GUI test programs: one widget application (offscreen unless told otherwise), then GoogleTest.
#include <cstdlib>

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // No display is needed: the views draw into memory.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
