// The Lumora pages in the program's own window: the program's simulated
// Lumora (everything shown, nothing to change) and the simulated Lumora
// hardware, driven by real pointer and key events; the equalizer files go
// through the real file dialog, answered by typing into it.
#include "AppTesting.h"
#include "LumoraSim.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Only caps the waits: a passing check returns as soon as its condition holds.
constexpr int kWaitMs = 30000; // a failure bound only

// Lumora commands (group, id) whose writes the simulated headset counts.
constexpr uint8_t kAutoShutdown[] = {173, 1};
constexpr uint8_t kEqSetGain[] = {243, 3};

// Compared with the "category" property of the UI model.
enum Category
{
    Software = 1,
    Hardware = 2,
};
// Values of the UI model's "type" property.
constexpr int kLumoraType = 2;
constexpr int kZephyraType = 3;

// Depth-first, parent before children, so the first match in tree order wins, the root included. A
// null root gives null.
QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match)
{
    if (!root)
        return nullptr;
    if (match(root))
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, match))
            return found;
    }
    return nullptr;
}

// Visits the root and then every descendant in visual-tree order; a null root visits nothing.
void forEachItem(QQuickItem* root, const std::function<void(QQuickItem*)>& visit)
{
    if (!root)
        return;
    visit(root);
    for (QQuickItem* child : root->childItems())
        forEachItem(child, visit);
}

// The first visible QFileDialog among the application's top-level widgets, or null when none is
// shown.
QFileDialog* shownFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

