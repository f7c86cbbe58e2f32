/*
 * Builds and parses OSC messages. A message is an address string, an optional type-tag string
 * starting with a comma, then arguments; every part is NUL-padded to a multiple of four bytes, and
 * numbers are big-endian. The writer keeps tags in header and argument bytes in data, joining them
 * only in getBytes. The reader needs readAddress first, which sets the positions of the next tag
 * and the next argument; each readNext call checks the tag, reads, and advances both.
 * OscFb360SubsribeMessage uses the reader to accept one subscription layout.
 */
#include "OscMessage.h"

#include "RawUtils.h"

#include <QtGlobal>
#include <cstring>
#include <utility>

namespace Utils {

namespace {

// Rounds up to a multiple of four: 13 gives 16, and 12 stays 12.
int AlignedTo4(int n)
{
    return (n + 3) & ~3;
}

// Swaps only on little-endian hosts. The swap is its own inverse, so reading uses it too.
void ToBigEndian(unsigned char* bytes)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    Raw::ReverseEndianImpl(bytes, 4);
#else
    Q_UNUSED(bytes);
#endif
}

} // namespace

// The header starts as the padded address followed by ','; each add call appends one tag letter.
// Negative reserves are treated as zero.
OscMessageWriter::OscMessageWriter(const char* address, int headerReserve, int dataReserve)
{
    header.reserve(qMax(0, headerReserve));
    data.reserve(qMax(0, dataReserve));
    AddStringAndAlign(header, address);
    header.append(',');
}

void OscMessageWriter::addInt32(int value)
{
    header.append('i');
    Add32BitNumber(data, value);
}

void OscMessageWriter::addFloat32(float value)
{
    static_assert(sizeof(float) == sizeof(int), "float32 arguments need 32-bit floats");
    int bits = 0;
    // Copied through memcpy so the float's bit pattern travels as a 32-bit integer.
    std::memcpy(&bits, &value, sizeof bits);
    header.append('f');
    Add32BitNumber(data, bits);
}

void OscMessageWriter::addString(const char* text)
{
    header.append('s');
    AddStringAndAlign(data, text);
}

// The tag string is NUL-terminated and padded only here. For address "/a" with one int argument,
// the result is "/a\0\0", then ",i\0\0", then the four argument bytes: 12 bytes in all.
QByteArray OscMessageWriter::getBytes() const
{
    QByteArray bytes;
    bytes.reserve(header.size() + 4 + data.size());
    bytes.append(header);
    bytes.append('\0');
    AlignBytes(bytes);
    bytes.append(data);
    return bytes;
}

void OscMessageWriter::AddStringAndAlign(QByteArray& bytes, const char* text)
{
    // A null text is written as an empty string, which is one NUL padded to four bytes.
    if (text)
        bytes.append(text);
    bytes.append('\0');
    AlignBytes(bytes);
}

void OscMessageWriter::Add32BitNumber(QByteArray& bytes, int value)
{
    unsigned char raw[4];
    std::memcpy(raw, &value, sizeof raw);
    ToBigEndian(raw);
    bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
}

void OscMessageWriter::AlignBytes(QByteArray& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.append('\0');
}

OscMessageReader::OscMessageReader(QByteArray bytes)
    : message(std::move(bytes))
{
}

bool OscMessageReader::readAddress(QByteArray& address)
{
    // Clears the state left by any earlier read, so after a failed parse no argument can be read.
    tagPos = -1;
    dataPos = -1;
    done = false;
    const int size = message.size();
    // The message must be non-empty, a multiple of four bytes long, and start with '/'.
    if (size == 0 || size % 4 != 0 || message.at(0) != '/')
        return false;
    const int addressNul = message.indexOf('\0', 1);
    if (addressNul < 0)
        return false;
    const int addressEnd = AlignedTo4(addressNul + 1);
    if (!isPaddedWithNul(addressNul + 1, addressEnd))
        return false;
    // If the address fills the whole message, there are no arguments; the returned address is then
    // the whole message, padding included.
    if (addressEnd == size) {
        done = true;
        address = message;
        return true;
    }
    if (message.at(addressEnd) == ',') {
        const int tagsNul = message.indexOf('\0', addressEnd + 1);
        if (tagsNul < 0)
            return false;
        const int tagsEnd = AlignedTo4(tagsNul + 1);
        if (!isPaddedWithNul(tagsNul + 1, tagsEnd))
            return false;
        tagPos = addressEnd + 1;
        dataPos = tagsEnd;
    } else {
        // Without a tag string the arguments are untyped: tagPos stays -1, and any read that fits
        // in the remaining bytes succeeds.
        dataPos = addressEnd;
    }
    // Returns the address with its terminating NUL but without the padding.
    address = message.left(addressNul + 1);
    return true;
}

