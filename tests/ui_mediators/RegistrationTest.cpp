/*
 * Checks that the two RegisterType calls expose UIStatusMediator and UIGesturesModel to QML under
 * Tessaly.Enums 1.0, with their enum values readable and instances refused.
 */
#include "ui_mediators/UIStatusMediator.h"
#include "ui_models/UIGesturesModel.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace {

// Builds a QML snippet that imports the registered module; errors as text.
std::unique_ptr<QObject> Create(QQmlEngine& engine, const QByteArray& body, QString& errors)
{
    // Prepends the QtQml and Tessaly.Enums imports and names the source test.qml; errors are
    // gathered after create, which gives a null object when the component fails.
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\nimport Tessaly.Enums 1.0\n" + body, QUrl("test.qml"));
    std::unique_ptr<QObject> object(component.create());
    errors.clear();
    for (const QQmlError& e : component.errors())
        errors += e.toString() + '\n';
    return object;
}

} // namespace

TEST(QmlRegistration, EnumsReadableAndObjectsUncreatable)
{
    UIMediators::UIStatusMediator::RegisterType();
    UIModels::UIGesturesModel::RegisterType();
    QQmlEngine engine;
    QString errors;

    auto object = Create(engine,
                         "QtObject { property int manual: UIStatusMediator.Manual;"
                         " property int twitch: UIGesturesModel.Twitch }",
                         errors);
    ASSERT_TRUE(object) << errors.toStdString();
    // Manual reads as 1 and Twitch as 2 through the type names.
    EXPECT_EQ(object->property("manual").toInt(), 1);
    EXPECT_EQ(object->property("twitch").toInt(), 2);

    struct Case
    {
        const char* type;
        const char* message;
    } cases[] = {
        {"UIStatusMediator", "Error - class UIStatusMediator uncreatable"},
        {"UIGesturesModel", "Error - class UIGesturesModel uncreatable"},
    };
    // Each type used as an object fails to create and reports its own uncreatable message.
    for (const Case& c : cases) {
        EXPECT_FALSE(Create(engine, QByteArray(c.type) + " {}", errors));
        EXPECT_TRUE(errors.contains(c.message)) << errors.toStdString();
    }
}