class LumoraPagesTest : public ::testing::Test
{
protected:
    // The HID bus is emptied before main.qml loads, so only hardware a test plugs later is seen.
    void SetUp() override
    {
        HidSim::Bus::instance().reset();
        ASSERT_TRUE(m_files.isValid());
        engine = std::make_unique<QQmlApplicationEngine>();
        // Only what the Lumora page says counts: the pages shown before it
        // belong to other tests.
        QObject::connect(engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings) {
                // Warnings before the Lumora page is shown are ignored; m_lumoraShown is set by
                // showLumora.
                if (m_lumoraShown)
                    ADD_FAILURE() << warning.toString().toStdString();
            }
        });
        engine->rootContext()->setContextProperty(QStringLiteral("App"), qApp);
        engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        // The first root object of main.qml must be the window every lookup below searches.
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        // Shown, moved and activated, then awaited until exposed, so pointer and key events and
        // screenshots reach a drawn window.
        window->setPosition(0, 0);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        // A dialog left open by a failing test is rejected before the engine is destroyed.
        if (QFileDialog* dialog = shownFileDialog())
            dialog->reject();
        engine.reset();
        HidSim::Bus::instance().reset();
    }

    // Read from the application's "uiModel" property; null while that property holds no object.
    QObject* uiModel() const { return qApp->property("uiModel").value<QObject*>(); }

    // The Lumora page shown for a device of that category.
    bool showLumora(int category)
    {
        if (category == Software) {
            // After the start's own choice of the simulated Zephyra, which
            // would otherwise replace this one.
            if (!QTest::qWaitFor([&] { return uiModel() && uiModel()->property("type").toInt() == kZephyraType; },
                                 kWaitMs))
                return false;
            QMetaObject::invokeMethod(qApp, "selectDevice", Q_ARG(int, kLumoraType));
        }
        m_lumoraShown = QTest::qWaitFor(
            [&] {
                QObject* model = uiModel();
                return model && model->property("type").toInt() == kLumoraType
                    && model->property("category").toInt() == category && item("fwVersionText");
            },
            kWaitMs);
        return m_lumoraShown;
    }

    // Searched through the visual tree from the content item, so items nested only as visual
    // children are found.
    QQuickItem* item(const QString& name) const
    {
        return findItem(window->contentItem(), [&](QQuickItem* i) { return i->objectName() == name; });
    }

    // Searched in the QObject tree of the window; used for dialogs and other objects that are not
    // items.
    template <typename T = QObject>
    T* object(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    // Matched on class and text, since the tabs are found by their labels.
    QQuickItem* tab(const QString& text) const
    {
        return findItem(window->contentItem(), [&](QQuickItem* i) {
            return i->inherits("QQuickTabButton") && i->property("text").toString() == text;
        });
    }

    // Scene coordinates equal window coordinates here, so the result can be passed straight to the
    // QTest pointer functions.
    QPoint centre(QQuickItem* i) const { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }

    // A synthetic press and release at the item's centre, sent to the window.
    void click(QQuickItem* i) { QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(i)); }

    // Every picture loaded and a frame drawn after it in every window, for
    // the screenshot.
    void settle()
    {
        // Status 2 is Loading in Qt's image status values; the wait ends once no image item is
        // still loading.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                bool loading = false;
                forEachItem(window->contentItem(), [&](QQuickItem* i) {
                    loading = loading || (i->inherits("QQuickImageBase") && i->property("status").toInt() == 2);
                });
                return !loading;
            },
            kWaitMs));
        // The dialogs too, which are windows of their own.
        EXPECT_TRUE(Testing::RedrawWindows(kWaitMs));
    }

    // Each tab is shown and settled before its screenshot, named prefix-tag, for example
    // "hardware-settings". An empty result from SaveScreenshot counts as a failure.
    void screenshotEveryTab(const QString& prefix)
    {
        const struct
        {
            const char* tab;
            const char* tag;
        } tabs[] = {{"LUMORA MIX AMP", "mixamp"}, {"DEVICE INFO", "deviceinfo"}, {"SETTINGS", "settings"}};
        for (const auto& t : tabs) {
            SCOPED_TRACE(t.tab);
            showTab(QLatin1String(t.tab));
            settle();
            EXPECT_FALSE(Testing::SaveScreenshot(prefix + QLatin1Char('-') + QLatin1String(t.tag)).isEmpty());
        }
    }

    void showTab(const QString& text)
    {
        QQuickItem* button = tab(text);
        ASSERT_NE(button, nullptr);
        click(button);
        // The click is done once the tab button reports itself checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("checked").toBool(); }, kWaitMs));
        // The line under the current tab slides there.
        QQuickItem* line = findItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == "tabLine"; });
        ASSERT_NE(line, nullptr);
        // Both sides get +1 because qFuzzyCompare cannot match a value against 0, and the first
        // tab's x can be 0. Width needs no offset.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return qFuzzyCompare(line->x() + 1, button->x() + 1) && qFuzzyCompare(line->width(), button->width()); },
            kWaitMs));
    }

    // Types the path into the shown file dialog and accepts it.
    bool answerFileDialog(const QString& path)
    {
        QFileDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = shownFileDialog()) != nullptr; }, kWaitMs))
            return false;
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog))
            return false;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name)
            return false;
        if (!Testing::RunXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path}))
            return false;
        if (!QTest::qWaitFor([&] { return name->text() == path; }, kWaitMs))
            return false;
        // A list of completions would take the Return for itself.
        QCompleter* completer = name->completer();
        if (completer && completer->popup() && completer->popup()->isVisible()) {
            Testing::PressKeys({QStringLiteral("Escape")});
            if (!QTest::qWaitFor([&] { return !completer->popup()->isVisible(); }, kWaitMs))
                return false;
        }
        Testing::PressKeys({QStringLiteral("Return")});
        return QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWaitMs);
    }

    QString filePath(const QString& name) const { return m_files.filePath(name); }

    // The ten gains of the headset's current preset, read from a settings snapshot.
    std::array<int32_t, 10> bandsOf(const std::shared_ptr<HidSim::LumoraSim>& sim)
    {
        const HidSim::LumoraSim::Settings s = sim->settings();
        return s.bands[s.preset];
    }

    // The page holds the headset's current preset: it reads the bands after
    // it is shown, and a save before that writes what the page has.
    bool pageHoldsBandsOf(const std::shared_ptr<HidSim::LumoraSim>& sim)
    {
        QObject* mixAmp = uiModel()->property("mixAmpMediator").value<QObject*>();
        auto* bands = mixAmp ? qobject_cast<QAbstractItemModel*>(mixAmp->property("eqBandsModel").value<QObject*>())
                             : nullptr;
        if (!bands)
            return false;
        const int gainRole = bands->roleNames().key("gainRole");
        const std::array<int32_t, 10> wanted = bandsOf(sim);
        if (bands->rowCount() != int(wanted.size()))
            return false;
        for (int row = 0; row < bands->rowCount(); ++row) {
            if (bands->data(bands->index(row, 0), gainRole).toInt() != wanted[row])
                return false;
        }
        return true;
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

private:
    // Removed with the fixture, together with every file a test wrote into it.
    QTemporaryDir m_files;
    bool m_lumoraShown = false;
};

