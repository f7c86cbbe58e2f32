#pragma once

#include "GlobalLogger.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// What the process's log holds so far (its files, flushed).
inline QString LogText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log");
    if (!GlobalLogger::Instance().saveLogs(path))
        return QString();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The rest of the newest log line that holds `text`, from `text` on; empty
// when no line holds it.
inline QString LastLogLine(const QString& text)
{
    const QString log = LogText();
    const int at = log.lastIndexOf(text);
    return at < 0 ? QString() : log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at);
}
