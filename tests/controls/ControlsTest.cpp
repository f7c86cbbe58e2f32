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

constexpr int kWait = 20000;

QString text(const QQuickItem* item)
{
    return item->property("text").toString();
}

struct SpinCase
{
    int value;
    const char* shown;
};

TEST_F(ControlsTest, SpinBoxSignsPositiveValuesOnly)
{
    QQuickItem* spin = load(QStringLiteral("TslSpinBox { objectName: 'spin'; from: -10; to: 10 }"));
    ASSERT_NE(spin, nullptr);
    for (const SpinCase& c : {SpinCase{5, "+5"}, SpinCase{-5, "-5"}, SpinCase{0, "0"}, SpinCase{10, "+10"}}) {
        spin->setProperty("value", c.value);
        EXPECT_EQ(spin->property("displayText").toString(), QLatin1String(c.shown)) << c.value;
    }
}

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
    const QList<TypingCase> cases = {
        {"plusKept", false, 5, "5", {QStringLiteral("7")}, 7, "+7"},
        {"minusKept", false, -5, "5", {QStringLiteral("3")}, -3, "-3"},
        {"noSign", false, 0, "0", {QStringLiteral("4")}, 4, "+4"},
        {"signTyped", true, 5, "+5", {QStringLiteral("minus"), QStringLiteral("2")}, -2, "-2"},
        {"signDropped", true, -5, "-5", {QStringLiteral("8")}, 8, "+8"},
    };
    QString scene = QStringLiteral("Column { spacing: 10\n");
    for (const TypingCase& c : cases)
        scene += QStringLiteral("TslSpinBox { objectName: '%1'; from: -10; to: 10; value: %2; selectSign: %3 }\n")
                     .arg(QLatin1String(c.name))
                     .arg(c.start)
                     .arg(c.selectSign ? QStringLiteral("true") : QStringLiteral("false"));
    ASSERT_NE(load(scene + QStringLiteral("}")), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kWait));

    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* spin = find(c.name);
        ASSERT_NE(spin, nullptr);
        QSignalSpy modified(spin, SIGNAL(valueModified()));
        ASSERT_TRUE(Testing::ClickAt(view, centreOf(spin)));
        ASSERT_TRUE(QTest::qWaitFor([spin] { return spin->hasActiveFocus(); }, kWait));
        // The selection is made once the click has been handled.
        auto* field = spin->property("contentItem").value<QQuickItem*>();
        EXPECT_TRUE(QTest::qWaitFor([field, &c] { return field->property("selectedText").toString() == QLatin1String(c.selected); },
                                    kWait))
            << field->property("selectedText").toString().toStdString();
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
    QSignalSpy moved(band, SIGNAL(moved()));
    // The top end, a third of the way down and the bottom end.
    for (const double at : {0.0, 0.33, 1.0}) {
        const int before = moved.count();
        const QPointF local(slider->width() / 2, 6 + 12 + (slider->height() - 12 - 24) * at);
        ASSERT_TRUE(Testing::ClickAt(view, slider->mapToScene(local).toPoint()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return moved.count() > before; }, kWait)) << at;
        const double value = band->property("value").toDouble();
        EXPECT_EQ(value, std::round(value)) << at;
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
    EXPECT_EQ(off->opacity(), 0.5);
    EXPECT_EQ(on->opacity(), 1.0);
    ASSERT_TRUE(Testing::ClickAt(view, centreOf(off)));
    // Events arrive in order: once the second click is seen, the first was
    // handled too.
    ASSERT_TRUE(Testing::ClickAt(view, centreOf(on)));
    ASSERT_TRUE(QTest::qWaitFor([root] { return root->property("enabledClicks").toInt() == 1; }, kWait));
    EXPECT_EQ(root->property("disabledClicks").toInt(), 0);
}

// `x` differs between the tests: xdotool waits long for a move of the
// pointer to where it already is.
const char kTabBar[] = R"(
    Item {
        width: 760; height: 60
        TslTabBar {
            objectName: 'bar'
            x: %1
            TslTabButton { objectName: 'tab0'; text: 'HRTF PERSONALIZATION'; width: implicitWidth }
            TslTabButton { objectName: 'tab1'; text: 'SOUND PROFILES'; width: implicitWidth }
            TslTabButton { objectName: 'tab2'; text: 'DEVICE INFO'; width: implicitWidth }
        }
    })";

