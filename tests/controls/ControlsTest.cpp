// The controls' behaviour that pages rely on, driven by real pointer and key
// events on the test's X display.
#include "AppTesting.h"
#include "ControlsFixture.h"

#include <QColor>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// An upper bound for each wait on the X display; every wait returns as soon as its condition
// holds.
constexpr int kWait = 20000;

// Reads the QML text property; an item that has none gives an empty string.
QString text(const QQuickItem* item)
{
    return item->property("text").toString();
}

struct SpinCase
{
    int value;
    const char* shown;
};

// A leading plus is expected only above zero: 5 shows "+5", while -5 and 0 show without one, and
// 10 at the upper bound checks two digits.
TEST_F(ControlsTest, SpinBoxSignsPositiveValuesOnly)
{
    QQuickItem* spin = load(QStringLiteral("TslSpinBox { objectName: 'spin'; from: -10; to: 10 }"));
    ASSERT_NE(spin, nullptr);
    for (const SpinCase& c : {SpinCase{5, "+5"}, SpinCase{-5, "-5"}, SpinCase{0, "0"}, SpinCase{10, "+10"}}) {
        // The value is set directly, not through input, so no typing or valueModified is involved
        // here.
        spin->setProperty("value", c.value);
        EXPECT_EQ(spin->property("displayText").toString(), QLatin1String(c.shown)) << c.value;
    }
}

// selected is the text that the click should select, keys are xdotool key names, and value and
// shown are the expected results after Return.
struct TypingCase
{
    const char* name;
    bool selectSign;
    int start;
    const char* selected;
    QStringList keys;
    int value;
    const char* shown;
};

// A click gives the focus and selects the digits (with selectSign, the sign
// too), so typed digits replace the number; Return commits it.
TEST_F(ControlsTest, SpinBoxTypingReplacesTheSelectedPart)
{
    // Traced: "signTyped" starts at +5 with selectSign, so "+5" is selected; typing minus and 2
    // replaces it with -2. "minusKept" selects only "5" of -5, so typing 3 keeps the minus and
    // gives -3.
    const QList<TypingCase> cases = {
        {"plusKept", false, 5, "5", {QStringLiteral("7")}, 7, "+7"},
        {"minusKept", false, -5, "5", {QStringLiteral("3")}, -3, "-3"},
        {"noSign", false, 0, "0", {QStringLiteral("4")}, 4, "+4"},
        {"signTyped", true, 5, "+5", {QStringLiteral("minus"), QStringLiteral("2")}, -2, "-2"},
        {"signDropped", true, -5, "-5", {QStringLiteral("8")}, 8, "+8"},
    };
    // One spin box per case, named after it, in a single window, so each can be found and clicked
    // in turn.
    QString scene = QStringLiteral("Column { spacing: 10\n");
    for (const TypingCase& c : cases)
        scene += QStringLiteral("TslSpinBox { objectName: '%1'; from: -10; to: 10; value: %2; selectSign: %3 }\n")
                     .arg(QLatin1String(c.name))
                     .arg(c.start)
                     .arg(c.selectSign ? QStringLiteral("true") : QStringLiteral("false"));
    ASSERT_NE(load(scene + QStringLiteral("}")), nullptr);
    // Keys from xdotool go to the active window, so typing needs this window active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kWait));

    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* spin = find(c.name);
        ASSERT_NE(spin, nullptr);
        // A spy made for each case before its click counts only that case's edit, which must be
        // exactly one valueModified after Return.
        QSignalSpy modified(spin, SIGNAL(valueModified()));
        ASSERT_TRUE(Testing::ClickAt(view, centreOf(spin)));
        // The selection is only read once the spin box holds the focus.
        ASSERT_TRUE(QTest::qWaitFor([spin] { return spin->hasActiveFocus(); }, kWait));
        // The selection is made once the click has been handled.
        auto* field = spin->property("contentItem").value<QQuickItem*>();
        EXPECT_TRUE(QTest::qWaitFor([field, &c] { return field->property("selectedText").toString() == QLatin1String(c.selected); },
                                    kWait))
            << field->property("selectedText").toString().toStdString();
        // Return is appended so the typed text is committed.
        ASSERT_TRUE(Testing::PressKeys(c.keys + QStringList{QStringLiteral("Return")}));
        EXPECT_TRUE(QTest::qWaitFor([spin, &c] { return spin->property("value").toInt() == c.value; }, kWait))
            << spin->property("value").toInt() << " " << text(field).toStdString();
        EXPECT_EQ(spin->property("displayText").toString(), QLatin1String(c.shown));
        EXPECT_EQ(modified.count(), 1);
    }
}

