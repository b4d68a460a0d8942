// Draws every built-in image and icon of Nerolith and writes the default window layout.
// The outputs are committed under resources/; this program is not part of the build and
// is run by hand from the repository's root after changing a drawing:
//
//   cmake -S resources/draw -B build-draw && cmake --build build-draw && build-draw/drawresources resources
//
// The argument is the folder to write into (resources/ of the repository).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSaveFile>
#include <QSize>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QVector>
#include <QtMath>

#include <cstdio>

namespace {

QString outDir;
bool failed = false;

void fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    failed = true;
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void savePng(const QImage &img, const QString &name)
{
    const QString path = outDir + QLatin1Char('/') + name;
    if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG"))
        fail(QStringLiteral("Could not write %1").arg(path));
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QSaveFile f(outDir + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        fail(QStringLiteral("Could not write %1: %2").arg(f.fileName(), f.errorString()));
        return false;
    }
    return true;
}

void hLine(QImage &img, const QColor &c, int x0, int x1, int y)
{
    for (int x = x0; x <= x1; ++x)
        img.setPixelColor(x, y, c);
}

void vLine(QImage &img, const QColor &c, int x, int y0, int y1)
{
    for (int y = y0; y <= y1; ++y)
        img.setPixelColor(x, y, c);
}

void outline(QImage &img, const QColor &c, int x0, int y0, int x1, int y1)
{
    hLine(img, c, x0, x1, y0);
    hLine(img, c, x0, x1, y1);
    vLine(img, c, x0, y0, y1);
    vLine(img, c, x1, y0, y1);
}

// ---- Window and dock title-bar glyphs: one-pixel strokes on exact pixels, so that they
// stay sharp at their tiny sizes.

QImage minimizeGlyph(const QColor &c)
{
    QImage img = canvas(10, 10);
    hLine(img, c, 0, 9, 9);
    return img;
}

QImage maximizeGlyph(const QColor &c)
{
    QImage img = canvas(10, 10);
    outline(img, c, 0, 0, 9, 9);
    return img;
}

// Two overlapping squares of side `side`, the back one offset up and right by 2 pixels;
// only the parts of the back square that the front one does not cover are drawn.
QImage restoreGlyph(int size, const QColor &c)
{
    QImage img = canvas(size, size);
    const int last = size - 1;
    const int side = size - 2;
    outline(img, c, 0, 2, side - 1, last);     // front
    hLine(img, c, 2, last, 0);                 // back: top edge
    vLine(img, c, last, 0, side - 1);          // back: right edge
    vLine(img, c, 2, 0, 1);                    // back: left edge above the front square
    hLine(img, c, side, last, side - 1);       // back: bottom edge right of it
    return img;
}

QImage closeGlyph(int size, const QColor &c)
{
    QImage img = canvas(size, size);
    for (int i = 0; i < size; ++i) {
        img.setPixelColor(i, i, c);
        img.setPixelColor(size - 1 - i, i, c);
    }
    return img;
}

// ---- 5 x 5 solid triangles of the stylesheet's arrows.

enum class Dir { Up, Down, Left, Right };

QImage triangle(Dir dir)
{
    static const QColor c(0x49, 0x49, 0x49);
    QImage img = canvas(5, 5);
    // Rows of the upward triangle; the other directions are its mirror or transpose.
    const int rows[3][2] = {{2, 2}, {1, 3}, {0, 4}};
    for (int r = 0; r < 3; ++r) {
        for (int i = rows[r][0]; i <= rows[r][1]; ++i) {
            switch (dir) {
            case Dir::Up: img.setPixelColor(i, 1 + r, c); break;
            case Dir::Down: img.setPixelColor(i, 3 - r, c); break;
            case Dir::Left: img.setPixelColor(1 + r, i, c); break;
            case Dir::Right: img.setPixelColor(3 - r, i, c); break;
            }
        }
    }
    return img;
}

// ---- 13 x 13 check box and radio button indicators.

struct IndicatorColours {
    QColor fill;
    QColor border;
};

QImage checkBox(const IndicatorColours &ic, bool checked)
{
    QImage img = canvas(13, 13);
    img.fill(ic.fill);
    outline(img, ic.border, 0, 0, 12, 12);
    if (checked) {
        // A two-pixel-high tick on exact pixels: sharper than an antialiased stroke at
        // this size.
        const QPoint tick[] = {{3, 6}, {4, 7}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {9, 4}};
        for (const QPoint &pt : tick) {
            img.setPixelColor(pt, ic.border);
            img.setPixelColor(pt + QPoint(0, 1), ic.border);
        }
    }
    return img;
}

QImage radioButton(const IndicatorColours &ic, bool checked)
{
    QImage img = canvas(13, 13);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ic.border, 1.0));
    p.setBrush(ic.fill);
    p.drawEllipse(QRectF(0.5, 0.5, 12.0, 12.0));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(ic.border);
        p.drawEllipse(QPointF(6.5, 6.5), 3.0, 3.0);
    }
    return img;
}

