/*
 * Tests build OSC datagrams with OscMessageWriter or by hand, check the exact bytes, then read
 * them back with OscMessageReader and the subscription parser. Each address, tag string and string
 * argument ends in a NUL and is padded with NULs to a multiple of four bytes. The tests check that
 * the writer adds this padding and that the reader refuses data that lacks terminators, has
 * non-zero padding or runs past the buffer. Tables of malformed datagrams go to the parser, which
 * must accept only its own address with exactly two int arguments, tagged or not, and are also
 * walked with the reader to exercise its bounds checks.
 */
#include "OscMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Utils::OscFb360SubsribeMessage;
using Utils::OscMessageReader;
using Utils::OscMessageWriter;

namespace {

// Bytes from text that may hold NULs ("\0" inside string literals is cut
// short by strlen, so the length is taken from the literal).
template <size_t N>
QByteArray B(const char (&text)[N])
{
    // N - 1 drops the literal's own terminating NUL but keeps any written inside it; B("abc\0")
    // gives 4 bytes.
    return QByteArray(text, int(N - 1));
}

QByteArray Int32(int value)
{
    QByteArray bytes;
    // Uses the writer's own helper, so expected bytes follow the byte order the writer produces.
    OscMessageWriter::Add32BitNumber(bytes, value);
    return bytes;
}

// The address text is 30 characters, so two NULs end it and pad it to 32.
const QByteArray SubscribeAddress = B("/ru360ri/orientation/subscribe\0\0"); // 32 bytes, padded

QByteArray Subscription(int durationMs, int port)
{
    // Address (32) + ",ii" with its NUL (4) + two numbers (8) = 44 bytes, the only shape the
    // parser accepts.
    return SubscribeAddress + B(",ii\0") + Int32(durationMs) + Int32(port);
}

// Reads every argument the reader offers, whatever its tag, to drive every
// bounds check of the reader.
void ReadEverything(OscMessageReader& reader)
{
    // The cap stops the loop even if a reader keeps reporting success without advancing.
    for (int guard = 0; guard < 64; ++guard) {
        int i = 0;
        float f = 0;
        QByteArray s;
        // Each type is tried in turn, and the loop ends once none of them can be read.
        if (!reader.readNextInt32(i) && !reader.readNextFloat32(f) && !reader.readNextString(s))
            return;
    }
}

} // namespace

TEST(OscMessageWriter, QuaternionMessageLayout)
{
    OscMessageWriter writer("/ru360ri/orientation/quaternion", 37, 16);
    writer.addFloat32(1.0f);
    writer.addFloat32(-2.0f);
    writer.addFloat32(0.5f);
    writer.addFloat32(0.25f);
    // A 31-character address plus its NUL fills 32 bytes; ",ffff" takes 5 and is padded to 8; four
    // floats add 16, so 56 in all.
    const QByteArray expected = B("/ru360ri/orientation/quaternion\0") // 31 characters and the NUL
        + B(",ffff\0\0\0") + B("\x3F\x80\x00\x00") + B("\xC0\x00\x00\x00") + B("\x3F\x00\x00\x00")
        + B("\x3E\x80\x00\x00");
    const QByteArray bytes = writer.getBytes();
    EXPECT_EQ(bytes.size(), 56);
    EXPECT_EQ(bytes, expected);
}

TEST(OscMessageWriter, SubscriptionLayoutParsesBack)
{
    OscMessageWriter writer("/ru360ri/orientation/subscribe", 40, 8);
    writer.addInt32(5000);
    writer.addInt32(-2);
    const QByteArray bytes = writer.getBytes();
    EXPECT_EQ(bytes.size(), 44);
    EXPECT_EQ(bytes, SubscribeAddress + B(",ii\0") + B("\x00\x00\x13\x88") + B("\xFF\xFF\xFF\xFE"));

    // The parser hands back both numbers unchanged, a negative port included.
    const OscFb360SubsribeMessage message(bytes);
    EXPECT_TRUE(message.valid);
    EXPECT_EQ(message.requestedDuration, 5000);
    EXPECT_EQ(message.requestedPort, -2);
}