bool OscMessageReader::readNextInt32(int& value)
{
    if (!checkNextArgument('i', 4))
        return false;
    Read32BitNumber(message.constData() + dataPos, value);
    moveCurPos(dataPos + 4);
    return true;
}

bool OscMessageReader::readNextFloat32(float& value)
{
    if (!checkNextArgument('f', 4))
        return false;
    int bits = 0;
    Read32BitNumber(message.constData() + dataPos, bits);
    std::memcpy(&value, &bits, sizeof value);
    moveCurPos(dataPos + 4);
    return true;
}

bool OscMessageReader::readNextString(QByteArray& value)
{
    if (!checkNextArgument('s', 1))
        return false;
    // The returned value keeps its NUL: "hi\0\0" yields "hi\0" and advances the position by four
    // bytes.
    const int nul = message.indexOf('\0', dataPos);
    if (nul < 0)
        return false;
    const int end = AlignedTo4(nul + 1);
    if (!isPaddedWithNul(nul + 1, end))
        return false;
    value = message.mid(dataPos, nul + 1 - dataPos);
    moveCurPos(end);
    return true;
}

bool OscMessageReader::compatibleNextType(char tag) const
{
    // At the end of the tag string no further argument is expected.
    if (tagPos != -1 && tagAt(tagPos) == '\0')
        return false;
    return checkNextArgument(tag, 1);
}

bool OscMessageReader::isRead()
{
    if (done)
        return true;
    // The message counts as read only when every data byte has been consumed and, if there are
    // tags, every tag has been used.
    if (dataPos < 0 || dataPos != message.size())
        return false;
    return tagPos == -1 || tagAt(tagPos) == '\0';
}

int OscMessageReader::Read32BitNumber(const char* bytes, int& value)
{
    unsigned char raw[4];
    std::memcpy(raw, bytes, sizeof raw);
    ToBigEndian(raw);
    std::memcpy(&value, raw, sizeof value);
    return sizeof raw;
}

void OscMessageReader::moveCurPos(int pos)
{
    dataPos = pos;
    // Steps to the next tag each time the data position moves, keeping the two positions in step.
    if (tagPos != -1 && tagPos < message.size())
        ++tagPos;
}

bool OscMessageReader::checkNextArgument(char tag, int minBytes) const
{
    if (dataPos < 0 || dataPos >= message.size() || message.size() - dataPos < minBytes)
        return false;
    return tagPos == -1 || tagAt(tagPos) == tag;
}

bool OscMessageReader::isPaddedWithNul(int from, int to) const
{
    if (from < 0 || to > message.size())
        return false;
    for (int i = from; i < to; ++i) {
        if (message.at(i) != '\0')
            return false;
    }
    return true;
}

char OscMessageReader::tagAt(int pos) const
{
    return pos >= 0 && pos < message.size() ? message.at(pos) : '\0';
}

OscFb360SubsribeMessage::OscFb360SubsribeMessage(QByteArray bytes)
{
    // Compared with its NUL because readAddress returns the address that way. The calls
    // short-circuit in order, so each read starts where the previous one ended. The message is
    // valid only with exactly two ints after the address.
    static const QByteArray subscribeAddress("/ru360ri/orientation/subscribe", 31); // with its NUL
    OscMessageReader reader(std::move(bytes));
    QByteArray address;
    valid = reader.readAddress(address) && address == subscribeAddress && reader.readNextInt32(requestedDuration)
        && reader.readNextInt32(requestedPort) && reader.isRead();
}

} // namespace Utils
