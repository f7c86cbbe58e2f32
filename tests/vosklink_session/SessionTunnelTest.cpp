// Tunnel to remote accessories: header insertion, pairing of tunnel
// frames, the poll for the remote's response, tunnelled pushes.

#include "SessionTestSupport.h"

#include <numeric>

using namespace SessionTest;
using VoskLink::PacketFormat;
using VoskTest::hex;

namespace {

// Registers a remote accessory reached through the connected accessory, and builds bare buffered
// packets for the header tests.
class SessionTunnel : public SessionFixture {
protected:
    // Id the remote is registered under; matchTunnelHeader and isTunnelPush are expected to report
    // this same id.
    static constexpr uint8_t kRemote = 5;

    // A remote accessory one hop behind the connected one (id 1).
    std::shared_ptr<VoskLink::InternalAccessory> addRemote(PacketFormat format = PacketFormat::Default,
                                                          int hops = 1)
    {
        auto entry = std::make_shared<VoskLink::InternalAccessory>();
        Bytes header;
        // Each hop adds one 12-byte record, so two hops give the 24-byte header that the frame
        // tests compare and strip.
        for (int h = 0; h < hops; ++h) {
            Bytes hop = hex("08 44 91 00 00 00 07 00 00 00 00 00");
            hop[5] = static_cast<uint8_t>(0x10 + h); // the address of each hop
            header.insert(header.end(), hop.begin(), hop.end());
        }
        entry->tunnelHeader = header;
        entry->numHops = hops;
        entry->packetFormat = format;
        // One byte per hop, with the same value as byte 1 of each hop record.
        entry->moduleIdChain = Bytes(static_cast<size_t>(hops), 0x44);
        VoskLink::addAccessory(kRemote, entry);
        // The connected accessory (id 1) is registered and made active, so tunnelled sends have a
        // first hop.
        VoskLink::addAccessory(1, std::make_shared<VoskLink::InternalAccessory>());
        settings->activeAccessory = 1;
        return entry;
    }

