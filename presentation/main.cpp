#include "GlobalLogger.h"
#include "MetadataInitializer.h"
#include "Utils.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    MetadataInitializer();
    Utils::SetUpMainThread();
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3").arg(3).arg(1).arg(126));
    // The run's log opens only now, so that its summary names this version.
    GlobalLogger::Instance().message(QtInfoMsg, "%s %s started", qPrintable(QCoreApplication::applicationName()),
                                     qPrintable(QCoreApplication::applicationVersion()));
    return 0;
}
