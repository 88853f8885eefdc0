// Helper of make_pictures.sh, not part of the program.
//   picturetool render IN.svg WIDTH HEIGHT OUT.png   draws an SVG at a size (transparent around it)
//   picturetool dial upper|lower OUT.svg              writes a dial picture, letters as outlines
//   picturetool icon CREST.svg OUT.svg                the crest as a square scalable icon on a
//                                                     clear ground, its lettering as outlines
// The dial pictures carry outlines rather than text so that they look the same
// whatever fonts the supporter's machine has.
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// Window pixels: the dial centre and the boxes of the two dial pictures.
const QPointF Centre(160, 148);
const QRectF UpperBox(28, 8, 265, 281);
const QRectF LowerBox(24, 144, 273, 125);
const QString Navy = QStringLiteral("#000080");

QPointF hourPlace(int hour, double radius, const QRectF& box)
{
    const double angle = hour / 12.0 * 2 * M_PI - M_PI / 2;
    return Centre + QPointF(std::cos(angle), std::sin(angle)) * radius - box.topLeft();
}

QString svgPath(const QPainterPath& path)
{
    QString d;
    const auto num = [](double v) { return QString::number(v, 'f', 2); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            d += u'M' + num(e.x) + u' ' + num(e.y);
        } else if (e.isLineTo()) {
            d += u'L' + num(e.x) + u' ' + num(e.y);
        } else if (e.isCurveTo()) {
            const auto c1 = path.elementAt(i + 1);
            const auto c2 = path.elementAt(i + 2);
            d += u'C' + num(e.x) + u' ' + num(e.y) + u' ' + num(c1.x) + u' ' + num(c1.y) + u' ' + num(c2.x) +
                 u' ' + num(c2.y);
            i += 2;
        }
    }
    return d + u'Z';
}

// A capital letter of the given cap height, centred on a point.
QPainterPath letter(QChar c, double capHeight, QPointF centre)
{
    QFont font(QStringLiteral("Liberation Serif"));
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, QString(c));
    const QRectF r = path.boundingRect();
    const double scale = capHeight / r.height();
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(scale, scale);
    t.translate(-r.center().x(), -r.center().y());
    return t.map(path);
}

int writeDial(const QString& which, const QString& out)
{
    const bool upper = which == QLatin1String("upper");
    const QRectF box = upper ? UpperBox : LowerBox;
    QString body;
    QTextStream s(&body);
    if (upper) {
        // Read clockwise from nine to three: GO TNV GO, the supporters' call.
        const QString letters = QStringLiteral("GOTNVGO");
        const int hours[] = {9, 10, 11, 12, 1, 2, 3};
        for (int i = 0; i < 7; ++i)
            s << "  <path d=\"" << svgPath(letter(letters[i], 22, hourPlace(hours[i], 121, box))) << "\"/>\n";
    } else {
        // F and C at seven and five o'clock, read left to right across the foot of the dial.
        s << "  <path d=\"" << svgPath(letter(u'F', 22, hourPlace(7, 113, box))) << "\"/>\n";
        s << "  <path d=\"" << svgPath(letter(u'C', 22, hourPlace(5, 113, box))) << "\"/>\n";
        for (int hour : {4, 6, 8}) {
            const QPointF p = hourPlace(hour, 115, box);
            s << "  <circle cx=\"" << QString::number(p.x(), 'f', 2) << "\" cy=\""
              << QString::number(p.y(), 'f', 2) << "\" r=\"4\"/>\n";
        }
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QTextStream f(&file);
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- Made by resources/make_pictures.sh; the letters are outlines of Liberation Serif Bold. -->\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.2\" baseProfile=\"tiny\" width=\""
      << box.width() << "\" height=\"" << box.height() << "\" viewBox=\"0 0 " << box.width() << ' '
      << box.height() << "\">\n"
      << " <g fill=\"" << Navy << "\" fill-rule=\"nonzero\">\n"
      << body << " </g>\n</svg>\n";
    return 0;
}

// The crest without its white ground, centred in a square, with each <text> element in
// Liberation Serif Bold replaced by its outlines, so that an icon theme shows the same
// letters on a machine without the font.
int writeIcon(const QString& in, const QString& out)
{
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly))
        return 1;
    QString svg = QString::fromUtf8(source.readAll());
    svg.replace(QStringLiteral("<rect width=\"100\" height=\"129\" fill=\"#ffffff\"/>"), QString());
    svg.replace(QStringLiteral("width=\"100\" height=\"129\" viewBox=\"0 0 100 129\""),
                QStringLiteral("width=\"129\" height=\"129\" viewBox=\"-14.5 0 129 129\""));
    svg.replace(QStringLiteral("rasterised by make_pictures.sh"),
                QStringLiteral("this icon made from it by make_pictures.sh, the lettering as outlines"));
    static const QRegularExpression text(QStringLiteral(
        R"re(<text x="([\d.]+)" y="([\d.]+)"[^>]*font-size="([\d.]+)" fill="(#[0-9a-fA-F]+)" text-anchor="middle">([^<]*)</text>)re"));
    for (auto m = text.match(svg); m.hasMatch(); m = text.match(svg)) {
        QFont font(QStringLiteral("Liberation Serif"));
        font.setBold(true);
        font.setPixelSize(100);
        const double scale = m.captured(3).toDouble() / 100.0;
        QPainterPath path;
        path.addText(0, 0, font, m.captured(5));
        const double advance = QFontMetricsF(font).horizontalAdvance(m.captured(5));
        QTransform t;
        t.translate(m.captured(1).toDouble(), m.captured(2).toDouble());
        t.scale(scale, scale);
        t.translate(-advance / 2, 0);
        svg.replace(m.capturedStart(), m.capturedLength(),
                    QStringLiteral("<path d=\"") + svgPath(t.map(path)) + QStringLiteral("\" fill=\"") +
                        m.captured(4) + QStringLiteral("\"/>"));
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    return file.write(svg.toUtf8()) > 0 ? 0 : 1;
}

int render(const QString& in, int width, int height, const QString& out)
{
    QSvgRenderer svg(in);
    if (!svg.isValid())
        return 1;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    svg.render(&p, QRectF(0, 0, width, height));
    p.end();
    return image.save(out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("render"))
        return render(args[2], args[3].toInt(), args[4].toInt(), args[5]);
    if (args.size() == 4 && args[1] == QLatin1String("dial"))
        return writeDial(args[2], args[3]);
    if (args.size() == 4 && args[1] == QLatin1String("icon"))
        return writeIcon(args[2], args[3]);
    std::fputs(
        "usage: picturetool render IN.svg W H OUT.png | dial upper|lower OUT.svg | icon CREST.svg OUT.svg\n",
        stderr);
    return 2;
}