struct BandCase
{
    int frequency;
    const char* frequencyShown;
    int gain;
    const char* gainShown;
};

TEST_F(ControlsTest, EqBandSliderNamesItsFrequencyAndGain)
{
    QQuickItem* band = load(QStringLiteral("ItemLmrEqBandSlider { objectName: 'band'; width: 50; height: 240 }"));
    ASSERT_NE(band, nullptr);
    // Frequencies below 1000 show in Hz and those above in kHz, with a decimal only where needed;
    // negative gains show a minus sign but positive gains show no plus, unlike the spin box.
    const BandCase cases[] = {
        {125, "125Hz", 0, "0dB"},   {500, "500Hz", 3, "3dB"},       {1000, "1kHz", -12, "-12dB"},
        {2000, "2kHz", 12, "12dB"}, {16000, "16kHz", -1, "-1dB"},
        // Not a multiple the floating-point product shows cleanly.
        {7000, "7kHz", 0, "0dB"},   {1100, "1.1kHz", 0, "0dB"},
    };
    QQuickItem* frequency = find("frequencyText");
    QQuickItem* gain = find("gainText");
    ASSERT_TRUE(frequency && gain);
    for (const BandCase& c : cases) {
        // The text bindings update as soon as these properties change, so the texts are compared
        // without waiting.
        band->setProperty("frequency", c.frequency);
        band->setProperty("value", c.gain);
        EXPECT_EQ(text(frequency), QLatin1String(c.frequencyShown)) << c.frequency;
        EXPECT_EQ(text(gain), QLatin1String(c.gainShown)) << c.gain;
    }
}

// Gains are whole decibels from -12 to 12, whatever the pointer does.
TEST_F(ControlsTest, EqBandSliderSnapsToWholeDecibels)
{
    QQuickItem* band = load(QStringLiteral("ItemLmrEqBandSlider { objectName: 'band'; width: 50; height: 300 }"));
    ASSERT_NE(band, nullptr);
    QQuickItem* slider = find("bandSlider");
    ASSERT_NE(slider, nullptr);
    // The spy lives across all three clicks; each iteration compares against the count it had
    // before.
    QSignalSpy moved(band, SIGNAL(moved()));
    // The top end, a third of the way down and the bottom end.
    for (const double at : {0.0, 0.33, 1.0}) {
        const int before = moved.count();
        // `at` scales the span between the two fixed offsets, so 0.0 and 1.0 hit the two ends
        // where 12 and -12 dB are expected.
        const QPointF local(slider->width() / 2, 6 + 12 + (slider->height() - 12 - 24) * at);
        ASSERT_TRUE(Testing::ClickAt(view, slider->mapToScene(local).toPoint()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return moved.count() > before; }, kWait)) << at;
        const double value = band->property("value").toDouble();
        // A value equal to its own rounding is a whole number of decibels.
        EXPECT_EQ(value, std::round(value)) << at;
        // The top end is the loudest gain and the bottom end the quietest.
        if (at == 0.0) {
            EXPECT_EQ(value, 12);
        } else if (at == 1.0) {
            EXPECT_EQ(value, -12);
        } else {
            EXPECT_GT(value, 0);
            EXPECT_LT(value, 12);
        }
    }
}