TEST(OscMessageWriter, NoArgumentsAndPadding)
{
    // "/a" is padded to 4 and the empty tag string "," to 4. "/abc" already has 4 characters, so
    // its NUL forces a second block of four.
    EXPECT_EQ(OscMessageWriter("/a", 0, 0).getBytes(), B("/a\0\0,\0\0\0"));
    EXPECT_EQ(OscMessageWriter("/abc", 0, 0).getBytes(), B("/abc\0\0\0\0,\0\0\0"));

    struct Case
    {
        const char* text;
        QByteArray data;
    };
    // A terminator is always needed, so a 4-character string takes 8 bytes and an empty one takes
    // 4 NULs.
    const std::vector<Case> table = {
        {"", B("\0\0\0\0")},
        {"abc", B("abc\0")},
        {"abcd", B("abcd\0\0\0\0")},
        {"abcdefg", B("abcdefg\0")},
    };
    for (const Case& c : table) {
        OscMessageWriter writer("/s", 8, 8);
        writer.addString(c.text);
        EXPECT_EQ(writer.getBytes(), B("/s\0\0,s\0\0") + c.data) << c.text;
    }
}

TEST(OscMessageReader, ReadsBackMixedArguments)
{
    OscMessageWriter writer("/mixed", 16, 16);
    writer.addInt32(-7);
    writer.addString("abcd");
    writer.addFloat32(3.5f);
    OscMessageReader reader(writer.getBytes());

    QByteArray address;
    ASSERT_TRUE(reader.readAddress(address));
    // The address comes back with its terminating NUL, without the padding after it.
    EXPECT_EQ(address, B("/mixed\0"));
    // compatibleNextType looks at the next tag without consuming anything.
    EXPECT_TRUE(reader.compatibleNextType('i'));
    EXPECT_FALSE(reader.compatibleNextType('f'));
    float f = 0;
    EXPECT_FALSE(reader.readNextFloat32(f)); // wrong tag, nothing consumed
    int i = 0;
    ASSERT_TRUE(reader.readNextInt32(i));
    EXPECT_EQ(i, -7);
    QByteArray s;
    ASSERT_TRUE(reader.readNextString(s));
    // Strings, like the address, come back with their terminating NUL.
    EXPECT_EQ(s, B("abcd\0"));
    EXPECT_FALSE(reader.isRead());
    ASSERT_TRUE(reader.readNextFloat32(f));
    EXPECT_EQ(f, 3.5f);
    // isRead turns true only once the last argument has been consumed.
    EXPECT_TRUE(reader.isRead());
    EXPECT_FALSE(reader.compatibleNextType('i'));
    EXPECT_FALSE(reader.readNextInt32(i));
}

TEST(OscMessageReader, AddressOnlyAndUntaggedMessages)
{
    const QByteArray addressOnly = B("/ping\0\0\0");
    OscMessageReader bare(addressOnly);
    QByteArray address;
    ASSERT_TRUE(bare.readAddress(address));
    EXPECT_EQ(address, addressOnly);
    // With nothing after the address, the message already counts as fully read.
    EXPECT_TRUE(bare.isRead());
    int i = 0;
    EXPECT_FALSE(bare.readNextInt32(i));

    // Without a type-tag string any four bytes read as a number.
    OscMessageReader untagged(B("/n\0\0") + Int32(17) + B("abcd"));
    ASSERT_TRUE(untagged.readAddress(address));
    EXPECT_EQ(address, B("/n\0"));
    // With no tags, the reader treats any type as compatible.
    EXPECT_TRUE(untagged.compatibleNextType('s'));
    ASSERT_TRUE(untagged.readNextInt32(i));
    EXPECT_EQ(i, 17);
    EXPECT_FALSE(untagged.isRead());
    float f = 0;
    // The four bytes of text read as a float, since nothing says otherwise.
    ASSERT_TRUE(untagged.readNextFloat32(f));
    EXPECT_TRUE(untagged.isRead());
    EXPECT_FALSE(untagged.readNextInt32(i));

    // An untagged subscription is accepted, as older senders omit the tags.
    const OscFb360SubsribeMessage subscription(SubscribeAddress + Int32(100) + Int32(7000));
    EXPECT_TRUE(subscription.valid);
    EXPECT_EQ(subscription.requestedPort, 7000);
}