// The program's own simulated Lumora shows values but offers no control: each one is disabled, the
// update button is also invisible, and the status reads as not connected.
TEST_F(LumoraPagesTest, SimulatedLumoraShowsEveryTabWithNothingToChange)
{
    ASSERT_TRUE(showLumora(Software));

    QQuickItem* sidetone = item(QStringLiteral("sidetoneSwitch"));
    QQuickItem* mic = item(QStringLiteral("micSlider"));
    QQuickItem* save = item(QStringLiteral("saveButton"));
    ASSERT_TRUE(sidetone && mic && save);
    EXPECT_FALSE(sidetone->isEnabled());
    EXPECT_FALSE(mic->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("shutdownSlider"))->isEnabled());
    QQuickItem* update = item(QStringLiteral("updateFwButton"));
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(update->opacity(), 0.0);
    EXPECT_EQ(item(QStringLiteral("connectionStatus"))->property("text").toString(), QStringLiteral("NOT\nCONNECTED"));

    screenshotEveryTab(QStringLiteral("simulated"));
}

// With the simulated hardware plugged, the controls are enabled and the page shows the values the
// simulated headset reports. The battery text is awaited because it is read after the page
// appears.
TEST_F(LumoraPagesTest, LumoraHardwareShowsEveryTab)
{
    auto sim = HidSim::LumoraSim::plug();
    ASSERT_TRUE(showLumora(Hardware));

    EXPECT_TRUE(item(QStringLiteral("sidetoneSwitch"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("shutdownSlider"))->isEnabled());
    EXPECT_EQ(item(QStringLiteral("connectionStatus"))->property("text").toString(), QStringLiteral("CONNECTED"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return item(QStringLiteral("batteryStatus"))->property("text").toString() == QStringLiteral("77%"); },
        kWaitMs));
    EXPECT_EQ(item(QStringLiteral("wirelessBtDial"))->property("value").toInt(), 8);
    EXPECT_EQ(item(QStringLiteral("gameVoiceDial"))->property("value").toInt(), 40);

    screenshotEveryTab(QStringLiteral("hardware"));
}

// The page is the nearest QObject ancestor of the version text that has a "feedClicks" property.
TEST_F(LumoraPagesTest, FiveQuickClicksOnTheVersionOpenTheFeedDialog)
{
    auto sim = HidSim::LumoraSim::plug();
    ASSERT_TRUE(showLumora(Hardware));
    showTab(QStringLiteral("SETTINGS"));
    QQuickItem* version = item(QStringLiteral("fwVersionText"));
    QObject* page = version->parent();
    while (page && !page->property("feedClicks").isValid())
        page = page->parent();
    ASSERT_NE(page, nullptr);
    QObject* feedDialog = object(QStringLiteral("fwFeedDialog"));
    ASSERT_NE(feedDialog, nullptr);

    // A pause longer than the click interval starts the count again.
    for (int i = 0; i < 3; ++i)
        click(version);
    // Three quick clicks are counted; the count drops back to 0 on its own after a pause.
    EXPECT_EQ(page->property("feedClicks").toInt(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->property("feedClicks").toInt() == 0; }, kWaitMs));

    // Four clicks after the reset open neither the feed dialog nor a file dialog; the fifth opens
    // the file dialog for the feed.
    for (int i = 0; i < 4; ++i)
        click(version);
    EXPECT_FALSE(feedDialog->property("visible").toBool());
    EXPECT_EQ(shownFileDialog(), nullptr);

    click(version);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownFileDialog() != nullptr; }, kWaitMs));
    QFileDialog* dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Please choose a file"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Lumora FW links (*.xml)")});
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Escape closes the file dialog once it is active, without picking a file.
    Testing::PressKeys({QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWaitMs));
}

