// The yardstick of the start-up benchmark: a Qt Quick window of the main
// window's size and flags that shows nothing. What any Qt Quick window costs
// on the same display (the scene graph, the GL driver, the font database) is
// what Quarnel is measured against.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick 2.12
        import QtQuick.Window 2.12
        Window {
            visible: true
            width: 1280
            height: 720
            color: "black"
            flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinimizeButtonHint | Qt.WindowCloseButtonHint
        }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
