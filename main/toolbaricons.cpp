/*
 * Paints each toolbar picture as vector shapes on a grid of 32 by 32 units and wraps the result in
 * an icon with normal and disabled pixmaps. The path helpers only build geometry; Shape and Film
 * paint it and leave their pen and brush set on the painter. Draw therefore sets its own pen
 * before unoutlined or line work, and it stacks shapes from back to front, so the order of its
 * calls decides what stays visible.
 */
#include "toolbaricons.h"

#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace hv {

namespace {

const QColor Outline(30, 30, 40);

void Shape(QPainter& p, const QPainterPath& path, QColor fill) {
    // The stroke is centred on the path, so the outline reaches 0.8 units beyond the shape's own
    // coordinates.
    p.setPen(QPen(Outline, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path);
}

QPainterPath Star(QPointF c, double outer, double inner) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Even points lie on the outer radius and odd ones on the inner, 36 degrees apart,
        // starting straight up because y grows downwards. With centre (22, 13) and outer 9.5,
        // point 0 is (22, 3.5).
        double r = i % 2 ? inner : outer, a = -M_PI / 2 + i * M_PI / 5;
        QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        // The first point must be a moveTo: a lineTo on an empty path would start from (0, 0).
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    return path;
}

QPainterPath Folder(QRectF r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + 4);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + 4);
    path.lineTo(r.left() + r.width() * 0.48, r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    return path;
}

QPainterPath Rect(QRectF r, double radius = 2) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A film frame, the shared motif of the movie pictures.
void Film(QPainter& p, QRectF r) {
    Shape(p, Rect(r), QColor(70, 80, 100));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 240));
    for (int i = 0; i < 4; ++i) {
        // For the frame at left 2 with width 20 the holes start at 4.5, 8.25, 12 and 15.75.
        double x = r.left() + 2.5 + i * (r.width() - 5) / 4;
        p.drawRect(QRectF(x, r.top() + 1.5, 2.5, 2.2));
        p.drawRect(QRectF(x, r.bottom() - 3.7, 2.5, 2.2));
    }
    p.setBrush(QColor(120, 190, 240));
    // The 5 unit inset at top and bottom clears the holes, which end 3.7 units from the edge.
    p.drawRect(r.adjusted(2, 5, -2, -5));
}