// ---- Header bar icons.

QImage chevron(bool up)
{
    QImage img = canvas(23, 23);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x55, 0x55, 0x55), 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const qreal tip = up ? 9.0 : 14.0;
    const qreal ends = up ? 14.0 : 9.0;
    const QPointF line[] = {{6.5, ends}, {11.5, tip}, {16.5, ends}};
    p.drawPolyline(line, 3);
    return img;
}

QImage menuBars()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x61, 0x61, 0x61), 3.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Centred on pixel middles so that each bar covers exactly three rows.
    for (qreal y : {4.5, 9.5, 14.5})
        p.drawLine(QPointF(4.5, y), QPointF(15.5, y));
    return img;
}

// The status bar's size grip: six square dots stepping down to the bottom-right corner,
// in the theme's button colour with a light edge, so that they read on the theme's
// light-blue background.
QImage sizeGrip()
{
    QImage img = canvas(16, 16);
    const QColor dot(0x30, 0xa7, 0xb8);
    const QColor edge(0xe6, 0xf6, 0xfa);
    for (int row = 0; row < 3; ++row) {
        for (int col = 2 - row; col < 3; ++col) {
            const int x = 4 + 4 * col;
            const int y = 4 + 4 * row;
            hLine(img, edge, x + 1, x + 2, y + 2);
            vLine(img, edge, x + 2, y + 1, y + 2);
            hLine(img, dot, x, x + 1, y);
            hLine(img, dot, x, x + 1, y + 1);
        }
    }
    return img;
}

// A push pin, head up and to the right, needle down to the left.
void drawPin(QPainter &p, const QColor &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(12.0, 12.0);
    p.rotate(45.0);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-4.0, -10.0, 8.0, 3.0), 1.0, 1.0);   // head
    QPainterPath body;
    body.moveTo(-2.5, -7.0);
    body.lineTo(2.5, -7.0);
    body.lineTo(3.0, -1.0);
    body.lineTo(-3.0, -1.0);
    body.closeSubpath();
    p.drawPath(body);
    p.drawRoundedRect(QRectF(-5.5, -1.5, 11.0, 2.5), 1.0, 1.0);     // collar
    QPen needle(c, 1.4);
    needle.setCapStyle(Qt::RoundCap);
    p.setPen(needle);
    p.drawLine(QPointF(0.0, 1.0), QPointF(0.0, 9.5));
    p.restore();
}

QImage pin(bool active)
{
    QImage img = canvas(24, 24);
    if (active)
        img.fill(QColor(0x51, 0xc0, 0xd1));
    QPainter p(&img);
    drawPin(p, QColor(0x50, 0x50, 0x50));
    return img;
}