TEST_F(ControlsTest, DisabledIconButtonIgnoresClicks)
{
    QQuickItem* root = load(QStringLiteral(R"(
        Row {
            spacing: 20
            property int disabledClicks: 0
            property int enabledClicks: 0
            TslIconButton { objectName: 'off'; width: 40; height: 40; enabled: false
                source: 'qrc:/buttons/close.svg'; onClicked: parent.disabledClicks++ }
            TslIconButton { objectName: 'on'; width: 40; height: 40
                source: 'qrc:/buttons/close.svg'; onClicked: parent.enabledClicks++ }
        })"));
    ASSERT_NE(root, nullptr);
    QQuickItem* off = find("off");
    QQuickItem* on = find("on");
    ASSERT_TRUE(off && on);
    // A disabled button is drawn at half opacity.
    EXPECT_EQ(off->opacity(), 0.5);
    EXPECT_EQ(on->opacity(), 1.0);
    ASSERT_TRUE(Testing::ClickAt(view, centreOf(off)));
    // Events arrive in order: once the second click is seen, the first was
    // handled too.
    ASSERT_TRUE(Testing::ClickAt(view, centreOf(on)));
    // Waiting on the enabled button alone is enough, because events are handled in order.
    ASSERT_TRUE(QTest::qWaitFor([root] { return root->property("enabledClicks").toInt() == 1; }, kWait));
    EXPECT_EQ(root->property("disabledClicks").toInt(), 0);
}

// Tabs sized to their text have different widths and positions, so the line has to follow both.
const char kTabBar[] = R"(
    Item {
        width: 700; height: 60
        TslTabBar {
            objectName: 'bar'
            TslTabButton { objectName: 'tab0'; text: 'HRTF PERSONALIZATION'; width: implicitWidth }
            TslTabButton { objectName: 'tab1'; text: 'SOUND PROFILES'; width: implicitWidth }
            TslTabButton { objectName: 'tab2'; text: 'DEVICE INFO'; width: implicitWidth }
        }
    })";

TEST_F(ControlsTest, TabBarLineJumpsAtOnceWithoutAnimations)
{
    ASSERT_NE(load(QString::fromLatin1(kTabBar), false), nullptr);
    QQuickItem* bar = find("bar");
    QQuickItem* line = find("tabLine");
    QQuickItem* tab2 = find("tab2");
    ASSERT_TRUE(bar && line && tab2);
    EXPECT_EQ(line->y(), 34);
    EXPECT_EQ(line->height(), 2);

    ASSERT_TRUE(Testing::ClickAt(view, centreOf(tab2)));
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->property("currentIndex").toInt() == 2; }, kWait));
    // With animations off, the line takes the tab's x and width as soon as the index changes.
    EXPECT_EQ(line->x(), tab2->x());
    EXPECT_EQ(line->width(), tab2->width());

    // Setting the index in code also moves the line at once, with no pointer event involved.
    bar->setProperty("currentIndex", 0);
    EXPECT_EQ(line->x(), find("tab0")->x());
}

TEST_F(ControlsTest, TabBarLineSlidesWithAnimations)
{
    ASSERT_NE(load(QString::fromLatin1(kTabBar), true), nullptr);
    QQuickItem* bar = find("bar");
    QQuickItem* line = find("tabLine");
    QQuickItem* tab2 = find("tab2");
    ASSERT_TRUE(bar && line && tab2);
    const qreal start = line->x();
    bar->setProperty("currentIndex", 2);
    // Right after the change the line has not moved yet, because no event has run since; it then
    // slides until it reaches the tab.
    EXPECT_EQ(line->x(), start);
    EXPECT_TRUE(QTest::qWaitFor([line, tab2] { return line->x() == tab2->x(); }, kWait));
}