// The current tab's line: 2 high at y 34, under the tab the user clicks;
// moved at once without animations, slid with them.
void ExpectTabLineFollows(QQuickView& view, QQuickItem* bar, QQuickItem* line, QQuickItem* tab0, QQuickItem* tab2,
                          bool jumps)
{
    ASSERT_TRUE(bar && line && tab0 && tab2);
    EXPECT_EQ(line->y(), 34);
    EXPECT_EQ(line->height(), 2);
    const QPointF centre(tab2->width() / 2, tab2->height() / 2);
    ASSERT_TRUE(Testing::ClickAt(view, tab2->mapToScene(centre).toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->property("currentIndex").toInt() == 2; }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([line, tab2] { return line->x() == tab2->x(); }, kWait));
    EXPECT_EQ(line->width(), tab2->width());

    bar->setProperty("currentIndex", 0);
    EXPECT_EQ(line->x(), jumps ? tab0->x() : tab2->x());
    EXPECT_TRUE(QTest::qWaitFor([line, tab0] { return line->x() == tab0->x(); }, kWait));
}

TEST_F(ControlsTest, TabBarLineJumpsAtOnceWithoutAnimations)
{
    ASSERT_NE(load(QString::fromLatin1(kTabBar).arg(0), false), nullptr);
    ExpectTabLineFollows(view, find("bar"), find("tabLine"), find("tab0"), find("tab2"), true);
}

TEST_F(ControlsTest, TabBarLineSlidesWithAnimations)
{
    ASSERT_NE(load(QString::fromLatin1(kTabBar).arg(40), true), nullptr);
    ExpectTabLineFollows(view, find("bar"), find("tabLine"), find("tab0"), find("tab2"), false);
}

// With animations off the dots advance every 500 ms, one dot at a time:
// filled one by one, then emptied from the first.
TEST_F(ControlsTest, BusyIndicatorAdvancesOneDotPerHalfSecondWithoutAnimations)
{
    QQuickItem* busy = load(QStringLiteral("TslBusyIndicator { objectName: 'busy'; running: false }"), false);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->opacity(), 0.0);
    const auto filled = [this] {
        QString pattern;
        for (int i = 0; i < 10; ++i) {
            QQuickItem* dot = find(QStringLiteral("dot%1").arg(i).toLatin1().constData());
            pattern += dot && dot->property("color").value<QColor>() == QColor(Qt::white) ? '#' : '.';
        }
        return pattern;
    };
    // The twenty steps of one round, each one dot from the one before.
    QStringList round;
    for (int step = 0; step < 20; ++step) {
        QString pattern;
        for (int i = 0; i < 10; ++i)
            pattern += (step <= 10 ? i < step : i >= step - 10) ? '#' : '.';
        round << pattern;
    }
    EXPECT_EQ(filled(), round[0]);

    // A timer never fires early, but a loaded machine may show a step late
    // and the next one soon after: so each step is checked against the time
    // since the start, not since the step before.
    QElapsedTimer clock;
    clock.start();
    busy->setProperty("running", true);
    EXPECT_EQ(busy->opacity(), 1.0);
    int step = 0;
    while (step < 12) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return filled() != round[step]; }, kWait));
        const qint64 now = clock.elapsed();
        const int next = round.indexOf(filled());
        ASSERT_GT(next, step) << filled().toStdString();
        EXPECT_GE(now, next * 475) << next;
        step = next;
    }

    busy->setProperty("running", false);
    EXPECT_EQ(busy->opacity(), 0.0);
}

TEST_F(ControlsTest, DeviceSelectorOpensOnDemandAndSelectsTheClickedModel)
{
    app.model.type = 3;
    QQuickItem* loader = load(QStringLiteral(
        "Item { width: 400; height: 420; TslSelectDeviceLoader { objectName: 'selector'; x: 20; y: 20 } }"));
    ASSERT_NE(loader, nullptr);
    QQuickItem* selector = find("selector");
    ASSERT_NE(selector, nullptr);
    EXPECT_FALSE(selector->property("active").toBool());
    EXPECT_EQ(selector->property("itemWidth").toInt(), 152);
    EXPECT_EQ(selector->property("itemHeight").toInt(), 366);

    QMetaObject::invokeMethod(selector, "open");
    QObject* popup = selector->property("item").value<QObject*>()->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, kWait));
    QQuickItem* zephyra = find("device3");
    QQuickItem* lumora = find("device2");
    ASSERT_TRUE(zephyra && lumora && find("device1"));
    EXPECT_TRUE(zephyra->property("current").toBool());
    EXPECT_FALSE(lumora->property("current").toBool());
    waitForFrame();

    ASSERT_TRUE(Testing::ClickAt(view, centreOf(lumora)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app.selected.isEmpty(); }, kWait));
    EXPECT_EQ(app.selected, QVector<int>{2});
    EXPECT_TRUE(QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }, kWait));
}