// An arc of radius `r` around `c`, running clockwise from `fromDeg` (degrees counter-
// clockwise from three o'clock) through `sweepDeg`, with an arrowhead at its end.
void arcArrow(QPainter &p, QPointF c, qreal r, qreal fromDeg, qreal sweepDeg,
              const QColor &color, qreal width, qreal head)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.drawArc(box, qRound(fromDeg * 16), -qRound(sweepDeg * 16));

    const qreal end = qDegreesToRadians(fromDeg - sweepDeg);
    const QPointF e(c.x() + r * qCos(end), c.y() - r * qSin(end));
    const QPointF along(qSin(end), qCos(end));      // clockwise tangent on screen
    const QPointF out(qCos(end), -qSin(end));       // away from the centre
    const QPolygonF tri(QVector<QPointF>{e + along * head * 1.1, e + out * head * 0.85,
                                         e - out * head * 0.85});
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(tri);
    p.restore();
}

QImage refresh()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    const QColor blue(0x1e, 0x78, 0xd2);
    arcArrow(p, {10.0, 10.0}, 6.3, 165.0, 120.0, blue, 2.2, 3.2);
    arcArrow(p, {10.0, 10.0}, 6.3, 345.0, 120.0, blue, 2.2, 3.2);
    return img;
}

QImage loop()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1e, 0x78, 0xd2);
    const QColor orange(0xf5, 0x8a, 0x1f);
    QPen pen(blue, 2.4);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawArc(QRectF(3.5, 3.5, 13.0, 13.0), 75 * 16, -165 * 16);
    arcArrow(p, {10.0, 10.0}, 6.5, 270.0, 130.0, orange, 2.4, 3.4);
    return img;
}

QImage eraser()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xe5, 0x39, 0x35);
    const QColor blue(0x1d, 0x5f, 0xb8);

    // The trail it leaves on the page.
    QPen trail(blue, 1.2);
    trail.setCapStyle(Qt::RoundCap);
    p.setPen(trail);
    p.drawLine(QPointF(9.5, 17.8), QPointF(17.5, 17.8));

    p.translate(9.5, 9.0);
    p.rotate(-40.0);
    const QRectF body(-8.0, -3.8, 16.0, 7.6);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawRect(QRectF(body.left(), body.top(), 6.5, body.height()));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(body.left() + 6.5, body.top(), body.width() - 6.5, body.height()));
    p.setBrush(blue);
    p.drawRect(QRectF(body.left() + 9.5, body.top(), 2.0, body.height()));
    p.setPen(QPen(blue, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 1.2, 1.2);
    return img;
}

QImage save()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1f, 0x6f, 0xd1);
    const QColor dark(0x15, 0x4c, 0x93);

    QPainterPath disk;
    disk.moveTo(2.5, 2.5);
    disk.lineTo(14.5, 2.5);
    disk.lineTo(17.5, 5.5);
    disk.lineTo(17.5, 17.5);
    disk.lineTo(2.5, 17.5);
    disk.closeSubpath();
    p.setPen(QPen(dark, 1.0));
    p.setBrush(blue);
    p.drawPath(disk);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xdc, 0xe8, 0xf6));
    p.drawRect(QRectF(6.0, 3.0, 7.5, 5.0));          // shutter
    p.setBrush(dark);
    p.drawRect(QRectF(10.5, 4.0, 2.0, 3.0));         // its window
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.0, 10.5, 10.0, 6.5));        // label
    p.setBrush(QColor(0x9f, 0xbb, 0xdf));
    p.drawRect(QRectF(6.5, 12.0, 7.0, 1.0));
    p.drawRect(QRectF(6.5, 14.5, 7.0, 1.0));
    return img;
}

QImage timestamp()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Rubber stamp: knob, neck, block and inked pad.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8d, 0x5a, 0x3b));
    p.drawEllipse(QPointF(6.5, 3.2), 2.6, 2.4);
    p.setBrush(QColor(0x6d, 0x4c, 0x41));
    p.drawRect(QRectF(5.3, 4.5, 2.4, 3.5));
    p.setBrush(QColor(0xa1, 0x88, 0x7f));
    p.drawRoundedRect(QRectF(1.0, 7.5, 11.0, 3.5), 1.0, 1.0);
    p.setBrush(QColor(0x45, 0x45, 0x45));
    p.drawRect(QRectF(1.5, 11.0, 10.0, 1.5));

    // Clock face in front of it.
    const QPointF c(13.5, 13.5);
    p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(c, 5.6, 5.6);
    QPen hands(QColor(0xe5, 0x1c, 0x23), 1.4);
    hands.setCapStyle(Qt::RoundCap);
    p.setPen(hands);
    p.drawLine(c, QPointF(13.5, 9.6));
    p.drawLine(c, QPointF(16.4, 13.5));
    return img;
}

