#pragma once

#include "GlobalLogger.h"

#include <QString>

namespace UIMediators {

// The page only says that the update did not start; the log says which check
// refused it.
inline void LogUpdateRefused(const char* headset, const QString& reason)
{
    GlobalLogger::Instance().message(QtWarningMsg, "%s firmware update not started: %s", headset,
                                     reason.toUtf8().constData());
}

} // namespace UIMediators