// The dial is found inside the "wirelessBtDial" item and starts at value 8. Dragging it to +148
// degrees should make the headset store 0, and dragging back to -148 degrees should store 16.
TEST_F(LumoraPagesTest, TheWirelessDialWritesZeroAtBluetoothAndSixteenAtWireless)
{
    auto sim = HidSim::LumoraSim::plug();
    ASSERT_TRUE(showLumora(Hardware));
    QQuickItem* mix = item(QStringLiteral("wirelessBtDial"));
    ASSERT_NE(mix, nullptr);
    QQuickItem* dial = findItem(mix, [](QQuickItem* i) { return i->inherits("QQuickDial"); });
    ASSERT_NE(dial, nullptr);
    ASSERT_EQ(dial->property("value").toInt(), 8);

    // The pointer turns the dial from -150 to 150 degrees, 0 at the top,
    // where value 8 sits. Drag along the circle in small steps, as a hand
    // would: a jump across half the range is refused.
    const QPointF middle = dial->mapToScene(QPointF(dial->width() / 2, dial->height() / 2));
    // The pointer stays 12 px inside the dial's edge.
    const double radius = std::min(dial->width(), dial->height()) / 2 - 12;
    // Maps an angle to a point on that circle: 0 degrees is straight up, and 90 degrees is radius
    // pixels right of the middle, since x adds r·sin and y subtracts r·cos.
    auto at = [&](double degrees) {
        const double r = degrees * M_PI / 180;
        return QPointF(middle.x() + radius * std::sin(r), middle.y() - radius * std::cos(r)).toPoint();
    };
    // Moves in 4-degree steps and then once more to the end point, so the drag ends on the target
    // even when the step does not divide the span.
    auto sweep = [&](double from, double to) {
        const double step = from < to ? 4 : -4;
        for (double a = from; (step > 0 ? a <= to : a >= to); a += step)
            QTest::mouseMove(window, at(a));
        QTest::mouseMove(window, at(to));
    };

    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(0));
    sweep(0, 148);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->settings().wirelessBt == 0; }, kWaitMs))
        << sim->settings().wirelessBt;
    sweep(148, -148);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(-148));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->settings().wirelessBt == 16; }, kWaitMs))
        << sim->settings().wirelessBt;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dial->property("value").toInt() == 16; }, kWaitMs));
}

// Each slider step covers a tenth of the usable width. The minutes table is indexed by step, so
// step 5 is 60 minutes shown as "1 hour" and step 10 is 0 minutes shown as "Never".
TEST_F(LumoraPagesTest, TheAutoShutdownSliderWritesAtEachStep)
{
    auto sim = HidSim::LumoraSim::plug();
    ASSERT_TRUE(showLumora(Hardware));
    showTab(QStringLiteral("SETTINGS"));
    QQuickItem* shutdown = item(QStringLiteral("shutdownSlider"));
    ASSERT_NE(shutdown, nullptr);
    QQuickItem* slider = findItem(shutdown, [](QQuickItem* i) { return i->inherits("QQuickSlider"); });
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(slider->property("value").toInt(), 3); // the headset's 30 minutes

    // The handle's centre at each step.
    auto* handle = slider->property("handle").value<QQuickItem*>();
    // With no handle item, the handle width counts as 0.
    const double handleWidth = handle ? handle->width() : 0;
    const double left = slider->property("leftPadding").toDouble() + handleWidth / 2;
    const double usable = slider->property("availableWidth").toDouble() - handleWidth;
    // Step s lies at left + usable·s/10 along the slider's middle line; for example step 3, where
    // the press starts, is at three tenths of the usable width.
    auto atStep = [&](int step) {
        return slider->mapToScene(QPointF(left + usable * step / 10.0, slider->height() / 2)).toPoint();
    };
    const uint32_t minutes[] = {5, 10, 15, 30, 45, 60, 90, 120, 240, 360, 0};
    const char* texts[] = {"5 minutes", "10 minutes", "15 minutes", "30 minutes", "45 minutes", "1 hour",
                           "1.5 hours", "2 hours", "4 hours", "6 hours", "Never"};

    // Held all the way: up to "Never", then back down to 5 minutes.
    std::vector<int> steps;
    // 17 moves in all: steps 4 to 10 and then 9 down to 0, each away from the previous step.
    for (int step = 4; step <= 10; ++step)
        steps.push_back(step);
    for (int step = 9; step >= 0; --step)
        steps.push_back(step);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, atStep(3));
    int writes = sim->writes(kAutoShutdown[0], kAutoShutdown[1]);
    // Each move must bring exactly one more auto-shutdown write and the step's minutes; a move
    // that wrote twice or not at all fails.
    for (int step : steps) {
        QTest::mouseMove(window, atStep(step));
        ++writes;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return sim->writes(kAutoShutdown[0], kAutoShutdown[1]) == writes
                    && sim->settings().autoShutdown == minutes[step];
            },
            kWaitMs))
            << "step " << step << ": " << sim->settings().autoShutdown;
        EXPECT_EQ(shutdown->property("textValue").toString(), QLatin1String(texts[step]));
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, atStep(0));
}