QImage hold()
{
    QImage img = canvas(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // A page of lines that scroll no further...
    p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(2.5, 1.5, 11.0, 15.0), 1.0, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9f, 0xbb, 0xdf));
    for (const qreal y : {4.0, 7.0, 10.0, 13.0})
        p.drawRect(QRectF(4.5, y, 7.0, 1.2));

    // ...and the pause sign in front of it.
    p.setBrush(QColor(0x1e, 0x78, 0xd2));
    p.drawEllipse(QPointF(14.0, 14.0), 5.5, 5.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11.9, 11.2, 1.6, 5.6));
    p.drawRect(QRectF(14.5, 11.2, 1.6, 5.6));
    return img;
}

// ---- Icons (.ico files).

// One icon image as a 32-bit DIB: BITMAPINFOHEADER of double height, BGRA rows bottom-up,
// then the one-bit AND mask that older readers use instead of the alpha channel.
QByteArray dibEntry(const QImage &source)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width();
    const int h = img.height();
    const int maskStride = ((w + 31) / 32) * 4;

    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint32(40) << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32)
      << quint32(0) << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0)
      << quint32(0) << quint32(0);
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            s << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
              << quint8(qAlpha(line[x]));
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        s.writeRawData(row.constData(), row.size());
    }
    return out;
}

QByteArray pngEntry(const QImage &img)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.convertToFormat(QImage::Format_ARGB32).save(&buf, "PNG");
    return out;
}

// Images of 256 pixels are stored as PNG, as Windows expects; smaller ones as DIBs.
QByteArray icoFile(const QVector<QImage> &images)
{
    QVector<QByteArray> data;
    for (const QImage &img : images)
        data.append(img.width() >= 256 ? pngEntry(img) : dibEntry(img));

    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint16(0) << quint16(1) << quint16(images.size());
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int w = images[i].width();
        const int h = images[i].height();
        s << quint8(w >= 256 ? 0 : w) << quint8(h >= 256 ? 0 : h) << quint8(0) << quint8(0)
          << quint16(1) << quint16(32) << quint32(data[i].size()) << offset;
        offset += quint32(data[i].size());
    }
    for (const QByteArray &d : data)
        s.writeRawData(d.constData(), d.size());
    return out;
}

bool checkIco(const QString &name, const QVector<int> &sizes)
{
    const QString path = outDir + QLatin1Char('/') + name;
    QImageReader reader(path, "ico");
    if (reader.imageCount() != sizes.size()) {
        fail(QStringLiteral("%1: Qt reads %2 images, expected %3")
                 .arg(path).arg(reader.imageCount()).arg(sizes.size()));
        return false;
    }
    for (int i = 0; i < sizes.size(); ++i) {
        reader.jumpToImage(i);
        const QImage img = reader.read();
        if (img.size() != QSize(sizes[i], sizes[i])) {
            fail(QStringLiteral("%1: image %2 reads as %3x%4")
                     .arg(path).arg(i).arg(img.width()).arg(img.height()));
            return false;
        }
    }
    return true;
}

// A rounded green tile with a white "Qt": a ring with a tail and a small t.
QImage qtLogo()
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x41, 0xcd, 0x52));
    p.drawRoundedRect(QRectF(0.0, 0.0, 16.0, 16.0), 3.5, 3.5);

    QPen pen(Qt::white, 1.6);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.0, 7.5), 3.2, 3.7);
    p.drawLine(QPointF(7.2, 10.2), QPointF(9.2, 13.2));
    p.drawLine(QPointF(12.3, 3.6), QPointF(12.3, 11.0));
    QPainterPath hook;
    hook.moveTo(12.3, 11.0);
    hook.quadTo(12.3, 12.5, 14.0, 12.5);
    p.drawPath(hook);
    p.drawLine(QPointF(10.6, 6.2), QPointF(14.2, 6.2));
    return img;
}

