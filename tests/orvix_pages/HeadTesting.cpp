/*
 * Helpers shared by the head tests. They register the head mesh resource once, build qrc URLs,
 * grab window frames until a condition holds, count differing pixels and sum up the lit pixels of
 * a frame. WaitForSettledFrame is WaitForFrame with a condition that keeps the previous frame
 * between calls. HeadPixels scans its image once, in the constructor, and its queries only read
 * the totals kept from that scan.
 */
#include "HeadTesting.h"

#include "AppTesting.h"

#include <QColor>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResource>

#include <algorithm>

namespace Testing {

namespace {
// QQuickImageBase::Loading
constexpr int QQuickImageLoading = 2;
} // namespace

bool RegisterHeadMesh()
{
    // A function-local static, so registration runs once per process and later calls return the
    // first result.
    static const bool registered = QResource::registerResource(QStringLiteral(QUARNEL_MODELS_RCC));
    return registered;
}

QUrl QmlUrl(const QString& path)
{
    // The path is relative to the resource root: "main.qml" gives "qrc:/main.qml".
    return QUrl(QStringLiteral("qrc:/") + path);
}

QImage WaitForFrame(QQuickWindow& window, const std::function<bool(const QImage&)>& done)
{
    QElapsedTimer timer;
    timer.start();
    QImage frame;
    // A do-while loop, so at least one frame is grabbed and tested. After kWaitMs the last frame
    // is returned whether or not it passed, so callers check it again.
    do {
        // The result of the wait is ignored; the window is grabbed even when no swap came within a
        // second.
        Testing::WaitForSwappedFrames({&window}, 1000);
        frame = window.grabWindow();
        if (done(frame))
            break;
    } while (timer.elapsed() < kWaitMs);
    return frame;
}

QImage WaitForSettledFrame(QQuickWindow& window)
{
    // True while any image item still has status Loading.
    const auto loading = [&window] {
        const QList<QQuickItem*> items = window.findChildren<QQuickItem*>();
        return std::any_of(items.begin(), items.end(), [](const QQuickItem* item) {
            return item->inherits("QQuickImageBase") && item->property("status").toInt() == QQuickImageLoading;
        });
    };
    QImage previous;
    return WaitForFrame(window, [&](const QImage& frame) {
        // `previous` starts null, so the first frame never counts as settled; two equal frames in
        // a row are needed.
        const bool settled = !loading() && frame == previous;
        previous = frame;
        return settled;
    });
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    // With different sizes, every pixel of `a` counts as differing.
    if (a.size() != b.size())
        return a.width() * a.height();
    // Both images are brought to one format so that pixel values compare alike.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            if (x.pixel(column, row) != y.pixel(column, row))
                ++count;
        }
    }
    return count;
}

HeadPixels::HeadPixels(const QImage& image, const QRect& area)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRect scan = area.isNull() ? rgb.rect() : area.intersected(rgb.rect());
    // The bounds start inverted, so the first lit pixel sets all four edges.
    int left = scan.right(), right = scan.left(), top = scan.bottom(), bottom = scan.top();
    for (int row = scan.top(); row <= scan.bottom(); ++row) {
        for (int column = scan.left(); column <= scan.right(); ++column) {
            const QRgb pixel = rgb.pixel(column, row);
            // A pixel is lit once any channel is above 12; darker pixels count as the black
            // background.
            if (std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) <= 12)
                continue;
            ++m_count;
            m_red += qRed(pixel);
            m_green += qGreen(pixel);
            m_blue += qBlue(pixel);
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    }
    // Sums become means here. With no lit pixels the means stay 0 and the bounds stay a null
    // rectangle.
    if (m_count > 0) {
        m_red /= m_count;
        m_green /= m_count;
        m_blue /= m_count;
        m_bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    }
}

int HeadPixels::reachTowards(const QPoint& direction, const QPoint& centre) const
{
    // Only signs matter, x first; (0,0) falls through to upwards. With bounds reaching column 290
    // and the centre at x 200, towards (1,0) gives 90.
    if (direction.x() > 0)
        return m_bounds.right() - centre.x();
    if (direction.x() < 0)
        return centre.x() - m_bounds.left();
    if (direction.y() > 0)
        return m_bounds.bottom() - centre.y();
    return centre.y() - m_bounds.top();
}

bool HeadPixels::isBlue() const
{
    // Mean rgb 40 60 120 is blue: 120 > 40 + 60 and 120 > 60 + 10.
    return !empty() && m_blue > m_red + 60 && m_blue > m_green + 10;
}

bool HeadPixels::isGrey() const
{
    // The gap between the largest and smallest channel mean: 100 104 98 spreads 6 and counts as
    // grey.
    const double spread = std::max({m_red, m_green, m_blue}) - std::min({m_red, m_green, m_blue});
    return !empty() && spread < 8;
}

std::string HeadPixels::describe() const
{
    return QStringLiteral("%1 lit pixels in %2,%3 %4x%5, mean rgb %6 %7 %8")
        .arg(m_count)
        .arg(m_bounds.x())
        .arg(m_bounds.y())
        .arg(m_bounds.width())
        .arg(m_bounds.height())
        .arg(m_red, 0, 'f', 1)
        .arg(m_green, 0, 'f', 1)
        .arg(m_blue, 0, 'f', 1)
        .toStdString();
}

} // namespace Testing