    // Returns 4 leading bytes, then a 12-byte header at 4..15 whose byte 12 holds the payload
    // length, then that many zero payload bytes; buffered(20) is 36 bytes long.
    static Bytes buffered(uint8_t payload)
    {
        Bytes p(16 + payload, 0);
        p[4] = 0x08;
        p[5] = 0x40;
        p[6] = 0x81;
        p[11] = 0x20;
        p[12] = payload;
        return p;
    }
};

TEST_F(SessionTunnel, HeaderIsInsertedWithTheLengthOfWhatFollows)
{
    auto entry = addRemote();
    VoskLink::SessionController::TaskBufferFormat task;
    task.command = directPacket(0x12);
    // A marker in the 4-byte prefix shows that the tunnel header goes in after the prefix, not in
    // front of it.
    task.command[0] = 0xAA;
    ASSERT_TRUE(VoskLink::SessionController::insertTunnelHeader(task, *entry));
    // The 16 bytes of the plain packet plus the 12-byte hop record.
    ASSERT_EQ(task.command.size(), 28u);
    EXPECT_EQ(task.command[0], 0xAA);
    EXPECT_EQ(task.command[5], 0x44);
    // Byte 8 of the inserted header carries the length of what follows it: 28 - 16 = 12 bytes of
    // inner packet.
    EXPECT_EQ(task.command[12], 12);
    const Bytes plain = directPacket(0x12);
    EXPECT_EQ(Bytes(task.command.begin() + 16, task.command.end()), Bytes(plain.begin() + 4, plain.end()));
    EXPECT_TRUE(task.tunnel);
    EXPECT_TRUE(task.preempt);
    // With one hop this is the hops-plus-three count that the poll test below also expects.
    EXPECT_EQ(task.retryCount, 4);

    task = {};
    task.command = buffered(20);
    ASSERT_TRUE(VoskLink::SessionController::insertTunnelHeader(task, *entry));
    // The 12 inner header bytes plus 20 payload bytes follow the tunnel header.
    EXPECT_EQ(task.command[12], 32);
    EXPECT_EQ((*entry->tunnelHeader)[8], 32); // the stored header follows

    task = {};
    task.command = buffered(244); // 12 + 244 does not fit the length byte
    EXPECT_FALSE(VoskLink::SessionController::insertTunnelHeader(task, *entry));

    // In Raw format the inner 12-byte header is replaced rather than kept. The size stays 16 + 128
    // = 144, the length byte counts only the payload, and the replaced header is saved in
    // originalHeader.
    entry->packetFormat = PacketFormat::Raw;
    task = {};
    task.command = buffered(128);
    const Bytes original(task.command.begin() + 4, task.command.begin() + 16);
    ASSERT_TRUE(VoskLink::SessionController::insertTunnelHeader(task, *entry));
    EXPECT_EQ(task.command[12], 128);
    EXPECT_EQ(task.command.size(), 144u);
    EXPECT_EQ(entry->originalHeader, original);
}

TEST_F(SessionTunnel, FramesPairWithTheirRemoteByTheirHops)
{
    // With two hops the stored header is 24 bytes, and the reply is compared against it hop by
    // hop.
    addRemote(PacketFormat::Default, 2);
    Bytes reply = VoskTest::zeros(4);
    auto header = *VoskLink::findAccessory(kRemote)->tunnelHeader;
    header[2] = 0x92; // response id and status are not compared
    header[3] = 2;
    header[14] = 0x92;
    // Reply layout: 4 prefix bytes, then the 24-byte header, then the inner packet.
    reply = VoskTest::cat(VoskTest::cat(reply, header), directPacket(0x12));
    EXPECT_EQ(VoskLink::SessionController::matchTunnelHeader(reply), std::make_pair(true, int(kRemote)));

    Bytes other = reply;
    other[4 + 12 + 5] ^= 1; // one address byte of the second hop
    EXPECT_FALSE(VoskLink::SessionController::matchTunnelHeader(other).first);
    // 30 bytes hold the prefix and both hops (28 bytes) but only 2 inner bytes, and a frame cut
    // this short is not paired.
    EXPECT_FALSE(VoskLink::SessionController::matchTunnelHeader(Bytes(reply.begin(), reply.begin() + 30)).first);

    // 40-byte frame behind a 24-byte header: the inner packet of 16 bytes.
    Bytes frame(4 + 24 + 12, 0);
    // Each byte equals its index, so inner[4] == 28 shows that the 4-byte prefix is kept and the
    // 24 header bytes after it are dropped.
    std::iota(frame.begin(), frame.end(), 0);
    const Bytes inner = VoskLink::SessionController::stripTunnelHeader(frame, kRemote);
    EXPECT_EQ(inner.size(), 16u);
    EXPECT_EQ(inner[4], 28);
}

TEST_F(SessionTunnel, PushesThroughTheTunnelNameTheirRemote)
{
    addRemote();
    Bytes push = hex("08 44 91 00 00 00 00 00 00 00 00 00");
    push[2] = 0x90;
    // A 12-byte hop record followed by a 12-byte pushed packet; the reported payload is everything
    // after the hop record.
    push = VoskTest::cat(push, hex("08 40 04 00 c5 00 00 00 01 00 00 00"));
    const auto r = VoskLink::SessionController::isTunnelPush(push);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.accId, kRemote);
    EXPECT_EQ(r.payload, Bytes(push.begin() + 12, push.end()));
    // A packet with no hop record in front of it is not taken as a tunnelled push.
    EXPECT_FALSE(VoskLink::SessionController::isTunnelPush(directPacket(0xC5)).found);
}

TEST_F(SessionTunnel, PollsEndAfterHopsPlusThree)
{
    addRemote();
    // Far more pending polls than the limit, so the poll loop has to end on its own count.
    accessory->setRemotePendingPolls(100);
    Outcomes out;
    session->send(directPacket(0x12), 0, false, false, out.completion(), true, false, kRemote);
    pump();
    // One hop plus three polls; after that the send fails and its task is removed.
    EXPECT_EQ(accessory->polls(), 4);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.list()[0].status, Status::Failed);
    EXPECT_EQ(out.list()[0].reply.at(7), 1);
    EXPECT_EQ(session->taskCount(), 0u);
}

} // namespace
