/*
 * Checks the vendor configuration reader and writer against containers built byte by byte: a
 * six-byte header, length-prefixed descriptors, then 0xFF fill. descriptorsOf loads a buffer into
 * the reader and walks it by the count the global descriptor reports, so a test can compare the
 * descriptors listed after an edit. The tests expect in-place edits that keep unrelated
 * descriptors, refused containers left unchanged, limits on string and output sizes, and
 * zero-filled holders sized by descriptor type and chip.
 */
#include "VendorConfig.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The first byte counts the text plus four header bytes and the third counts the text plus two,
// with 0x03 after them; "Old" with type 2 gives {7, 2, 5, 3, 'O', 'l', 'd'}.
Bytes stringDesc(uint8_t type, const std::string& text)
{
    Bytes d = {uint8_t(text.size() + 4), type, uint8_t(text.size() + 2), 0x03};
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

// A container of `size` bytes (0xFF after it) holding these descriptors.
Bytes container(uint8_t chipType, const std::vector<Bytes>& descriptors, size_t size = 4096)
{
    // The third byte holds the chip type shifted left by three with 5 in the low bits, so chip 21
    // gives 0xAD; bytes 3 and 4 are placeholders and the last byte is the descriptor count.
    Bytes c = {0x30, 0xA5, uint8_t(chipType << 3 | 0x05), 0, 0, uint8_t(descriptors.size())};
    for (const auto& d : descriptors)
        c.insert(c.end(), d.begin(), d.end());
    // The used length goes in little-endian once every descriptor is appended, so it counts the
    // header but not the fill.
    c[3] = uint8_t(c.size());
    c[4] = uint8_t(c.size() >> 8);
    c.resize(size, 0xFF);
    return c;
}

// Stops early if the reader runs out before the count, and returns nothing when no global
// descriptor is found.
std::vector<Bytes> descriptorsOf(const Bytes& buffer)
{
    CReadVendorConfig_SetConfigData(buffer.data(), buffer.size());
    const VendorConfigGlobal* global = CReadVendorConfig_GetGlobalDescriptor();
    std::vector<Bytes> out;
    for (unsigned i = 0; global && i < global->descCount; ++i) {
        const VendorDescriptor* d = CReadVendorConfig_GetNextDescriptor();
        if (!d)
            break;
        out.push_back(d->raw);
    }
    return out;
}

// Each fixture starts with its total length and then its type byte; the first test expects
// kVersion21 and kEep to stay in the header area without being listed, and type 31 to be dropped.
const Bytes kVersion21 = {6, 0x2F, 0x40, 0x40, 0x60, 0x10};
const Bytes kEep = {3, 8, 0xC2};
const Bytes kCustom = {7, 0x10, 1, 2, 3, 4, 5};
const Bytes kCache = {8, 0x27, 0, 0, 0x99, 0x99, 0xAB, 0xCD};
const Bytes kDropped = {4, 31, 9, 9};

TEST(VendorConfigTest, ReplacingAStringKeepsEveryOtherDescriptor)
{
    Bytes buffer = container(21, {kVersion21, kEep, stringDesc(1, "Tessaly"), stringDesc(2, "Old"), kDropped,
                                  kCustom, kCache, stringDesc(3, "SN-0001")});
    ASSERT_TRUE(RemoveDescType(buffer.data(), buffer.size(), 2));
    size_t offset = 0;
    ASSERT_TRUE(SetDescStringToFW(buffer.data(), buffer.size(), "Orvix Pro", 2, offset));

    Bytes cache = kCache;
    // After the edit the cache descriptor starts at 6 + 6 + 3 + 11 + 7 = 33, so its bytes 4 and 5
    // must hold 41, the offset just past its own eight bytes.
    const size_t cacheAt = 6 + kVersion21.size() + kEep.size() + stringDesc(1, "Tessaly").size() + kCustom.size();
    cache[4] = uint8_t(cacheAt + 8);
    cache[5] = uint8_t((cacheAt + 8) >> 8);
    const std::vector<Bytes> expected = {stringDesc(1, "Tessaly"), kCustom, cache, stringDesc(3, "SN-0001"),
                                         stringDesc(2, "Orvix Pro")};
    // The replaced string now comes last, after every descriptor that was already there.
    EXPECT_EQ(descriptorsOf(buffer), expected);

    const VendorConfigGlobal* global = CReadVendorConfig_GetGlobalDescriptor();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->chipType, 21u);
    EXPECT_EQ(global->lowBits, 5);
    EXPECT_EQ(global->eepValue, 0xC2);
    size_t used = 6 + kVersion21.size() + kEep.size();
    for (const auto& d : expected)
        used += d.size();
    // Here used is 15 + 11 + 7 + 8 + 11 + 13 = 65, and offset must be 65 − 13 + 4 = 56, the first
    // text byte of the new string.
    EXPECT_EQ(global->totalLength, used);
    EXPECT_EQ(offset, used - stringDesc(2, "Orvix Pro").size() + 4);
    EXPECT_EQ(Bytes(buffer.begin() + long(used), buffer.end()), Bytes(4096 - used, 0xFF));
    EXPECT_EQ(Bytes(buffer.begin() + 6, buffer.begin() + 12), kVersion21);
}