// The program's emblem: a terminal screen on a teal tile, a prompt on the screen and,
// at the larger sizes, the square wave of a serial line and a D-sub connector.
// The drawing works on a 256-unit square; `detailed` adds what small sizes cannot show.
void paintAppIcon(QPainter &p, bool detailed)
{

    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0.0, QColor(0x4c, 0xc7, 0xd8));
    tile.setColorAt(1.0, QColor(0x1a, 0x7c, 0x93));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(6, 6, 244, 244), 50, 50);

    const QRectF screen = detailed ? QRectF(30, 34, 196, 150) : QRectF(26, 30, 204, 170);
    p.setBrush(QColor(0x0e, 0x3a, 0x46));
    p.drawRoundedRect(screen.adjusted(-6, -6, 6, 6), 26, 26);
    p.setBrush(QColor(0x13, 0x1c, 0x25));
    p.drawRoundedRect(screen, 20, 20);

    const QColor glow(0x8a, 0xe6, 0xd2);
    QPen prompt(glow, detailed ? 16 : 26);
    prompt.setCapStyle(Qt::RoundCap);
    prompt.setJoinStyle(Qt::RoundJoin);
    p.setPen(prompt);
    if (detailed) {
        const QPointF chev[] = {{62, 62}, {94, 88}, {62, 114}};
        p.drawPolyline(chev, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRect(QRectF(110, 104, 44, 14));

        QPen wave(QColor(0xff, 0xc8, 0x57), 9);
        wave.setCapStyle(Qt::RoundCap);
        wave.setJoinStyle(Qt::MiterJoin);
        p.setPen(wave);
        const QPointF bits[] = {{52, 162}, {76, 162}, {76, 140}, {108, 140}, {108, 162},
                                {126, 162}, {126, 140}, {144, 140}, {144, 162},
                                {178, 162}, {178, 140}, {204, 140}};
        p.drawPolyline(bits, int(sizeof bits / sizeof bits[0]));

        // D-sub plug below the screen: a trapezoid shell with its two rows of pins.
        QPainterPath shell;
        shell.moveTo(70, 198);
        shell.lineTo(186, 198);
        shell.lineTo(174, 234);
        shell.lineTo(82, 234);
        shell.closeSubpath();
        p.setPen(QPen(QColor(0x0e, 0x3a, 0x46), 5));
        p.setBrush(QColor(0xe6, 0xf4, 0xf8));
        p.drawPath(shell);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1a, 0x5d, 0x6e));
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QPointF(92 + i * 18, 210), 5, 5);
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPointF(101 + i * 18, 224), 5, 5);
    } else {
        const QPointF chev[] = {{66, 70}, {112, 112}, {66, 154}};
        p.drawPolyline(chev, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRect(QRectF(128, 140, 72, 24));
    }
}

QImage appIcon(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    paintAppIcon(p, size >= 48);
    return img;
}

