// CLUTGraph: grid, labels, the table's curve and the point overlay, drawn off-screen.
#include "lut_graph.h"

#include <QMouseEvent>
#include <QPainter>

using servicebench::CurvePoint;
using servicebench::LutGraphModel;

// Mouse tracking lets moves without a pressed button reach mouseMoveEvent, which switches the
// cursor over a point.
CLUTGraph::CLUTGraph(LutGraphModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("LutGraph"));
    setAttribute(Qt::WA_OpaquePaintEvent);  // the image covers everything: no background erase
    setMouseTracking(true);
    setMinimumSize(200, 160);
}

// The model's layout is recomputed from the widget's current size on every paint, before anything
// reads the plot bounds.
void CLUTGraph::paintEvent(QPaintEvent *) {
    model_.CalcLayout({0, 0, width(), height()});
    model_.PreparePaint();
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels but drawn in logical ones: 200x160 at a ratio of 2 gives
    // a 400x320 image. It is only reallocated when that size changes.
    if (frame_.size() != size() * ratio) {
        frame_ = QImage(size() * ratio, QImage::Format_RGB32);
        frame_.setDevicePixelRatio(ratio);
    }
    render(frame_);
    QPainter(this).drawImage(0, 0, frame_);
}

void CLUTGraph::render(QImage &image) {
    QPainter p(&image);
    const int l = model_.plotLeft(), t = model_.plotTop(), r = model_.plotRight(), b = model_.plotBottom();
    const int w = r - l, h = b - t;
    p.fillRect(rect(), QColor(40, 40, 40));
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    p.setFont(font);

    p.setPen(QPen(QColor(70, 70, 70), 1));
    const int xs = w / 32, ys = h / 32;  // at least 1: the model keeps a plot of 32 pixels or more
    // Each grid has 32 steps, and every fourth one is a full line, the others 5-pixel ticks on
    // both edges. With w = 320, xs = 10 and full lines fall at 0, 40, up to 320.
    for (int s = 0, k = 0; s <= w; s += xs, ++k) {
        const int x = l + s;
        if (k % 4 == 0) p.drawLine(x, b, x, t);
        else {
            p.drawLine(x, t, x, t + 5);
            p.drawLine(x, b, x, b - 5);
        }
    }
    for (int s = 0, k = 0; s <= h; s += ys, ++k) {
        const int y = b - s;
        if (k % 4 == 0) p.drawLine(l, y, r, y);
        else {
            p.drawLine(l, y, l + 5, y);
            p.drawLine(r, y, r - 5, y);
        }
    }
    p.setPen(QColor(150, 150, 150));
    // This is the identity diagonal from bottom left to top right, the reference for the table's
    // curve.
    p.drawLine(l, b, r, t);

    const int size = model_.inputSize();
    if (const std::vector<uint16_t> *table = model_.table(); table && !table->empty()) {
        p.setPen(QColor(255, 255, 0));
        // d is the number of input values per pixel, so the curve gets one point per pixel column.
        // With size 4096 and w 256, d = 16 and v = 16 plots table[16] at x = l + 1. Output 4096
        // spans the full height h.
        const float d = float(size) / float(w);
        QPolygonF curve;
        for (float v = 0; v < float(size) && size_t(v) < table->size(); v += d)
            curve << QPointF(v / d + float(l), float(b) - float((*table)[size_t(v)]) / (4096.0f / float(h)));
        p.drawPolyline(curve);
    }

    const QColor face = palette().color(QPalette::Button);
    // The margins are painted after the curve, so anything drawn outside the plot is covered, and
    // then the frame goes around it.
    p.fillRect(QRect(QPoint(l - 1, 0), QPoint(r + 1, t - 2)), face);
    p.fillRect(QRect(QPoint(l - 1, b + 1), QPoint(r + 1, height())), face);
    p.fillRect(QRect(QPoint(0, 0), QPoint(l - 2, height())), face);
    p.fillRect(QRect(QPoint(r + 1, 0), QPoint(width(), height())), face);
    p.setPen(QColor(140, 140, 140));
    p.drawRect(QRect(QPoint(l - 1, t - 1), QPoint(r + 1, b + 1)));

    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    // The output labels 0, 1023, 2047, 3071 and 4095 sit at quarter heights, each vertically
    // centred and right-aligned left of the plot.
    for (int i = 0; i <= 4; ++i) {
        const QString text = QString::number(i == 0 ? 0 : i * 1024 - 1);
        const int y = b - (h / 4) * i - 4;
        p.drawText(l - 3 - fm.horizontalAdvance(text), y + fm.ascent() / 2, text);
    }
    // A 14-bit input labels up to 16383 in steps of 4096, any other up to 4095. The last label is
    // right-aligned at r so it stays inside the plot's width.
    const int unit = model_.inputBits() == 14 ? 4096 : 1024;
    for (int j = 0; j <= 4; ++j) {
        const QString text = QString::number(j == 0 ? 0 : j * unit - 1);
        const int x = l + j * (w / 4);
        const int tw = fm.horizontalAdvance(text);
        p.drawText(x >= r ? x - tw : x - tw / 2, b + 4 + fm.ascent(), text);
    }
    p.setPen(QColor(0, 200, 200));
    p.drawText(l + 5, t + 5 + fm.ascent(), QStringLiteral("OUTPUT"));
    p.drawText(r - 5 - fm.horizontalAdvance(QStringLiteral("INPUT")), b - 5 - fm.descent(), QStringLiteral("INPUT"));

    // The overlay runs from the bottom-left corner through the points to the top-right corner.
    // Linear mode joins the points with straight lines. Otherwise the spline's points are used
    // with y clamped to 0..4095, and no line is drawn without points, though each point still gets
    // a 6x6 box.
    if (!model_.ShowsOverlay()) return;
    p.setPen(QColor(0, 200, 200));
    QPolygon line;
    line << QPoint(l, b);
    if (model_.drawMode() == LutGraphModel::Linear) {
        for (CurvePoint q : model_.points()) {
            const CurvePoint s = model_.toScreen(q);
            line << QPoint(s.x, s.y);
        }
    } else if (!model_.points().empty()) {
        for (CurvePoint q : model_.curvePoints()) {
            const CurvePoint s = model_.toScreen({q.x, std::clamp(q.y, 0, 4095)});
            line << QPoint(s.x, s.y);
        }
    }
    line << QPoint(r, t);
    if (model_.drawMode() == LutGraphModel::Linear || !model_.points().empty()) p.drawPolyline(line);
    for (CurvePoint q : model_.points()) {
        const CurvePoint s = model_.toScreen(q);
        p.drawRect(s.x - 3, s.y - 3, 6, 6);
    }
}

void CLUTGraph::mousePressEvent(QMouseEvent *event) {
    // Only the left button reaches the model. A refusal text goes to onRefused when one is set,
    // and a repaint happens only for a hit or an added point.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    const auto click = model_.MouseDown(at.x(), at.y());
    if (const char *message = LutGraphModel::clickMessage(click); message && onRefused) onRefused(message);
    if (click == LutGraphModel::Click::Hit || click == LutGraphModel::Click::Added) update();
    QWidget::mousePressEvent(event);
}

void CLUTGraph::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    // With no button held, the cursor only reflects hovering over a point. With the left button
    // held and a point being dragged, the model moves it, and the widget repaints when the model
    // reports a change.
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(model_.OverPoint(at.x(), at.y()) ? Qt::CrossCursor : Qt::ArrowCursor);
    } else if (model_.dragged() >= 0) {
        setCursor(Qt::CrossCursor);
        if (model_.MouseMove(at.x(), at.y())) update();
    }
    QWidget::mouseMoveEvent(event);
}

void CLUTGraph::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing the left button ends any drag in the model.
    if (event->button() == Qt::LeftButton) model_.MouseUp();
    QWidget::mouseReleaseEvent(event);
}