// The wireless/Bluetooth mix runs from 16 down to 0: turning the dial to
// either end reads that end's bound, in whole steps on the way.
TEST_F(ControlsTest, ReversedMixDialReadsItsEnds)
{
    QQuickItem* mix = load(QStringLiteral(
        "ItemLmrGameVoiceMix { objectName: 'mix'; width: 240; height: 220; from: 16; to: 0; stepSize: 1; value: 8;"
        " name: 'mix'; fromName: 'Wireless'; toName: 'Bluetooth' }"));
    ASSERT_NE(mix, nullptr);
    QSignalSpy moved(mix, SIGNAL(moved()));
    // Angles count clockwise from the top, around the centre of the dial (208
    // x 188 at 16, 16). A drag from `from` to `to` degrees, through the
    // window: xdotool's moves with a button held do not turn the dial.
    const auto turn = [&](int from, int to) {
        const int direction = to > from ? 1 : -1;
        for (int degrees = from;; degrees += 10 * direction) {
            if ((to - degrees) * direction < 0)
                degrees = to;
            const double radians = degrees * M_PI / 180;
            const QPoint at =
                mix->mapToScene(QPointF(120 + 82 * std::sin(radians), 110 - 82 * std::cos(radians))).toPoint();
            if (degrees == from)
                QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at);
            else
                QTest::mouseMove(&view, at, 5);
            if (degrees == to) {
                QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at);
                break;
            }
        }
    };
    struct Turn
    {
        int from;
        int to;
        int value;
    };
    // Turned fully, past the last mark into the gap at the bottom.
    for (const Turn t : {Turn{0, 160, 0}, Turn{150, -160, 16}, Turn{-150, 0, 8}}) {
        moved.clear();
        turn(t.from, t.to);
        EXPECT_TRUE(QTest::qWaitFor([&] { return mix->property("value").toDouble() == t.value; }, kWait))
            << t.to << ": " << mix->property("value").toDouble();
        EXPECT_FALSE(mix->property("pressed").toBool());
        ASSERT_GT(moved.count(), 0);
    }
}

TEST_F(ControlsTest, ComboBoxListsBelowItselfWithinTheWindow)
{
    QQuickItem* root = load(QStringLiteral(R"(
        Item {
            width: 400; height: 300
            TslComboBox { objectName: 'short'; x: 10; y: 10; width: 180; model: ['Default', 'Racing', 'Flight'] }
            TslComboBox { objectName: 'long'; x: 210; y: 10; width: 180
                model: { var names = []; for (var i = 0; i < 30; ++i) names.push('Profile ' + i); return names } }
        })"));
    ASSERT_NE(root, nullptr);
    QQuickItem* box = find("short");
    ASSERT_NE(box, nullptr);
    QSignalSpy activated(box, SIGNAL(activated(int)));
    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(Testing::ClickAt(view, centreOf(box)));
    ASSERT_TRUE(QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, kWait));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->mapToScene(QPointF(0, 0)).y(), box->y() + box->height());
    EXPECT_EQ(list->width(), box->width());
    // Rows are 40 high: the third row's middle.
    ASSERT_TRUE(Testing::ClickAt(view, list->mapToScene(QPointF(list->width() / 2, 100)).toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, kWait));
    EXPECT_EQ(box->property("currentIndex").toInt(), 2);
    EXPECT_EQ(box->property("displayText").toString(), QLatin1String("Flight"));

    QQuickItem* longBox = find("long");
    QObject* longPopup = longBox->property("popup").value<QObject*>();
    QMetaObject::invokeMethod(longPopup, "open");
    ASSERT_TRUE(QTest::qWaitFor([longPopup] { return longPopup->property("opened").toBool(); }, kWait));
    const qreal height = longPopup->property("height").toReal();
    EXPECT_LE(height, view.height() - 12);
    EXPECT_GT(height, 40 * 3);
}

