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
    return 0;
}
