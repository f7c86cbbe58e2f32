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
