/*
 * Small process-wide helpers: a per-thread main-thread flag, one shared empty string, and texts
 * for logs.
 */
#include "Utils.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace Utils {

namespace {
// thread_local: only the thread that called SetUpMainThread sees true, and every other thread
// starts out false.
thread_local bool t_isMainThread = false;
}

void SetUpMainThread()
{
    t_isMainThread = true;
}

bool IsMainThread()
{
    return t_isMainThread;
}

const QString& GetDummyQString()
{
    // Built once on first use, so the returned reference stays valid for callers.
    static const QString empty;
    return empty;
}

const char* GetStrSuccessFail(bool success)
{
    return success ? "success" : "fail";
}

bool IsAsciiOnly(const QString& text)
{
    // The lengths match only when every UTF-16 unit takes one UTF-8 byte, so "é" (one unit, two
    // bytes) fails.
    return text.toUtf8().size() == text.size();
}

QString GetApplicationInfo()
{
    QString info;
    info.reserve(200);
    info += QStringLiteral("OS: ") + QSysInfo::prettyProductName() + QStringLiteral("; ") + QSysInfo::kernelType() +
            QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char('\n');
    info += QStringLiteral("Qt versions: compiled = ") + QStringLiteral(QT_VERSION_STR) + QStringLiteral("; linked = ") +
            QString::fromLatin1(qVersion()) + QLatin1Char('\n');
    info += QCoreApplication::applicationName() + QStringLiteral(" version: ") +
            QCoreApplication::applicationVersion() + QLatin1Char('\n');
    return info;
}

} // namespace Utils
