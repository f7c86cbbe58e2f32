#include "App.h"
#include "AppExtensions.h"
#include "Footprint.h"
#include "GlobalLogger.h"
#include "Launcher.h"
#include "MetadataInitializer.h"
#include "PlatformFactories.h"
#include "StartUp.h"
#include "Utils.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include <memory>

int main(int argc, char* argv[])
{
    std::unique_ptr<Platform::Launcher> launcher = Platform::CreatePlatformLauncher();
    std::unique_ptr<Platform::AppExtensions> extensions = Platform::CreateAppExtensions();
    if (launcher->isOtherInstanceRunning()) {
        // The running instance shows its window; this one registers nothing.
        extensions->showRunningApp();
        extensions.reset();
        launcher.reset();
        return 0;
    }

    // Qt takes the attribute only before the application object exists.
    if (StartUp::HighDpiRequested(argc, argv))
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    // Registrations first: the bus queues devices and QML names the types.
    // The main thread is known before App starts any worker.
    MetadataInitializer metadata;
    Utils::SetUpMainThread();
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3").arg(3).arg(1).arg(126));
    // The run's log opens only now, so that its summary names this version.
    GlobalLogger::Instance().message(QtInfoMsg, "%s %s started", qPrintable(QCoreApplication::applicationName()),
                                     qPrintable(QCoreApplication::applicationVersion()));

    auto app = std::make_unique<App>(argc, argv);
    StartUp::QuitOnTerminationSignals(*app);
    // Before the QML's own handler, which shows and raises the window.
    QObject::connect(app.get(), &App::showAppWindow, app.get(), &StartUp::MapWithdrawnWindows);

    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->rootContext()->setContextProperty(QStringLiteral("App"), app.get());
    engine->load(QUrl(QStringLiteral("qrc:/main.qml")));

    // What a page that is gone leaves behind goes back to the system.
    auto* releaser = new Footprint::PageReleaser(*engine);
    QObject::connect(app.get(), &App::uiModelChanged, releaser, &Footprint::PageReleaser::pageChanged);

    int result = -1;
    if (engine->rootObjects().isEmpty())
        GlobalLogger::Instance().message(QtCriticalMsg, "The main window could not be loaded");
    else
        result = app->exec();

    engine.reset();
    app.reset();
    extensions.reset();
    launcher.reset();
    return result;
}