void Draw(QPainter& p, ToolbarPicture picture) {
    switch (picture) {
    case ToolbarPicture::Favorites:
        Shape(p, Folder(QRectF(2, 9, 22, 18)), QColor(240, 190, 70));
        Shape(p, Star(QPointF(22, 13), 9.5, 4), QColor(255, 215, 40));
        break;
    case ToolbarPicture::Add: {
        Film(p, QRectF(2, 5, 20, 17));
        QPainterPath plus;
        plus.addRect(QRectF(21, 14, 5, 16));
        plus.addRect(QRectF(15.5, 19.5, 16, 5));
        Shape(p, plus.simplified(), QColor(60, 180, 80));
        break;
    }
    case ToolbarPicture::Load: {
        Shape(p, Folder(QRectF(2, 8, 26, 20)), QColor(240, 190, 70));
        QPainterPath sheet = Rect(QRectF(8, 3, 16, 14), 1);
        Shape(p, sheet, QColor(250, 250, 250));
        p.setPen(QPen(QColor(90, 110, 160), 1.4));
        for (int y = 7; y <= 13; y += 3) p.drawLine(QPointF(11, y), QPointF(21, y));
        // The front flap begins at y 15 and is painted last, so it hides the sheet's end at 17 and
        // the sheet seems to stand inside the folder.
        QPainterPath front;
        front.moveTo(2, 28);
        front.lineTo(6, 15);
        front.lineTo(31, 15);
        front.lineTo(28, 28);
        front.closeSubpath();
        Shape(p, front, QColor(250, 205, 90));
        break;
    }
    case ToolbarPicture::Play: {
        QPainterPath circle;
        circle.addEllipse(QRectF(3, 3, 26, 26));
        Shape(p, circle, QColor(40, 150, 90));
        QPainterPath tri;
        // The corners average to (16, 16), the centre of the circle, so the triangle looks
        // balanced although its box lies right of centre.
        tri.moveTo(12.5, 9);
        tri.lineTo(23, 16);
        tri.lineTo(12.5, 23);
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        p.drawPath(tri);
        break;
    }
    case ToolbarPicture::Encrypt: {
        QPainterPath shackle;
        // The path's default odd-even fill leaves the inner rectangle empty, which makes a band
        // 3.5 units thick. The body painted next covers its lower end.
        shackle.addRoundedRect(QRectF(9, 3, 14, 18), 7, 7);
        shackle.addRoundedRect(QRectF(12.5, 6.5, 7, 14), 3.5, 3.5);
        Shape(p, shackle, QColor(170, 175, 185));
        Shape(p, Rect(QRectF(5, 14, 22, 15), 2.5), QColor(230, 170, 40));
        QPainterPath hole;
        hole.addEllipse(QRectF(14, 18, 4, 4));
        hole.addRect(QRectF(15.2, 21, 1.6, 4.5));
        p.setPen(Qt::NoPen);
        p.setBrush(Outline);
        p.drawPath(hole.simplified());
        break;
    }
    case ToolbarPicture::Delete: {
        Shape(p, Rect(QRectF(6, 7, 20, 4), 1), QColor(200, 70, 60));
        QPainterPath can;
        can.moveTo(8, 12);
        can.lineTo(24, 12);
        can.lineTo(22.5, 29);
        can.lineTo(9.5, 29);
        can.closeSubpath();
        Shape(p, can, QColor(225, 90, 75));
        Shape(p, Rect(QRectF(13, 3.5, 6, 3.5), 1), QColor(200, 70, 60));
        // Set after the last Shape call, which would have put the outline pen back.
        p.setPen(QPen(QColor(255, 230, 225), 1.5));
        for (double x : {12.5, 16.0, 19.5}) p.drawLine(QPointF(x, 15), QPointF(x, 26));
        break;
    }
    case ToolbarPicture::Thumb: {
        Shape(p, Rect(QRectF(2, 5, 28, 22), 1.5), QColor(250, 250, 250));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 190, 240));
        p.drawRect(QRectF(4.5, 7.5, 23, 17));
        // The hills end exactly on the edges of the sky rectangle, so no clipping is needed.
        QPainterPath hills;
        hills.moveTo(4.5, 24.5);
        hills.lineTo(12, 15);
        hills.lineTo(17, 20);
        hills.lineTo(21, 16);
        hills.lineTo(27.5, 24.5);
        hills.closeSubpath();
        p.setBrush(QColor(60, 150, 70));
        p.drawPath(hills);
        p.setBrush(QColor(255, 215, 40));
        p.drawEllipse(QRectF(20, 9.5, 5, 5));
        break;
    }
    case ToolbarPicture::ClearQueue: {
        QPainterPath key;
        key.addEllipse(QRectF(2, 9, 12, 12));
        key.addRect(QRectF(12, 13.5, 15, 3.5));
        key.addRect(QRectF(21, 16.5, 3, 4.5));
        key.addRect(QRectF(25, 16.5, 2.5, 3.5));
        QPainterPath ring;
        ring.addEllipse(QRectF(5, 12, 6, 6));
        // Cutting the ring out leaves a transparent hole with an outlined edge, so the toolbar
        // shows through.
        Shape(p, key.simplified().subtracted(ring), QColor(230, 180, 50));
        p.setPen(QPen(QColor(210, 40, 40), 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 3.5), QPointF(28.5, 13));
        p.drawLine(QPointF(28.5, 3.5), QPointF(19, 13));
        break;
    }
    }
}

} // namespace

QIcon ToolbarIcon(ToolbarPicture picture) {
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pm(32 * scale, 32 * scale);
        // With the ratio set before painting, Draw keeps to the same 32 units at both scales: at
        // scale 2 one unit covers two pixels of a 64 pixel pixmap.
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        Draw(p, picture);
        p.end();
        icon.addPixmap(pm);
        // Disabled buttons: the same picture, faded, so it still reads on both themes.
        QPixmap faded(pm.size());
        // Must match the ratio of pm; otherwise the copy at scale 2 would fill only the top left
        // quarter.
        faded.setDevicePixelRatio(scale);
        faded.fill(Qt::transparent);
        QPainter f(&faded);
        // Fading the finished picture, not each shape, keeps covered shapes from showing through.
        f.setOpacity(0.35);
        f.drawPixmap(0, 0, pm);
        f.end();
        icon.addPixmap(faded, QIcon::Disabled);
    }
    return icon;
}

} // namespace hv
