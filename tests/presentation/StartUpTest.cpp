/*
 * Checks two start-up pieces. The first is StartUp::HighDpiRequested, fed argument vectors whose
 * first entry is the program path. The second is the set of QML registrations made by
 * MetadataInitializer, read back through documents compiled in a fresh engine for each test. The
 * registration suite runs the initializer once in SetUpTestSuite, before any fixture engine
 * exists, so the components built by create can resolve both imported modules.
 */
#include "MetadataInitializer.h"
#include "StartUp.h"

#include <QMetaType>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(HighDpiOption, OnlyTheExactOptionAfterTheProgramPath)
{
    // Each case pairs an argument vector with the expected answer. Only an argument identical to
    // the option counts, in any position after the first, once or repeated. Different letter case,
    // a trailing value or space, a single dash, or an empty argument do not match.
    struct Case
    {
        std::vector<const char*> arguments; // the program path first
        bool expected;
    } cases[] = {
        {{"Quarnel"}, false},
        {{"Quarnel", "--high-dpi"}, true},
        {{"Quarnel", "--verbose", "x", "--high-dpi"}, true},
        {{"Quarnel", "--high-dpi", "--high-dpi"}, true},
        {{"Quarnel", "--HIGH-DPI"}, false},
        {{"Quarnel", "--high-dpi=1"}, false},
        {{"Quarnel", "--high-dpi "}, false},
        {{"Quarnel", "-high-dpi"}, false},
        {{"Quarnel", ""}, false},
        {{"--high-dpi"}, false},          // a program file of that name
        {{"--high-dpi", "other"}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The arguments are joined as bracketed text so a failing case shows exactly which vector
        // produced it, empty or space-padded entries included; the last case prints as
        // "[--high-dpi][other]".
        for (const char* argument : c.arguments)
            shown += std::string("[") + argument + "]";
        // The count passed is the vector's full size, so argc includes the program path just as
        // main receives it.
        EXPECT_EQ(StartUp::HighDpiRequested(static_cast<int>(c.arguments.size()), c.arguments.data()), c.expected)
            << shown;
    }
}

class Registration : public ::testing::Test
{
protected:
    // Registration is process-wide, so it runs once for the suite rather than per test, and each
    // test's engine is built after it.
    static void SetUpTestSuite() { MetadataInitializer(); }

    // A document importing both modules; errors as text.
    std::unique_ptr<QObject> create(const QByteArray& body, QString& errors)
    {
        // The component uses the fixture's engine and lives only for this call; the created object
        // goes back to the caller, whose unique_ptr deletes it.
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.12\nimport Tessaly.Theme 1.0\nimport Tessaly.Enums 1.0\n" + body,
                          QUrl(QStringLiteral("test.qml")));
        std::unique_ptr<QObject> object(component.create());
        // The error text is read whether or not creation failed, so callers can stream it into
        // their assertion messages.
        errors = component.errorString();
        return object;
    }

    QQmlEngine engine;
};

TEST_F(Registration, DevicesTravelByNameAndQmlReadsTheThemeAndTheEnumerations)
{
    // The device handle type must be known to the meta-type system under its type name;
    // UnknownType means that name was never registered.
    EXPECT_NE(QMetaType::type("Devices::SharedDeviceImpl"), QMetaType::UnknownType);

    QString errors;
    // Each property reads one enumerator through its class's QML name. The expected numbers below
    // are the declared enumerator values, so reordering an enumeration breaks this test.
    auto object = create("QtObject {"
                         " property int zephyra: UIModel.Zephyra; property int hardware: UIModel.Hardware;"
                         " property int manual: UIStatusMediator.Manual;"
                         " property int uninstalling: UIZphFwMediator.DrUninstalling;"
                         " property int minutes5: UILmrMixAmpMediator.Minutes_5;"
                         " property real fontSize: Theme.fontSize }",
                         errors);
    ASSERT_TRUE(object) << errors.toStdString();
    EXPECT_EQ(object->property("zephyra").toInt(), 3);
    EXPECT_EQ(object->property("hardware").toInt(), 2);
    EXPECT_EQ(object->property("manual").toInt(), 1);
    EXPECT_EQ(object->property("uninstalling").toInt(), 1);
    EXPECT_EQ(object->property("minutes5").toInt(), 0);
    // Theme.fontSize resolves only if the theme module was registered too, and this suite
    // registers nothing but what MetadataInitializer does.
    EXPECT_EQ(object->property("fontSize").toDouble(), 12.0);
}

TEST_F(Registration, QmlCannotCreateTheRegisteredClasses)
{
    // Each QML name is paired with the reason text its class was registered with. For UIModel the
    // message names IUIModel, so the match is on the registered text, not on the QML name.
    struct Case
    {
        const char* qmlName;
        const char* message;
    } cases[] = {
        {"UIModel", "Error - class IUIModel uncreatable"},
        {"UIGesturesModel", "Error - class UIGesturesModel uncreatable"},
        {"UIZphFwMediator", "Error - class UIZphFwMediator uncreatable"},
        {"UIStatusMediator", "Error - class UIStatusMediator uncreatable"},
        {"UIFirmwareMediator", "Error - class UIFirmwareMediator uncreatable"},
        {"UILmrMixAmpMediator", "Error - class UILmrMixAmpMediator uncreatable"},
        {"UILmrFirmwareMediator", "Error - class UILmrFirmwareMediator uncreatable"},
        {"UIZphSettingsMediator", "Error - class UIZphSettingsMediator uncreatable"},
    };
    for (const Case& c : cases) {
        QString errors;
        // Instantiating an uncreatable type fails at creation and returns null. The component's
        // errors carry the registered reason, so it is matched as a substring within the longer
        // error text.
        EXPECT_FALSE(create(QByteArray(c.qmlName) + " {}", errors)) << c.qmlName;
        EXPECT_TRUE(errors.contains(QLatin1String(c.message))) << errors.toStdString();
    }
}

} // namespace
