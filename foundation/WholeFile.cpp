#include "WholeFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Utils {

namespace {

bool Fail(QSaveFile& file, QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    file.cancelWriting();
    return false;
}

} // namespace

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // Unbuffered: a write the disk refuses shows here. Through the buffer the
    // last bytes would only be written inside commit(), which renames the
    // short file over the old one even when that write fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Fail(file, error, file.errorString());
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        const QString reason = QStringLiteral("%1 of %2 bytes written").arg(written).arg(bytes.size());
        return Fail(file, error, reason + QStringLiteral(": ") + file.errorString());
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return Fail(file, error, file.errorString());
    // commit() syncs too but does not look at the result.
    if (::fsync(file.handle()) != 0)
        return Fail(file, error, QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace Utils
