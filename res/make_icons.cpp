// Draws the application icon: writes tellwick.svg and its PNG renderings from one set of
// shapes, so the two never drift apart. Run by hand when the picture changes; the results
// are kept in the source tree.
//   tellwick_make_icons <res directory>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTextStream>
#include <cstdio>
#include <vector>

namespace {

// The picture on a 256 by 256 canvas: a device chip receiving a download arrow.
struct Shape {
    // Kind decides which fields count: RoundedRect uses rect and radius, Polygon uses points; the
    // others are left empty.
    enum Kind { RoundedRect, Polygon } kind;
    QRectF rect;
    double radius;
    QPolygonF points;
    QColor fill;
};

// Order is drawing order, later shapes on top. The three bars span x 52 to 204 and the chip body
// then covers x 68 to 188, so only 16 px of each bar shows on each side.
std::vector<Shape> IconShapes() {
    const QColor tile(0x1f, 0x5f, 0x8b);
    const QColor chip(0xe8, 0xee, 0xf3);
    const QColor arrow(0xf5, 0xa6, 0x23);
    std::vector<Shape> shapes;
    shapes.push_back({Shape::RoundedRect, QRectF(8, 8, 240, 240), 48, {}, tile});
    for (const double y : {140.0, 164.0, 188.0}) {
        shapes.push_back({Shape::RoundedRect, QRectF(52, y, 152, 12), 4, {}, chip});
    }
    shapes.push_back({Shape::RoundedRect, QRectF(68, 124, 120, 92), 12, {}, chip});
    // A tile-coloured rectangle inset 16 px into the chip body, leaving the body as a frame.
    shapes.push_back({Shape::RoundedRect, QRectF(84, 140, 88, 60), 6, {}, tile});
    shapes.push_back({Shape::RoundedRect, QRectF(110, 30, 36, 62), 6, {}, arrow});
    // The head's base at y 84 overlaps the shaft's end at y 92, so no gap shows between them; its
    // tip at y 150 reaches into the chip.
    shapes.push_back({Shape::Polygon,
                      {},
                      0,
                      QPolygonF({QPointF(78, 84), QPointF(178, 84), QPointF(128, 150)}),
                      arrow});
    return shapes;
}

// Writes the same shapes as Render, with rx equal to the radius, as drawRoundedRect uses one
// radius on both axes.
QString SvgOf(const std::vector<Shape>& shapes) {
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
           "viewBox=\"0 0 256 256\">\n";
    for (const Shape& s : shapes) {
        if (s.kind == Shape::RoundedRect) {
            out << "  <rect x=\"" << s.rect.x() << "\" y=\"" << s.rect.y() << "\" width=\""
                << s.rect.width() << "\" height=\"" << s.rect.height() << "\" rx=\"" << s.radius
                << "\" fill=\"" << s.fill.name() << "\"/>\n";
        } else {
            out << "  <polygon points=\"";
            for (const QPointF& p : s.points) out << p.x() << ',' << p.y() << ' ';
            out << "\" fill=\"" << s.fill.name() << "\"/>\n";
        }
    }
    out << "</svg>\n";
    return svg;
}

QImage Render(const std::vector<Shape>& shapes, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The image starts transparent, so the corners outside the rounded tile stay clear.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 256 canvas onto the output size; at 16 px the factor is 0.0625, so the tile's 48
    // radius becomes 3 px.
    painter.scale(size / 256.0, size / 256.0);
    // Fill only, with no outline, matching the SVG elements, which have no stroke.
    painter.setPen(Qt::NoPen);
    for (const Shape& s : shapes) {
        painter.setBrush(s.fill);
        if (s.kind == Shape::RoundedRect) {
            painter.drawRoundedRect(s.rect, s.radius, s.radius);
        } else {
            painter.drawPolygon(s.points);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tellwick_make_icons <res directory>\n");
        // Exit 2 for wrong usage, 1 when a file cannot be written.
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const std::vector<Shape> shapes = IconShapes();
    QFile svg(dir + QStringLiteral("/tellwick.svg"));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    svg.write(SvgOf(shapes).toUtf8());
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        // The icons subdirectory must already exist; save takes the PNG format from the file's
        // suffix.
        const QString path = dir + QStringLiteral("/icons/tellwick-%1.png").arg(size);
        if (!Render(shapes, size).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