// The same drawing as a scalable image for the desktop's icon theme.
void writeAppIconSvg(const QString &name)
{
    QBuffer buffer;
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(256, 256));
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle(QStringLiteral("Nerolith"));
    QPainter p;
    if (!p.begin(&svg)) {
        fail(QStringLiteral("Could not draw %1").arg(name));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    paintAppIcon(p, true);
    p.end();
    // Icon themes size by pixels, not by the millimetres the generator writes.
    QByteArray bytes = buffer.data();
    const QByteArray mm = QByteArrayLiteral("width=\"90.3111mm\" height=\"90.3111mm\"");
    if (!bytes.contains(mm)) {
        fail(QStringLiteral("%1: unexpected size attributes from the SVG generator").arg(name));
        return;
    }
    bytes.replace(mm, QByteArrayLiteral("width=\"256\" height=\"256\""));
    if (!writeFile(name, bytes))
        return;

    // Read it back: rendered at 256 pixels it must look like the PNG of that size.
    QSvgRenderer renderer(outDir + QLatin1Char('/') + name);
    QImage rendered = canvas(256, 256);
    QPainter rp(&rendered);
    renderer.render(&rp);
    rp.end();
    const QImage png = appIcon(256);
    qint64 diff = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = rendered.pixel(x, y), b = png.pixel(x, y);
            diff += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) +
                    qAbs(qBlue(a) - qBlue(b)) + qAbs(qAlpha(a) - qAlpha(b));
        }
    const double mean = double(diff) / (256.0 * 256.0 * 4.0);
    if (!renderer.isValid() || mean > 2.0)
        fail(QStringLiteral("%1 does not render like the PNG icon (mean difference %2)")
                 .arg(name).arg(mean));
}

// ---- Default window layout: the main window's saveGeometry() and saveState(0) for an
// 865 x 612 window with Quick Send above Send in the right dock area.

// Spaces between the bytes are skipped by QByteArray::fromHex.
const char geometryHex[] =
    "01 d9 d0 cb 00 03 00 00 00 00 02 0f 00 00 00 ea"
    "00 00 05 6f 00 00 03 4d 00 00 02 0f 00 00 00 ea"
    "00 00 05 6f 00 00 03 4d 00 00 00 00 00 00 00 00"
    "07 80 00 00 02 0f 00 00 00 ea 00 00 05 6f 00 00"
    "03 4d";

const char stateHex[] =
    "00 00 00 ff 00 00 00 00 fd 00 00 00 01 00 00 00"
    "01 00 00 01 61 00 00 02 2f fc 02 00 00 00 02 fb"
    "00 00 00 28 00 64 00 6f 00 63 00 6b 00 57 00 69"
    "00 64 00 67 00 65 00 74 00 5f 00 51 00 75 00 69"
    "00 63 00 6b 00 53 00 65 00 6e 00 64 01 00 00 00"
    "1f 00 00 01 b3 00 00 00 58 00 ff ff ff fb 00 00"
    "00 24 00 64 00 6f 00 63 00 6b 00 57 00 69 00 64"
    "00 67 00 65 00 74 00 5f 00 53 00 65 00 6e 00 64"
    "00 48 00 65 00 78 01 00 00 01 d6 00 00 00 78 00"
    "00 00 74 00 ff ff ff 00 00 01 fc 00 00 02 2f 00"
    "00 00 01 00 00 00 04 00 00 00 01 00 00 00 08 fc"
    "00 00 00 01 00 00 00 02 00 00 00 01 00 00 00 0e"
    "00 74 00 6f 00 6f 00 6c 00 42 00 61 00 72 01 00"
    "00 00 00 ff ff ff ff 00 00 00 00 00 00 00 00";

