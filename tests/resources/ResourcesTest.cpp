// Every picture, font and licence text the interface reads by path is in the
// compiled-in resources and decodes; the two font families the interface asks
// for resolve to the packaged libre fonts.
#include "App.h"
#include "AppTesting.h"
#include "SimulatedPlatform.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Every path the QML documents read from the group.
const char* const kPaths[] = {
    "/fonts/MicrogrammaExtDMed.TTF",
    "/fonts/GothamBook.OTF",
    "/images/Tessaly_Logo_2014_Hor_White.svg",
    "/images/Rovev_Nx_Logo.svg",
    "/images/arrow-down.svg",
    "/images/arrow-down-disabled.svg",
    "/images/background.jpg",
    "/images/background_head.jpg",
    "/images/hc.png",
    "/images/iaa.png",
    "/images/ra.png",
    "/images/textOrvix.svg",
    "/images/imageOrvix.png",
    "/images/OrvixButtonControls.png",
    "/images/textLumora.svg",
    "/images/imageLumora.png",
    "/images/textZephyra.svg",
    "/images/imageZephyra.png",
    "/images/zephyra/background.jpg",
    "/images/zephyra/background2.jpg",
    "/images/zephyra/headset_usb.svg",
    "/images/zephyra/EQplaceholder.png",
    "/images/zephyra/ZephyraInfo.png",
    "/images/lumora/background.jpg",
    "/images/lumora/background_head.jpg",
    "/images/lumora/LumoraInfo.png",
    "/images/status/attention.svg",
    "/images/status/battery.svg",
    "/images/status/dongle.svg",
    "/images/status/microphone.svg",
    "/images/status/power.svg",
    "/images/status/wire.svg",
    "/images/status/buttons/3d.svg",
    "/images/status/buttons/3d_down.svg",
    "/images/status/buttons/center.svg",
    "/images/status/buttons/center_down.svg",
    "/images/status/buttons/mode.svg",
    "/images/status/buttons/mode_down.svg",
    "/images/status/lumora/bluetooth.svg",
    "/images/status/lumora/gamepad.svg",
    "/buttons/close.svg",
    "/buttons/close_down.svg",
    "/buttons/close_dis.svg",
    "/buttons/minimize.svg",
    "/buttons/minimize_down.svg",
    "/buttons/support.svg",
    "/buttons/support_down.svg",
    "/buttons/dlg_close.svg",
    "/buttons/dlg_minimize.svg",
    "/licenses/lgpl-3.0.txt",
};

// Fewer colours than this and a picture is blank or a flat fill.
constexpr int kMinColours = 4;

// Counts distinct colours on a sampled grid and stops once `enough` are seen, so the result never
// exceeds it. The step keeps about 100 samples along the shorter side. A 1280x720 image uses step
// 7, about 183 by 103 samples. An image under 200 pixels on its short side is read pixel by pixel.
int CountColours(const QImage& image, int enough)
{
    std::set<QRgb> colours;
    // Converting first makes pixel() yield one 32-bit ARGB value whatever the source format, so
    // equal colours compare equal. A transparent background counts as one colour of its own.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int step = std::max(1, std::min(argb.width(), argb.height()) / 100);
    for (int y = 0; y < argb.height(); y += step) {
        for (int x = 0; x < argb.width(); x += step) {
            colours.insert(argb.pixel(x, y));
            if (static_cast<int>(colours.size()) >= enough)
                return enough;
        }
    }
    return static_cast<int>(colours.size());
}

// One sheet of every picture, to look at.
class ContactSheet
{
public:
    // Each picture gets a square cell of this size, this many to a row.
    static constexpr int kCell = 240;
    static constexpr int kColumns = 8;

    explicit ContactSheet(int count)
        : m_sheet(kColumns * kCell, ((count + kColumns - 1) / kColumns) * kCell, QImage::Format_RGB32)
    {
        m_sheet.fill(QColor(0x26, 0x28, 0x30));
    }