// With animations off the dots advance every 500 ms, one dot at a time:
// filled one by one, then emptied from the first.
TEST_F(ControlsTest, BusyIndicatorAdvancesOneDotPerHalfSecondWithoutAnimations)
{
    QQuickItem* busy = load(QStringLiteral("TslBusyIndicator { objectName: 'busy'; running: true }"), false);
    ASSERT_NE(busy, nullptr);
    QQuickItem* dots = busy->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(dots, nullptr);
    // Makes a ten-character pattern with '#' for a white dot and '.' for any other; a dot that
    // cannot be found counts as '.' after find has already reported it.
    const auto filled = [this] {
        QString pattern;
        for (int i = 0; i < 10; ++i) {
            QQuickItem* dot = find(QStringLiteral("dot%1").arg(i).toLatin1().constData());
            pattern += dot && dot->property("color").value<QColor>() == QColor(Qt::white) ? '#' : '.';
        }
        return pattern;
    };
    // The twenty steps of one round.
    QStringList round;
    for (int step = 0; step < 20; ++step) {
        QString pattern;
        for (int i = 0; i < 10; ++i)
            pattern += (step <= 10 ? i < step : i >= step - 10) ? '#' : '.';
        round << pattern;
    }
    QElapsedTimer clock;
    const QString first = filled();
    QString previous = first;
    QStringList seen;
    clock.start();
    qint64 lastChange = -1;
    // Twelve changes are collected; each must come at least 450 ms after the last, which leaves 50
    // ms of slack against the 500 ms step.
    while (seen.size() < 12) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return filled() != previous; }, kWait));
        const qint64 now = clock.elapsed();
        if (lastChange >= 0) {
            EXPECT_GE(now - lastChange, 450) << seen.size();
        }
        lastChange = now;
        previous = filled();
        seen << previous;
    }
    // The starting pattern fixes where the round begins; each change seen must be the next step,
    // wrapping from 19 back to 0.
    int at = round.indexOf(first);
    ASSERT_GE(at, 0) << first.toStdString();
    for (const QString& pattern : seen) {
        at = (at + 1) % round.size();
        EXPECT_EQ(pattern, round[at]);
    }

    busy->setProperty("running", false);
    // Once stopped with animations off, the indicator is hidden at once.
    EXPECT_EQ(busy->opacity(), 0.0);
}

TEST_F(ControlsTest, DeviceSelectorOpensOnDemandAndSelectsTheClickedModel)
{
    // Set before load, so that the selector marks device3 as the current model.
    app.model.type = 3;
    QQuickItem* loader = load(QStringLiteral(
        "Item { width: 400; height: 420; TslSelectDeviceLoader { objectName: 'selector'; x: 20; y: 20 } }"));
    ASSERT_NE(loader, nullptr);
    QQuickItem* selector = find("selector");
    ASSERT_NE(selector, nullptr);
    // The loader stays inactive until it is opened, so no popup exists before it is asked for.
    EXPECT_FALSE(selector->property("active").toBool());
    EXPECT_EQ(selector->property("itemWidth").toInt(), 152);
    EXPECT_EQ(selector->property("itemHeight").toInt(), 366);

    QMetaObject::invokeMethod(selector, "open");
    // After open the loader's item exists, and its popup is what the test waits on and clicks
    // into.
    QObject* popup = selector->property("item").value<QObject*>()->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, kWait));
    QQuickItem* zephyra = find("device3");
    QQuickItem* lumora = find("device2");
    ASSERT_TRUE(zephyra && lumora && find("device1"));
    EXPECT_TRUE(zephyra->property("current").toBool());
    EXPECT_FALSE(lumora->property("current").toBool());
    // The popup must be drawn where the click will land.
    waitForFrame();

    ASSERT_TRUE(Testing::ClickAt(view, centreOf(lumora)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.selected.isEmpty(); }, kWait));
    // Exactly one selectDevice call, carrying the clicked model's type.
    EXPECT_EQ(app.selected, QVector<int>{2});
    // Choosing a model closes the popup.
    EXPECT_TRUE(QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }, kWait));
}

} // namespace
