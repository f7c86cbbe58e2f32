/*
 * Verifies the Theme singleton as QML sees it: every colour and size in kValues is bound into one
 * generated document and compared back. The tests also check that writes from script are rejected
 * and that each engine gets its own instance, which that engine owns. Theme::RegisterType runs
 * once for the suite, and each test then compiles documents through createQml, which adds the
 * module imports and wraps the body in a QtObject. A Theme property missing from kValues is not
 * checked by QmlReadsEveryValue.
 */
#include "Theme.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

namespace {

// One expected value per Theme property. The QVariant's type picks the comparison: a QColor is
// compared exactly by ARGB, and anything else is compared as a double.
struct ThemeValue
{
    const char* property;
    QVariant expected;
};

// What the QML documents read: every colour as written in the look's
// reference (with the leading alpha byte where there is one), every size.
const ThemeValue kValues[] = {
    {"fontColorEnabled", QColor(0xFF, 0xFF, 0xFF)},
    {"fontColorDisabled", QColor(0x7F, 0x7F, 0x7F)},
    {"fontColorButton", QColor(0x00, 0xA5, 0xE7)},
    {"fontColorHighlighted", QColor(0xFF, 0xAA, 0x01)},
    {"fontColorInactive", QColor(0xAA, 0xAC, 0xB5)},
    {"fontColorButtonHighlighted", QColor(0xFF, 0xAA, 0x01)},
    {"fontColorButtonDialog", QColor(0x2C, 0x34, 0x37)},
    {"fontSize", 12.0},
    {"fontSmallSize", 10.0},
    {"fontSpacing", 1.0},
    {"fontTitleSize", 15.0},
    {"fontTitleSpacing", 2.0},
    {"borderColorEnabled", QColor(0x00, 0xA5, 0xE7)},
    {"borderColorDisabled", QColor(0x7F, 0x7F, 0x7F)},
    {"borderColorHighlighted", QColor(0xFF, 0xAA, 0x01)},
    {"backgroundColorEnabled", QColor(0x00, 0xA5, 0xE7)},
    {"backgroundColorDisabled", QColor(0x7F, 0x7F, 0x7F)},
    {"backgroundColorHighlighted", QColor(0xFF, 0xAA, 0x01)},
    {"backgroundColorTranslucent", QColor(0x00, 0xA5, 0xE7, 63)},
    {"backgroundColorTranslucentFocused", QColor(0xFF, 0xAA, 0x01, 63)},
    {"backgroundColorEmpty", QColor(0x00, 0x00, 0x00)},
    {"backgroundColorDialog", QColor(0x1B, 0x1C, 0x1D)},
    {"headEnabledAmbient", QColor(0x00, 0x18, 0x22)},
    {"headEnabledDiffuse", QColor(0x39, 0xB5, 0xE8)},
    {"headEnabledSpecular", QColor(0x00, 0xE1, 0xFF)},
    {"headDisabledAmbient", QColor(0x3F, 0x3F, 0x3F)},
    {"headDisabledDiffuse", QColor(0x3F, 0x3F, 0x3F)},
    {"headDisabledSpecular", QColor(0x00, 0x00, 0x00)},
    {"lumoraColorEnabled", QColor(0xFF, 0xFF, 0xFF)},
    {"lumoraColorDisabled", QColor(0x7F, 0x7F, 0x7F)},
    {"lumoraButtonColorLight", QColor(0xFF, 0xFF, 0xFF)},
    {"lumoraButtonColorDark", QColor(0x36, 0x36, 0x36)},
    {"lumoraFontSize", 20.0},
    {"lumoraFontSmallSize", 16.0},
    {"lumoraFontLargeSize", 24.0},
    {"lumoraFontButtonSize", 18.0},
};

// A QML document that imports the theme the way the pages do.
std::unique_ptr<QObject> createQml(QQmlEngine& engine, const QByteArray& body)
{
    // The result is checked with EXPECT rather than ASSERT, because a fatal assertion cannot be
    // used in a function that returns a value; callers follow up with ASSERT_TRUE on the result.
    QQmlComponent component(&engine);
    // The body lands between the QtObject braces, so it must be a list of object members such as
    // property declarations.
    component.setData("import QtQml 2.12\nimport Tessaly.Theme 1.0\nQtObject {\n" + body + "\n}", QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

class ThemeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { Theme::RegisterType(); }

    QQmlEngine engine;
};

TEST_F(ThemeTest, QmlReadsEveryValue)
{
    QByteArray body;
    // One line per entry, for example "property var fontSize: Theme.fontSize", so every value is
    // read through the singleton in a single document.
    for (const ThemeValue& value : kValues)
        body += QByteArray("property var ") + value.property + ": Theme." + value.property + "\n";
    const auto object = createQml(engine, body);
    ASSERT_TRUE(object);

    for (const ThemeValue& value : kValues) {
        SCOPED_TRACE(value.property);
        const QVariant read = object->property(value.property);
        // Colours are compared as rgba() integers so that alpha counts. The translucent entries
        // carry alpha 63, and a colour that lost its alpha would fail here. The failure message
        // prints the colour that was read as #AARRGGBB.
        if (value.expected.type() == QVariant::Color) {
            const QColor color = read.value<QColor>();
            const QColor expected = value.expected.value<QColor>();
            EXPECT_EQ(color.rgba(), expected.rgba()) << color.name(QColor::HexArgb).toStdString();
        } else {
            // Sizes are compared within a few ULPs, so the value 12 matches 12.0 however QML hands
            // it back.
            EXPECT_DOUBLE_EQ(read.toDouble(), value.expected.toDouble());
        }
    }
}

TEST_F(ThemeTest, QmlCannotAssign)
{
    // The writes run in Component.onCompleted inside try blocks. A rejected assignment throws, and
    // its error text is stored so the test can see it. The bindings at the end confirm the values
    // kept their defaults.
    const auto object = createQml(engine, R"(
        property string colorError
        property string sizeError
        Component.onCompleted: {
            try { Theme.backgroundColorEnabled = "#123456" } catch (e) { colorError = e.toString() }
            try { Theme.fontSize = 99 } catch (e) { sizeError = e.toString() }
        }
        property var color: Theme.backgroundColorEnabled
        property var size: Theme.fontSize)");
    ASSERT_TRUE(object);

    // A non-empty message means each write threw instead of being ignored without an error.
    EXPECT_FALSE(object->property("colorError").toString().isEmpty());
    EXPECT_FALSE(object->property("sizeError").toString().isEmpty());
    EXPECT_EQ(object->property("color").value<QColor>(), QColor(0x00, 0xA5, 0xE7));
    EXPECT_DOUBLE_EQ(object->property("size").toDouble(), 12.0);
}

TEST_F(ThemeTest, OneSingletonPerEngineOwnedByIt)
{
    // Two documents in the same engine must see one and the same Theme object.
    const auto first = createQml(engine, "property var theme: Theme");
    const auto second = createQml(engine, "property var theme: Theme");
    ASSERT_TRUE(first && second);
    QObject* theme = first->property("theme").value<QObject*>();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme, second->property("theme").value<QObject*>());
    // The engine is the singleton's parent, so it deletes the singleton; the test itself never
    // frees it.
    EXPECT_EQ(theme->parent(), &engine);

    // A second engine builds its own instance instead of sharing the first engine's.
    QQmlEngine other;
    const auto third = createQml(other, "property var theme: Theme");
    ASSERT_TRUE(third);
    EXPECT_NE(third->property("theme").value<QObject*>(), theme);
}

} // namespace