// Waiting for pageHoldsBandsOf first makes the saved file reflect the headset and not the page's
// values from before it read them.
TEST_F(LumoraPagesTest, EqualizerSavedAndLoadedThroughTheFileDialog)
{
    auto sim = HidSim::LumoraSim::plug();
    ASSERT_TRUE(showLumora(Hardware));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageHoldsBandsOf(sim); }, kWaitMs));
    const std::array<int32_t, 10> shown = bandsOf(sim);

    // Save: one byte per band of the current preset.
    const QString saved = filePath(QStringLiteral("mine.lmreq"));
    click(item(QStringLiteral("saveButton")));
    ASSERT_TRUE(answerFileDialog(saved));
    // The wait polls the size, since the file is written after the dialog closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(saved).size() == 10; }, kWaitMs));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Each byte read as a signed 8-bit value must equal its band's gain.
    for (int band = 0; band < 10; ++band)
        EXPECT_EQ(static_cast<int8_t>(bytes[band]), shown[band]) << "band " << band;
    file.close();

    // Load: the headset takes every band of the file.
    const QString other = filePath(QStringLiteral("other.lmreq"));
    // Gains are stored one signed byte each, so negative values such as -12 go through the char
    // cast and back.
    const std::array<int32_t, 10> wanted = {12, -12, 5, 0, -3, 7, 1, -1, 11, -11};
    QByteArray otherBytes;
    for (int32_t gain : wanted)
        otherBytes.append(static_cast<char>(gain));
    {
        QFile out(other);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(otherBytes), 10);
    }
    click(item(QStringLiteral("loadButton")));
    ASSERT_TRUE(answerFileDialog(other));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bandsOf(sim) == wanted; }, kWaitMs));
    EXPECT_FALSE(object(QStringLiteral("eqLoadErrorBox"))->property("visible").toBool());
}

// A 9-byte file of value 3 is refused with the load error box, and the headset gets no gain write
// and keeps its bands.
TEST_F(LumoraPagesTest, AWrongSizeEqualizerFileShowsTheErrorAndChangesNothing)
{
    auto sim = HidSim::LumoraSim::plug();
    ASSERT_TRUE(showLumora(Hardware));
    const std::array<int32_t, 10> before = bandsOf(sim);
    const int writes = sim->writes(kEqSetGain[0], kEqSetGain[1]);

    const QString shortFile = filePath(QStringLiteral("short.lmreq"));
    {
        QFile out(shortFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(9, 3)), 9);
    }
    QObject* errorBox = object(QStringLiteral("eqLoadErrorBox"));
    ASSERT_NE(errorBox, nullptr);
    click(item(QStringLiteral("loadButton")));
    ASSERT_TRUE(answerFileDialog(shortFile));
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorBox->property("visible").toBool(); }, kWaitMs));
    EXPECT_EQ(errorBox->property("text").toString(), QStringLiteral("Cannot open the file."));
    EXPECT_EQ(errorBox->property("title").toString(), QStringLiteral("Error"));
    settle();
    EXPECT_FALSE(Testing::SaveScreenshot(QStringLiteral("load-error")).isEmpty());
    EXPECT_EQ(bandsOf(sim), before);
    EXPECT_EQ(sim->writes(kEqSetGain[0], kEqSetGain[1]), writes);

    // A file that cannot be made shows the save error.
    QObject* saveError = object(QStringLiteral("eqSaveErrorBox"));
    ASSERT_NE(saveError, nullptr);
    // The error box is a window of its own, activated so the Escape reaches it.
    auto* box = qobject_cast<QWindow*>(errorBox);
    ASSERT_NE(box, nullptr);
    box->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    Testing::PressKeys({QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errorBox->property("visible").toBool(); }, kWaitMs));
    click(item(QStringLiteral("saveButton")));
    // The path goes under the 9-byte regular file as if it were a directory, so the file cannot be
    // made and the save error shows. The short file keeps its size.
    ASSERT_TRUE(answerFileDialog(shortFile + QStringLiteral("/eq.lmreq")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saveError->property("visible").toBool(); }, kWaitMs));
    EXPECT_EQ(saveError->property("text").toString(), QStringLiteral("Error saving the file."));
    EXPECT_EQ(QFile(shortFile).size(), 9);
}

} // namespace

