// Renders the program's raster artwork from its SVG drawings at build time.
//
//   quarnel_svgrender OUTPUT WIDTH HEIGHT LAYER...
//
// Each LAYER is "drawing.svg" (stretched over the whole picture) or
// "drawing.svg@x,y,w,h" (placed into that rectangle, its aspect kept). Layers
// are painted in order, so one drawing (a headset, say) serves several
// pictures. The format follows OUTPUT's suffix; JPEG pictures get a black
// ground since they carry no alpha.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "quarnel_svgrender: %s\n", qPrintable(message));
    return 1;
}

// "x,y,w,h" into a rectangle; false on anything else.
bool ParseRect(const QString& text, QRectF& rect)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return false;
    rect = QRectF(values[0], values[1], values[2], values[3]);
    return true;
}

// The largest rectangle of `size`'s aspect centred in `box`.
QRectF Fit(const QSizeF& size, const QRectF& box)
{
    if (size.isEmpty())
        return box;
    const QSizeF scaled = size.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

} // namespace

int main(int argc, char** argv)
{
    // A build machine has no display; text in the drawings still needs fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = app.arguments();
    if (args.size() < 5)
        return Fail(QStringLiteral("usage: quarnel_svgrender OUTPUT WIDTH HEIGHT LAYER..."));
    const QString output = args[1];
    bool widthOk = false;
    bool heightOk = false;
    const int width = args[2].toInt(&widthOk);
    const int height = args[3].toInt(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return Fail(QStringLiteral("bad size %1 x %2").arg(args[2], args[3]));

    const bool opaque = output.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::black : Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    for (int i = 4; i < args.size(); ++i) {
        const QString layer = args[i];
        const int at = layer.lastIndexOf(QLatin1Char('@'));
        const QString file = at < 0 ? layer : layer.left(at);
        QSvgRenderer svg(file);
        if (!svg.isValid())
            return Fail(QStringLiteral("cannot read %1").arg(file));
        QRectF target(0, 0, width, height);
        if (at >= 0) {
            QRectF box;
            if (!ParseRect(layer.mid(at + 1), box))
                return Fail(QStringLiteral("bad placement in %1").arg(layer));
            target = Fit(svg.viewBoxF().size(), box);
        }
        svg.render(&painter, target);
    }
    painter.end();

    const QImage result = opaque ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!result.save(output, nullptr, opaque ? 92 : -1))
        return Fail(QStringLiteral("cannot write %1").arg(output));
    return 0;
}