    // The picture's own drawing into the next cell, fitted, under its name.
    template <typename Draw> void add(const QString& name, const QSizeF& size, Draw draw)
    {
        // Cells fill left to right, then down; the tenth picture (m_next 9) lands in column 1, row
        // 1, at (240, 240).
        const QRectF cell((m_next % kColumns) * kCell, (m_next / kColumns) * kCell, kCell, kCell);
        ++m_next;
        QPainter painter(&m_sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(QColor(0x50, 0x54, 0x5C));
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        // The bottom 34 pixels hold the name, leaving a 220 by 196 box for the picture.
        const QRectF box = cell.adjusted(10, 10, -10, -34);
        // A 24x24 icon would fit to 196x196, and the cap brings it down to 96x96. A 1280x720
        // picture fits to about 220x124 and is left alone.
        QSizeF fitted = size.scaled(box.size(), Qt::KeepAspectRatio);
        // Small icons are drawn at most four times their size.
        if (fitted.width() > 4 * size.width())
            fitted = size * 4;
        // The fitted rectangle is centred in the box. The callback does the drawing, so SVGs are
        // rendered as vectors and bitmaps are scaled by the painter.
        draw(painter, QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        // TextWrapAnywhere breaks long paths mid-word so they fit the strip at the foot of the
        // cell.
        painter.drawText(cell.adjusted(4, kCell - 30, -4, -2), Qt::AlignCenter | Qt::TextWrapAnywhere, name);
    }

    bool save(const QString& path) const { return m_sheet.save(path); }

private:
    QImage m_sheet;
    int m_next = 0;
};

class ResourcesTest : public ::testing::Test
{
protected:
    // A full App over a simulated platform is built for each test, so whatever App sets up at
    // construction is present while the test runs.
    void SetUp() override
    {
        app = std::make_unique<App>(Testing::TestArgumentCount(), Testing::TestArguments(), platform.factories());
    }
    // The application is released explicitly before the platform whose factories it was given is
    // destroyed.
    void TearDown() override { app.reset(); }

    Testing::SimulatedPlatform platform;
    std::unique_ptr<App> app;
};

TEST_F(ResourcesTest, EveryPathResolvesAndDecodes)
{
    int pictures = 0;
    // Only /images/ and /buttons/ entries are drawn on the sheet, so only they size it; fonts and
    // the licence are checked but not drawn.
    for (const char* path : kPaths)
        pictures += QString::fromLatin1(path).startsWith(QLatin1String("/images/")) ||
                    QString::fromLatin1(path).startsWith(QLatin1String("/buttons/"));
    ContactSheet sheet(pictures);

    for (const char* path : kPaths) {
        // The trace tags every failure below with the path. An ASSERT still ends the whole test at
        // the first unreadable resource.
        SCOPED_TRACE(path);
        const QString name = QLatin1Char(':') + QString::fromLatin1(path);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        ASSERT_FALSE(data.isEmpty());

        // Each kind is chosen by suffix or folder; whatever is neither picture nor font is read as
        // the licence text.
        if (name.endsWith(QLatin1String(".svg"))) {
            QSvgRenderer svg(data);
            ASSERT_TRUE(svg.isValid());
            // The viewBox must have an area, and the default-size render must show at least four
            // colours, so a blank or single-colour drawing fails.
            ASSERT_FALSE(svg.viewBoxF().isEmpty());
            // Drawn at the size the pages show it, something is there.
            QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            svg.render(&painter);
            painter.end();
            EXPECT_GE(CountColours(image, kMinColours), kMinColours);
            // The sheet keeps the viewBox's proportions. Capturing svg by reference holds because
            // add() draws at once, inside this branch.
            sheet.add(QString::fromLatin1(path), svg.viewBoxF().size(),
                      [&svg](QPainter& p, const QRectF& target) { svg.render(&p, target); });
        } else if (name.endsWith(QLatin1String(".png")) || name.endsWith(QLatin1String(".jpg"))) {
            const QImage image = QImage::fromData(data);
            ASSERT_FALSE(image.isNull());
            EXPECT_GE(image.width(), 240);
            EXPECT_GE(image.height(), 240);
            // The suffix tells the format the data is in.
            EXPECT_EQ(name.endsWith(QLatin1String(".jpg")), data.startsWith("\xFF\xD8\xFF"));
            EXPECT_GE(CountColours(image, kMinColours), kMinColours);
            if (name.endsWith(QLatin1String(".jpg"))) {
                EXPECT_EQ(image.size(), QSize(1280, 720)); // a window background
            }
            sheet.add(QString::fromLatin1(path), image.size(),
                      [&image](QPainter& p, const QRectF& target) { p.drawImage(target, image); });
        } else if (name.startsWith(QLatin1String(":/fonts/"))) {
            // An id below zero means the data did not parse. Removing the font straight after
            // leaves the application's font list as it was.
            const int id = QFontDatabase::addApplicationFontFromData(data);
            EXPECT_GE(id, 0);
            EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).isEmpty());
            QFontDatabase::removeApplicationFont(id);
        } else {
            // Only the licence path reaches here, and it must carry the LGPL title and version
            // line.
            const QString text = QString::fromUtf8(data);
            EXPECT_TRUE(text.contains(QLatin1String("GNU LESSER GENERAL PUBLIC LICENSE")));
            EXPECT_TRUE(text.contains(QLatin1String("Version 3, 29 June 2007")));
        }
    }

    // The output folder is made first because saving into a missing folder fails.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(QUARNEL_TEST_OUTPUT_DIR)));
    const QString sheetPath = QStringLiteral(QUARNEL_TEST_OUTPUT_DIR "/resources-contact-sheet.png");
    EXPECT_TRUE(sheet.save(sheetPath)) << sheetPath.toStdString();
}

TEST_F(ResourcesTest, FontLicencesShipBesideTheFonts)
{
    // These licence files are not in kPaths, so they are checked here; each must name the SIL Open
    // Font License 1.1.
    for (const char* path : {":/fonts/fonts-karmilla.copyright.txt", ":/fonts/fonts-manrope.copyright.txt"}) {
        SCOPED_TRACE(path);
        QFile file(QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("SIL OPEN FONT LICENSE Version 1.1"));
    }
}

// The names the interface asks for land on the packaged families, not on the
// platform's fallback.
TEST_F(ResourcesTest, InterfaceFamiliesResolveToThePackagedFonts)
{
    const struct {
        const char* asked;
        const char* packaged;
    } cases[] = {
        {"MicrogrammaExtDMed", "Karmilla"},
        {"Gotham Book", "Manrope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        QFont font(QString::fromLatin1(c.asked));
        font.setPixelSize(12);
        // QFontInfo reports the family actually matched, not the one requested, so equality shows
        // the substitution took effect.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.packaged));
        // And the fallback is something else, so the mapping is what did it.
        QFont unknown(QStringLiteral("No Such Family Here"));
        // The unknown name is the same on every pass, but it is checked against each packaged
        // family in turn.
        EXPECT_NE(QFontInfo(unknown).family(), QString::fromLatin1(c.packaged));
    }
}

} // namespace