// The feed file picked by five clicks offers an update; the update is asked
// for with real clicks, warned about and started, and the update dialog
// follows it: into the headset's other firmware set and a restart on it,
// or a refused image write.
TEST_F(LumoraPagesTest, AFeedFileOffersAnUpdateThatTheUpdateDialogFollows)
{
    // Builds a feed whose parts are each 4096 bytes of the first letter of the part's name, picks
    // it with five clicks on the version text, and then runs the update once per case on a freshly
    // plugged headset.
    auto sim = HidSim::LumoraSim::plug();
    ASSERT_TRUE(showLumora(Hardware));
    showTab(QStringLiteral("SETTINGS"));

    // Where the client writes each part while set 0 runs.
    const struct
    {
        const char* name;
        uint32_t address;
    } parts[] = {{"persistent", 0x28000}, {"params", 0x21C000}, {"data", 0x300000}, {"firmware", 0x22C000}};
    QString attributes = QStringLiteral(" version=\"3.1.4\"");
    for (const auto& part : parts) {
        const QString path = filePath(QLatin1String(part.name) + QStringLiteral(".bin"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(4096, part.name[0])), 4096);
        // Each part becomes an attribute named after it, whose value is the file URL of its .bin
        // file.
        attributes += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(part.name), QUrl::fromLocalFile(path).toString());
    }
    const QString feed = filePath(QStringLiteral("feed.xml"));
    {
        QFile out(feed);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The single element is <data .../>, carrying the version attribute and the four part
        // attributes.
        out.write(QStringLiteral("<data%1/>").arg(attributes).toUtf8());
    }

    QQuickItem* version = item(QStringLiteral("fwVersionText"));
    QQuickItem* update = item(QStringLiteral("updateFwButton"));
    ASSERT_TRUE(version && update);
    EXPECT_EQ(update->opacity(), 0.0);
    for (int i = 0; i < 5; ++i)
        click(version);
    ASSERT_TRUE(answerFileDialog(feed));
    // The update is offered once the feed is read: the button is enabled and fully opaque.
    ASSERT_TRUE(QTest::qWaitFor([&] { return update->isEnabled() && update->opacity() == 1.0; }, kWaitMs));
    settle();
    EXPECT_FALSE(Testing::SaveScreenshot(QStringLiteral("offered")).isEmpty());

    // The dialog's own OK button, found by object name in that dialog window's items.
    const auto okOf = [](QQuickWindow* window) {
        return findItem(window->contentItem(), [](QQuickItem* i) { return i->objectName() == "okButton"; });
    };
    // Real clicks, through the X server.
    const auto clickOnScreen = [](QQuickWindow* window, QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        ASSERT_TRUE(Testing::ClickAt(*window, centre));
    };

    struct Case
    {
        const char* name;
        // Flash address whose write the simulated headset refuses; none for a clean update.
        std::optional<uint32_t> failWriteAt;
        // How many parts, counted from the start of parts, are expected in flash; 2 means
        // persistent and params only.
        size_t partsWritten;
        // The refused write drops the headset until it is plugged again.
        int categoryAfter;
        // What the headset then reports.
        const char* versionAfter;
        // Dialog text and title once the dialog becomes closable.
        const char* finalText;
        const char* title;
    };
    // A success leaves the sidetone to be switched off on the next headset
    // too: it comes last.
    const Case cases[] = {
        {"data-write-refused", parts[2].address, 2, Software, "2.0.5",
         "Failed during Firmware Update.\nPlease try again after\npower cycling Lumora.", "Updating"},
        {"installed", std::nullopt, 4, Hardware, "3.1.4", "FW update installed.", "Updating Finished"},
    };
    // Each case resets the HID bus and waits for the program to fall back to its Software Lumora
    // before plugging a new headset, so nothing carries over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh headset.
        HidSim::Bus::instance().reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return uiModel()->property("category").toInt() == Software; }, kWaitMs));
        sim = HidSim::LumoraSim::plug();
        // Armed before the page is shown, so the failure hits the first write to that address.
        if (c.failWriteAt)
            sim->failWriteAt(*c.failWriteAt);
        ASSERT_TRUE(showLumora(Hardware));
        update = item(QStringLiteral("updateFwButton"));
        auto* warning = object<QQuickWindow>(QStringLiteral("fwUpdateWarning"));
        auto* dialog = object<QQuickWindow>(QStringLiteral("fwUpdateDialog"));
        ASSERT_TRUE(update && warning && dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return update->isEnabled(); }, kWaitMs));
        ASSERT_TRUE(sim->settings().sidetone);

        clickOnScreen(window, update);
        ASSERT_TRUE(QTest::qWaitFor([&] { return warning->isVisible(); }, kWaitMs));
        EXPECT_EQ(warning->property("text").toString(),
                  QStringLiteral("Please remove dongle and save presets before performing update.\n"
                                 "Please connect Lumora directly, do not use USB hubs."));
        clickOnScreen(warning, okOf(warning));

        // Under way: the progress shown and no way to close the dialog.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Between 0 and 0.95, both excluded, so the check catches the update under way and
                // not at its end.
                const float progress = dialog->property("progress").toFloat();
                return dialog->isVisible() && progress > 0 && progress < 0.95f
                    && dialog->property("progressBarVisible").toBool();
            },
            kWaitMs));
        EXPECT_FALSE(dialog->property("closable").toBool());
        EXPECT_EQ(dialog->property("text").toString(), QStringLiteral("Update In Progress."));
        EXPECT_EQ(dialog->title(), QStringLiteral("Updating"));
        settle();
        EXPECT_FALSE(Testing::SaveScreenshot(QLatin1String(c.name) + QStringLiteral("-progress")).isEmpty());

        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("closable").toBool(); }, kWaitMs));
        EXPECT_EQ(dialog->property("text").toString(), QLatin1String(c.finalText));
        EXPECT_EQ(dialog->title(), QLatin1String(c.title));
        EXPECT_FALSE(dialog->property("progressBarVisible").toBool());

        // What the headset got: every part where the client puts it, and a
        // restart on the other set; or nothing past the refused write.
        const auto flash = sim->flash().flash();
        for (size_t i = 0; i < std::size(parts); ++i) {
            const auto at = flash.begin() + parts[i].address;
            const bool written = std::all_of(at, at + 4096, [&](uint8_t b) { return b == static_cast<uint8_t>(parts[i].name[0]); });
            EXPECT_EQ(written, i < c.partsWritten) << parts[i].name;
        }
        {
            // The simulated state is read under its own mutex: set 1 after a clean update, set 0
            // after the refused write.
            std::lock_guard<std::mutex> lock(sim->state().mutex);
            EXPECT_EQ(sim->state().currentSet, c.failWriteAt ? 0 : 1);
        }
        // The sidetone switched off after an update only.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return uiModel()->property("category").toInt() == c.categoryAfter && item("fwVersionText"); },
            kWaitMs));
        // After the refused write, no write of command (105, 2) reached the headset; after the
        // update, the headset's sidetone ends up off.
        if (c.failWriteAt)
            EXPECT_EQ(sim->writes(105, 2), 0);
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return !sim->settings().sidetone; }, kWaitMs));
        // The version the headset now reports, formatted as three dot-separated numbers to compare
        // with versionAfter.
        const auto reported = sim->current()->identity().firmwareVersion;
        EXPECT_EQ(QStringLiteral("%1.%2.%3").arg(reported[0]).arg(reported[1]).arg(reported[2]),
                  QLatin1String(c.versionAfter));
        // Only a headset that came back as Hardware shows the new version, offers no further
        // update and has its status read again.
        if (c.categoryAfter == Hardware) {
            // Up to date: nothing more is offered.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return item(QStringLiteral("fwVersionText"))->property("text").toString()
                        == QStringLiteral("Firmware: ") + QLatin1String(c.versionAfter);
                },
                kWaitMs));
            EXPECT_FALSE(item(QStringLiteral("updateFwButton"))->isEnabled());
            // Its status is read again.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return item(QStringLiteral("batteryStatus"))->property("text").toString() == QStringLiteral("77%"); },
                kWaitMs));
        }
        settle();
        EXPECT_FALSE(Testing::SaveScreenshot(QLatin1String(c.name) + QStringLiteral("-end")).isEmpty());

        // OK closes the dialog, which is closable by now, before the next case starts.
        clickOnScreen(dialog, okOf(dialog));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWaitMs));
    }
}
