#pragma once

#include <QByteArray>
#include <QString>

namespace Utils {

// Replaces the file at `path` by `bytes`, or leaves it exactly as it was:
// the bytes go to a new file beside it, which must take every one of them,
// flush and reach the disk before it is renamed over the old one. `error`,
// when given, receives the reason of a failure.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace Utils
