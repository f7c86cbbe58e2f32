#pragma once

#include <QByteArray>

namespace Utils {

// Builds one Open Sound Control 1.0 message (numbers big-endian, every
// element padded with NULs to a multiple of 4 bytes).
class OscMessageWriter
{
public:
    // The two numbers only reserve buffer space for the header and the data.
    OscMessageWriter(const char* address, int headerReserve, int dataReserve);

    void addInt32(int value);
    void addFloat32(float value);
    void addString(const char* text);

    // Address, type-tag string and arguments.
    QByteArray getBytes() const;

    static void AddStringAndAlign(QByteArray& bytes, const char* text);
    static void Add32BitNumber(QByteArray& bytes, int value);
    static void AlignBytes(QByteArray& bytes);

private:
    QByteArray header; // padded address, "," and the tags so far
    QByteArray data;
};

// Parses one Open Sound Control message. Every read checks its bounds, so
// any datagram can be fed to it.
class OscMessageReader
{
public:
    explicit OscMessageReader(QByteArray bytes);

    // Checks the address and the type-tag string and moves to the first
    // argument; address receives the address with its terminating NUL.
    bool readAddress(QByteArray& address);
    bool readNextInt32(int& value);
    bool readNextFloat32(float& value);
    // The result includes the terminating NUL.
    bool readNextString(QByteArray& value);
    // An argument remains and has this tag (any tag without a type-tag string).
    bool compatibleNextType(char tag) const;
    // Every argument has been read.
    bool isRead();

    // Stores the four big-endian bytes at bytes in value; returns the number
    // of bytes consumed.
    static int Read32BitNumber(const char* bytes, int& value);

    // Sets the data position and steps to the next type tag.
    void moveCurPos(int pos);

private:
    bool checkNextArgument(char tag, int minBytes) const;
    bool isPaddedWithNul(int from, int to) const;
    char tagAt(int pos) const;

    QByteArray message;
    int tagPos = -1;  // next type tag; -1 without a type-tag string
    int dataPos = -1; // next argument byte; -1 before a successful readAddress
    bool done = false; // nothing followed the address
};

// A subscription request "/ru360ri/orientation/subscribe" with two int32
// arguments and nothing else.
class OscFb360SubsribeMessage
{
public:
    explicit OscFb360SubsribeMessage(QByteArray bytes);

    int requestedDuration = 0; // milliseconds
    int requestedPort = 0;
    bool valid = false;
};

} // namespace Utils