bool writeLayout()
{
    const QByteArray geometry = QByteArray::fromHex(geometryHex);
    const QByteArray state = QByteArray::fromHex(stateHex);
    if (geometry.size() != 66 || state.size() != 223) {
        fail(QStringLiteral("Layout blobs are %1 and %2 bytes, expected 66 and 223")
                 .arg(geometry.size()).arg(state.size()));
        return false;
    }
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_15);
    s << geometry << state;
    return writeFile(QStringLiteral("default_layout.dat"), bytes);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawresources <resources folder>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    for (const char *sub : {"/nerolith-icon", "/appicon"}) {
        if (!QDir().mkpath(outDir + QLatin1String(sub))) {
            std::fprintf(stderr, "Could not create %s%s\n", argv[1], sub);
            return 1;
        }
    }

    const QColor grey(0x50, 0x50, 0x50);
    const QColor darkGrey(0x28, 0x28, 0x28);
    const QColor white(Qt::white);

    savePng(pin(false), "pin.png");
    savePng(pin(true), "pin_active.png");
    savePng(minimizeGlyph(grey), "minimize2_inactive.png");
    savePng(minimizeGlyph(white), "minimize2_active.png");
    savePng(maximizeGlyph(grey), "maximize2_inactive.png");
    savePng(maximizeGlyph(white), "maximize2_active.png");
    savePng(restoreGlyph(10, grey), "restore2_inactive.png");
    savePng(restoreGlyph(10, white), "restore2_active.png");
    savePng(closeGlyph(10, grey), "close2_inactive.png");
    savePng(closeGlyph(10, white), "close2_active.png");
    savePng(restoreGlyph(8, darkGrey), "restore_inactive.png");
    savePng(restoreGlyph(8, white), "restore_active.png");
    savePng(closeGlyph(8, darkGrey), "close_inactive.png");
    savePng(closeGlyph(8, white), "close_active.png");
    savePng(refresh(), "refresh.png");
    savePng(eraser(), "eraser.png");
    savePng(save(), "save.png");
    savePng(timestamp(), "timestamp.png");
    savePng(hold(), "hold.png");
    savePng(loop(), "loop.png");
    savePng(chevron(true), "up.png");
    savePng(chevron(false), "down.png");
    savePng(menuBars(), "menu.png");
    savePng(sizeGrip(), "sizegrip.png");
    savePng(triangle(Dir::Up), "uparrow.png");
    savePng(triangle(Dir::Down), "downarrow.png");
    savePng(triangle(Dir::Left), "leftarrow.png");
    savePng(triangle(Dir::Right), "rightarrow.png");

    const IndicatorColours checkRest{Qt::white, QColor(0x33, 0x33, 0x33)};
    const IndicatorColours checkHover{Qt::white, QColor(0x00, 0x78, 0xd7)};
    const IndicatorColours checkPressed{QColor(0xcc, 0xe4, 0xf7), QColor(0x00, 0x54, 0x99)};
    savePng(checkBox(checkRest, false), "checkbox_unchecked.png");
    savePng(checkBox(checkHover, false), "checkbox_unchecked_hover.png");
    savePng(checkBox(checkPressed, false), "checkbox_unchecked_pressed.png");
    savePng(checkBox(checkRest, true), "checkbox_checked.png");
    savePng(checkBox(checkHover, true), "checkbox_checked_hover.png");
    savePng(checkBox(checkPressed, true), "checkbox_checked_pressed.png");

    const IndicatorColours radioRest{Qt::white, QColor(0x33, 0x33, 0x33)};
    const IndicatorColours radioHover{Qt::white, QColor(0x00, 0x78, 0xd7)};
    const IndicatorColours radioPressed{QColor(0xd4, 0xec, 0xff), QColor(0x00, 0x54, 0x99)};
    savePng(radioButton(radioRest, false), "radiobutton_unchecked.png");
    savePng(radioButton(radioHover, false), "radiobutton_unchecked_hover.png");
    savePng(radioButton(radioPressed, false), "radiobutton_unchecked_pressed.png");
    savePng(radioButton(radioRest, true), "radiobutton_checked.png");
    savePng(radioButton(radioHover, true), "radiobutton_checked_hover.png");
    savePng(radioButton(radioPressed, true), "radiobutton_checked_pressed.png");

    if (writeFile("qt_logo_16.ico", icoFile({qtLogo()})))
        checkIco("qt_logo_16.ico", {16});

    const QVector<int> iconSizes{256, 128, 64, 48, 32, 24, 20, 16};
    QVector<QImage> icons;
    for (int s : iconSizes)
        icons.append(appIcon(s));
    if (writeFile("nerolith-icon/nerolith.ico", icoFile(icons)))
        checkIco("nerolith-icon/nerolith.ico", iconSizes);

    // The desktop's icon theme takes one PNG a size, plus the scalable drawing.
    for (int s : {16, 32, 48, 64, 128, 256})
        savePng(appIcon(s), QStringLiteral("appicon/nerolith-%1.png").arg(s));
    writeAppIconSvg(QStringLiteral("appicon/nerolith.svg"));

    writeLayout();
    return failed ? 1 : 0;
}