// The switch's knob follows the switch at once without animations, and
// slides with them; 48 wide, the 16-wide knob is kept 4 from either end.
void ExpectKnobFollows(QQuickView& view, QQuickItem* toggle, QQuickItem* knob, bool jumps)
{
    ASSERT_TRUE(toggle && knob);
    EXPECT_EQ(knob->x(), 4);
    const QPointF centre(toggle->width() / 2, toggle->height() / 2);
    ASSERT_TRUE(Testing::ClickAt(view, toggle->mapToScene(centre).toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([toggle] { return toggle->property("checked").toBool(); }, kWait));
    EXPECT_TRUE(QTest::qWaitFor([knob] { return knob->x() == 28; }, kWait));

    toggle->setProperty("checked", false);
    EXPECT_EQ(knob->x(), jumps ? 4 : 28);
    EXPECT_TRUE(QTest::qWaitFor([knob] { return knob->x() == 4; }, kWait));
}

TEST_F(ControlsTest, SwitchKnobJumpsWithoutAnimations)
{
    QQuickItem* toggle = load(QStringLiteral("TslSwitch { }"), false);
    ExpectKnobFollows(view, toggle, find("knob"), true);
}

TEST_F(ControlsTest, SwitchKnobSlidesWithAnimations)
{
    // Elsewhere than in the test before (see kTabBar).
    QQuickItem* toggle = load(QStringLiteral("Item { width: 120; height: 60; TslSwitch { objectName: 'switch'; x: 40 } }"), true);
    toggle = find("switch");
    ExpectKnobFollows(view, toggle, find("knob"), false);
}

struct ValueTextCase
{
    const char* scene;
    const char* property;
    QVariant value;
    const char* shown;
};

// Values the items format themselves.
TEST_F(ControlsTest, ItemsFormatTheirValues)
{
    const QList<ValueTextCase> cases = {
        {"ItemPersonalizationSlider { width: 260; from: 20; to: 26; suffix: ' IN' }", "value", 22.46, "22.5 IN"},
        {"ItemPersonalizationSlider { width: 260; from: 20; to: 26; suffix: ' IN' }", "value", 20, "20.0 IN"},
        {"ItemPersonalizationSlider { width: 260; from: 0; to: 1 }", "value", 0.26, "0.3"},
        {"ItemRotationValue { text: 'YAW' }", "value", -1.23456, "-1.235"},
        {"ItemRotationValue { text: 'YAW' }", "value", 0, "0.000"},
    };
    for (const ValueTextCase& c : cases) {
        SCOPED_TRACE(c.scene);
        QQuickItem* item = load(QLatin1String(c.scene));
        ASSERT_NE(item, nullptr);
        item->setProperty(c.property, c.value);
        QQuickItem* shown = find("valueText");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(text(shown), QLatin1String(c.shown));
    }
}

struct BindingCase
{
    const char* name;
    QStringList xdotool;
    const char* label;
    int keyCount;
    bool pressAndHold;
};

// The key field records up to two keys, named by the gestures model; a key
// still held after 500 ms makes a press-and-hold binding; a key the model
// cannot name, or a third key, clears the binding.
TEST_F(ControlsTest, KeyBindingRecordsKeys)
{
    const QList<BindingCase> cases = {
        {"oneKey", {"key", "b"}, "B", 1, false},
        {"twoKeys", {"key", "ctrl+a"}, "Ctrl+A", 2, false},
        // Held through the window: the X server's own repeat of a key held
        // by xdotool is not what a keyboard sends.
        {"held", {}, "F", 1, true},
        {"unnamed", {"key", "space"}, "", 0, false},
        {"threeKeys", {"key", "ctrl+shift+a"}, "", 0, false},
    };
    QQuickItem* binding = load(QStringLiteral("ItemKeyBinding { text: 'UP'; button: 'X'; from: 0; to: 90; value: 20 }"));
    ASSERT_NE(binding, nullptr);
    QQuickItem* field = find("keyField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kWait));
    ASSERT_TRUE(Testing::ClickAt(view, centreOf(field)));
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasActiveFocus(); }, kWait));

    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy bound(binding, SIGNAL(keysBinded(QVariant, QString, bool)));
        if (c.xdotool.isEmpty()) {
            QTest::keyPress(&view, Qt::Key_F);
            ASSERT_TRUE(bound.wait(kWait));
            QTest::keyRelease(&view, Qt::Key_F);
        } else {
            ASSERT_TRUE(Testing::RunXdotool(c.xdotool));
            ASSERT_TRUE(bound.count() > 0 || bound.wait(kWait));
        }
        const QList<QVariant> last = bound.last();
        EXPECT_EQ(last.at(1).toString(), QLatin1String(c.label));
        EXPECT_EQ(last.at(0).toList().size(), c.keyCount);
        EXPECT_EQ(last.at(2).toBool(), c.pressAndHold);
    }
    // Recording shows the keys; at rest the field shows the bound button.
    EXPECT_TRUE(QTest::qWaitFor([field] {
        for (QQuickItem* child : field->childItems()) {
            if (child->property("text").toString() == QLatin1String("X"))
                return true;
        }
        return false;
    }, kWait));
}

} // namespace