TEST(VendorConfigTest, RefusedContainersStayUntouched)
{
    const struct
    {
        const char* what;
        Bytes buffer;
    } cases[] = {
        {"no marker", [] { Bytes b = container(21, {kVersion21, stringDesc(2, "Old")}); b[1] = 0x5A; return b; }()},
        {"chip type 26", container(26, {stringDesc(2, "Old")})},
        {"chip type 10", container(10, {stringDesc(2, "Old")})},
        {"descriptor past the end", [] {
             // The last descriptor claims 40 bytes, but only three of them are counted in the used
             // length.
             Bytes b = container(21, {kVersion21, stringDesc(1, "Tessaly"), Bytes{40, 0x10, 1}});
             return b;
         }()},
        {"long form", container(21, {kVersion21, Bytes{0xFF, 0xC0 | 0x10, 0, 0}, stringDesc(1, "T")})},
        {"chip type 1 is never written", container(1, {stringDesc(2, "Old")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer = c.buffer;
        EXPECT_FALSE(RemoveDescType(buffer.data(), buffer.size(), 2));
        // Comparing with the original shows that a refusal writes nothing.
        EXPECT_EQ(buffer, c.buffer);
    }
}

TEST(VendorConfigTest, StringsAndCapacityLimits)
{
    Bytes buffer = container(21, {kVersion21, stringDesc(1, "Tessaly")}, 256);
    ASSERT_TRUE(RemoveDescType(buffer.data(), buffer.size(), 2));
    size_t offset = 0;
    // A 49-character string is refused, while 48 characters build a 52-byte descriptor: the text
    // plus four header bytes.
    EXPECT_FALSE(SetDescStringToFW(buffer.data(), buffer.size(), std::string(49, 'x'), 2, offset));
    VendorDescriptor d;
    EXPECT_TRUE(CDescString_Make(2, std::string(48, 'x'), d));
    EXPECT_EQ(d.raw.size(), 52u);

    // The container must fit with 128 bytes to spare.
    const size_t total = CWriteVendorConfig_GetTotalSize();
    Bytes out(total + 128);
    EXPECT_TRUE(CWriteVendorConfig_GetConfigData(out.data(), out.size()));
    EXPECT_FALSE(CWriteVendorConfig_GetConfigData(out.data(), out.size() - 1));

    VendorConfigGlobal info;
    info.chipType = 26;
    // Chip type 26 is refused by the writer as well as by the container edit.
    EXPECT_FALSE(CWriteVendorConfig_SetGlobalInfo(info, true));
    EXPECT_EQ(VendorConfigChipId(17), 0x4020);
    EXPECT_EQ(VendorConfigChipId(5), 0x5800);
}

TEST(VendorConfigTest, DescriptorHoldersBySizeOfTypeAndChip)
{
    // Each row gives a type, a chip and the expected holder size, with zero meaning no holder; one
    // type can differ by chip, so type 8 is 28 bytes for chip 17 and absent for 21.
    const struct
    {
        uint8_t type;
        uint32_t chip;
        size_t size;
    } cases[] = {
        {1, 0, 56},    {3, 21, 56},    {4, 9, 6},       {15, 17, 0x20010}, {0, 17, 0},     {5, 17, 0},
        {8, 17, 28},   {8, 21, 0},     {10, 17, 16},    {47, 17, 16},      {27, 17, 1024}, {33, 17, 1024},
        {34, 17, 0},   {49, 17, 56},   {52, 17, 104},   {57, 17, 72},      {58, 17, 48},   {59, 17, 0},
        {14, 21, 24},  {14, 24, 24},   {14, 17, 0},     {39, 24, 8208},    {39, 17, 0},    {68, 21, 16},
        {73, 21, 16},  {65, 24, 18},   {67, 21, 18},    {72, 21, 6},       {74, 24, 10},   {75, 21, 0},
        {39, 22, 0},
    };
    for (const auto& c : cases) {
        const Bytes holder = CreateDescriptorByType(c.type, c.chip);
        EXPECT_EQ(holder.size(), c.size) << "type " << int(c.type) << " chip " << c.chip;
        // Every holder comes back zero-filled, whatever its size.
        EXPECT_TRUE(std::all_of(holder.begin(), holder.end(), [](uint8_t b) { return b == 0; }));
    }
}

} // namespace
