/*
 * Draws the program's icon from scaled shapes on a transparent square, so one set of coordinates
 * serves every size.
 */
#include "window/program_icon.h"

#include <QPainter>

QImage ProgramIconImage(int size) {
    // A small television: dark screen with a blue picture, two antennae.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so what the shapes leave uncovered must be cleared.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 16 by 16 grid; at size 32 one unit is 2 pixels.
    const qreal s = size / 16.0;
    p.setPen(QPen(QColor(60, 60, 60), 1.2 * s));
    p.drawLine(QPointF(5 * s, 1 * s), QPointF(8 * s, 4.5 * s));
    p.drawLine(QPointF(11 * s, 1 * s), QPointF(8 * s, 4.5 * s));
    p.setBrush(QColor(70, 70, 80));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.5 * s, 4.5 * s, 15 * s, 10.5 * s), 2 * s, 2 * s);
    p.setBrush(QColor(60, 150, 230));
    p.drawRoundedRect(QRectF(2 * s, 6 * s, 10 * s, 7.5 * s), 1 * s, 1 * s);
    p.setBrush(QColor(250, 200, 60));
    p.drawEllipse(QPointF(13.7 * s, 8 * s), 0.9 * s, 0.9 * s);
    p.drawEllipse(QPointF(13.7 * s, 11 * s), 0.9 * s, 0.9 * s);
    return img;
}
