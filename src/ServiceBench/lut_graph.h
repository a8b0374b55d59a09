// CLUTGraph: the LUT curve control: paints the table, the grid and the control points of its model into
// an off-screen image and copies it in one go; mouse input goes to the model.
#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

#include "servicebench/lut_graph_model.h"

class CLUTGraph : public QWidget {
public:
    CLUTGraph(servicebench::LutGraphModel &model, QWidget *parent);
    /// Where the refusals of a click go (an application message box).
    std::function<void(const char *)> onRefused;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void render(QImage &image);

    servicebench::LutGraphModel &model_;
    QImage frame_;
};