TEST(OscMessageReader, RefusesHostileDatagrams)
{
    const QByteArray valid = Subscription(5000, 9000);
    ASSERT_TRUE(OscFb360SubsribeMessage(valid).valid);

    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> table = {
        {"empty", QByteArray()},
        {"size not a multiple of 4", valid.left(43)},
        {"one byte more", valid + B("\0")},
        {"extra trailing bytes", valid + B("\0\0\0\0")},
        {"extra argument", SubscribeAddress + B(",iii\0\0\0\0") + Int32(1) + Int32(2) + Int32(3)},
        {"truncated arguments", SubscribeAddress + B(",ii\0") + Int32(1)},
        {"no arguments", SubscribeAddress + B(",\0\0\0")},
        {"float instead of int", SubscribeAddress + B(",if\0") + Int32(1) + Int32(2)},
        {"strings instead of ints", SubscribeAddress + B(",ss\0") + B("ab\0\0cd\0\0")},
        {"different address", B("/ru360ri/orientation/subscribX\0\0,ii\0") + Int32(1) + Int32(2)},
        {"address prefix", B("/ru360ri/orientation/sub\0\0\0\0,ii\0") + Int32(1) + Int32(2)},
        {"quaternion address", B("/ru360ri/orientation/quaternion\0,ii\0") + Int32(1) + Int32(2)},
        {"no leading slash", B("xru360ri/orientation/subscribe\0\0,ii\0") + Int32(1) + Int32(2)},
        {"non-zero address padding", B("/ru360ri/orientation/subscribe\0x,ii\0") + Int32(1) + Int32(2)},
        {"non-zero tag padding", SubscribeAddress + B(",i\0x") + Int32(1) + Int32(2)},
        {"address without NUL", QByteArray(44, 'a').replace(0, 1, "/")},
        {"tags without NUL", SubscribeAddress + B(",iiiiiiiiiii")},
        {"tags claim arguments without data", SubscribeAddress + B(",iiiiiii\0\0\0\0")},
        {"only a slash, padded", B("/\0\0\0")},
    };
    for (const Case& c : table) {
        const OscFb360SubsribeMessage message(c.bytes);
        // Every entry must be refused by the parser; the reader run that follows only exercises
        // its bounds checks, and its results are not checked.
        EXPECT_FALSE(message.valid) << c.name;
        OscMessageReader reader(c.bytes);
        QByteArray address;
        if (reader.readAddress(address))
            ReadEverything(reader);
    }
}

TEST(OscMessageReader, StringArgumentsMustBeTerminatedAndPadded)
{
    // Address "/t" padded to 4, then the tag string ",s" padded to 4; each case supplies only the
    // string data.
    const QByteArray head = B("/t\0\0,s\0\0");
    struct Case
    {
        const char* name;
        QByteArray data;
        bool ok;
    };
    const std::vector<Case> table = {
        {"padded", B("abc\0"), true},
        {"missing NUL", B("abcd"), false},
        {"non-zero padding", B("ab\0x"), false},
        {"no data", QByteArray(), false},
    };
    for (const Case& c : table) {
        OscMessageReader reader(head + c.data);
        QByteArray address;
        QByteArray value;
        ASSERT_TRUE(reader.readAddress(address)) << c.name;
        EXPECT_EQ(reader.readNextString(value), c.ok) << c.name;
        // A failed read consumes nothing, so the message is never fully read.
        EXPECT_EQ(reader.isRead(), c.ok) << c.name;
    }
}

TEST(OscMessageReader, EveryTruncationOrCorruptedHeaderByteIsRefused)
{
    const QByteArray valid = Subscription(5000, 9000);
    // Every shorter prefix of the valid 44 bytes, from empty to 43, must be refused.
    for (int size = 0; size < valid.size(); ++size)
        EXPECT_FALSE(OscFb360SubsribeMessage(valid.left(size)).valid) << "size " << size;

    // Address, padding and type tags occupy the first 36 bytes; the numbers
    // after them may take any value.
    for (int pos = 0; pos < 36; ++pos) {
        for (char replacement : {'\0', '\x01', 'i', '\xFF'}) {
            // Skipped when the byte already has this value, since the message would then still be
            // valid.
            if (valid.at(pos) == replacement)
                continue;
            QByteArray bytes = valid;
            bytes[pos] = replacement;
            EXPECT_FALSE(OscFb360SubsribeMessage(bytes).valid) << "byte " << pos << " = " << int(replacement);
            OscMessageReader reader(bytes);
            QByteArray address;
            if (reader.readAddress(address))
                ReadEverything(reader);
        }
    }
}

TEST(OscMessageReader, MovedPositionsStayInBounds)
{
    // A valid 44-byte subscription whose address has already been read.
    OscMessageReader reader(Subscription(1, 2));
    QByteArray address;
    ASSERT_TRUE(reader.readAddress(address));
    int value = 0;
    // Each value is passed to moveCurPos; none of them may leave anything readable.
    for (int pos : {-5, 43, 44, 1000}) {
        reader.moveCurPos(pos);
        EXPECT_FALSE(reader.readNextInt32(value)) << pos;
        QByteArray s;
        EXPECT_FALSE(reader.readNextString(s)) << pos;
        EXPECT_FALSE(reader.compatibleNextType('i')) << pos;
    }
    for (int step = 0; step < 100; ++step)
        reader.moveCurPos(0); // walks the tag position past the end
    EXPECT_FALSE(reader.readNextInt32(value));
    // Once the position has been walked past the end, the message does not count as read.
    EXPECT_FALSE(reader.isRead());
}
