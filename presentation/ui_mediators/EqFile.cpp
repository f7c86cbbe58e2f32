/*
 * Stores equalizer gains as raw files of one byte per band. Save packs each gain into its low byte
 * and hands the buffer to the whole-file writer. Load checks the file's size against the band
 * count before it decodes the bytes back into signed gains.
 */
#include "EqFile.h"

#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>

namespace UIMediators {
namespace EqFile {

bool Save(const QUrl& file_url, const std::vector<int>& gains)
{
    const QString path = file_url.toLocalFile();
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    bytes.reserve(static_cast<int>(gains.size()));
    for (int gain : gains)
        bytes.append(static_cast<char>(static_cast<unsigned char>(gain & 0xFF)));
    return Utils::WriteWholeFile(path, bytes);
}

bool Load(const QUrl& file_url, size_t bandCount, std::vector<int>& gains)
{
    const QString path = file_url.toLocalFile();
    // Only a regular file: opening a pipe or device would wait or read forever.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() < 0 || static_cast<quint64>(file.size()) != bandCount)
        return false;
    const QByteArray bytes = file.read(static_cast<qint64>(bandCount));
    if (static_cast<size_t>(bytes.size()) != bandCount)
        return false;
    // Cleared only after every check has passed, so a refused file leaves the caller's gains
    // untouched.
    gains.clear();
    gains.reserve(bandCount);
    for (char byte : bytes)
        gains.push_back(static_cast<signed char>(byte));
    return true;
}

} // namespace EqFile
} // namespace UIMediators
