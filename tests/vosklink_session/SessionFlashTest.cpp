// Flash image transfer: erase, write with CRC verification, read back, and
// the commit packets.

#include "SessionTestSupport.h"


using namespace SessionTest;
using VoskLink::FrmWrkStatusEvent;

namespace {

// Uses SessionFixture's transport, so the in-memory VoskFlashModel answers every request and
// pump() delivers the replies.
class SessionFlash : public SessionFixture {
protected:
    void write(const Bytes& image, uint32_t address)
    {
        startWrite(*session, image, address, erased.completion(), written.completion());
        pump();
    }

    Bytes flashAt(uint32_t address, size_t n) const { return SessionTest::flashAt(*accessory, address, n); }

    Outcomes erased, written;
};

TEST_F(SessionFlash, SmallSectionsEraseInSectorsOrBlocks)
{
    struct Case {
        uint32_t offset; // in 4 KB sectors from A
        size_t size;
        std::vector<uint32_t> args; // relative to A >> 12
    };
    // a is the base sector index, 0x100, and the expected erase arguments are written relative to
    // it.
    const uint32_t a = kFlashBase >> 12;
    // In case one, 131072 bytes are two 64 KB blocks, so the arguments are two flagged values 16
    // sectors apart. Case three starts 8 sectors in: eight sector erases reach the boundary at a +
    // 16, and the remaining 0x10000 bytes need one block.
    const Case cases[] = {
        {0, 131072, {a | 0x8000, (a + 16) | 0x8000}},
        // Less than a block: sectors only, nothing beyond the section.
        {0, 12288, {a, a + 1, a + 2}},
        // Sectors up to the next block boundary, then blocks.
        {8, 0x18000, {a + 8, a + 9, a + 10, a + 11, a + 12, a + 13, a + 14, a + 15, (a + 16) | 0x8000}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        // Each case gets a fresh model so eraseArguments holds only that case's erases. transmit
        // reads the accessory field on every call, so the swap takes effect at once.
        accessory = std::make_shared<HidSim::VoskFlashModel>(kFlashBase, kFlashSize);
        // Only erased is cleared, because written is never checked in this test.
        erased.clear();
        write(randomImage(k.size, 3), kFlashBase + (k.offset << 12));
        EXPECT_EQ(accessory->eraseArguments(), k.args);
        EXPECT_TRUE(accessory->violations().empty());
    }
}

TEST_F(SessionFlash, FailedEraseDropsTheWriteAndReportsFailure)
{
    // A section that runs past the end of the flash: the accessory refuses
    // the erase of the block outside.
    write(randomImage(8192, 5), kFlashBase + kFlashSize - 4096);
    // The erase completion reports Failed. The write completion never runs and no write reaches
    // the model.
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased.list()[0].status, Status::Failed);
    EXPECT_TRUE(accessory->writeAddresses().empty());
    EXPECT_EQ(written.size(), 0u);
    EXPECT_EQ(session->taskCount(), 0u);
}

TEST_F(SessionFlash, ReadBackReturnsTheBytesOfTheReplies)
{
    const uint32_t A = kFlashBase + 0x20000;
    const Bytes image = randomImage(8192, 21);
    write(image, A);
    ASSERT_EQ(written.list().at(0).status, Status::Success);
    // The current write count is kept to prove later that reading adds no writes.
    const size_t writes = accessory->writeAddresses().size();
    {
        std::lock_guard<std::mutex> g(mutex);
        // Clearing sent leaves only the read requests in sentList.
        sent.clear();
    }

    VoskLink::ImageMetadata img;
    img.address = A;
    img.read = true;
    img.size = 8192;
    // The read flag, address and size drive the FlashRead step, and no image bytes are given.
    session->setup(img, {}, {});
    Outcomes read;
    VoskLink::OperationStep step;
    step.name = "FlashRead";
    step.completion = read.completion();
    session->send({step}, true);
    pump();

    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.list()[0].status, Status::Success);
    EXPECT_EQ(read.list()[0].reply, image);
    const auto requests = sentList();
    // 8192 / 256 = 32 read requests. Each one carries its address, with 0x75 in the top byte, as
    // the LE32 at body offset 4.
    ASSERT_EQ(requests.size(), 32u); // 256-byte steps after the write
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(VoskLink::getLE32(requests[i].body, 4), (A + 256 * i) | 0x75000000u);
    EXPECT_EQ(accessory->writeAddresses().size(), writes);

    // A read past the end of the flash fails instead of returning short.
    img.address = kFlashBase + kFlashSize - 256;
    // The read starts 256 bytes before the end and asks for 1024, so only the first step fits in
    // the flash, and the whole read reports Failed.
    img.size = 1024;
    session->setup(img, {}, {});
    Outcomes failed;
    step.completion = failed.completion();
    session->send({step}, true);
    pump();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.list()[0].status, Status::Failed);
}

TEST_F(SessionFlash, CommitAndImageInfoPackets)
{
    auto bank = settings->bank("Vosk2BtLdr");
    const Bytes commit = bank->commands->find("FlashCommit")->command;

    EXPECT_FALSE(session->flashCommitSetup(commit, false)); // nothing prepared yet

    VoskLink::ImageMetadata img;
    img.address = 0x123456;
    img.imageType = VoskLink::ImageType::Data;
    img.version = 0x00ABCDEF;
    img.image = Bytes(12288, 1);
    settings->FwRunSet = 1;
    session->setup(img, {}, {});

    const auto p = session->flashCommitSetup(commit, false);
    ASSERT_TRUE(p);
    // Address 0x123456 goes into the LE32 at byte 8 with 0x79 in the top byte. The version's three
    // low bytes appear most significant first at bytes 18 to 20.
    EXPECT_EQ(VoskLink::getLE32(*p, 8), 0x79123456u);
    EXPECT_EQ((*p)[6], 0x82);
    EXPECT_EQ(Bytes(p->begin() + 16, p->begin() + 21), (Bytes{0x13, 3, 0xAB, 0xCD, 0xEF}));
    // Passing true clears byte 17, which holds 3 in the packet above.
    EXPECT_EQ(session->flashCommitSetup(commit, true)->at(17), 0);

    // The null commit keeps the same top byte at byte 11 but has a zero address and zeros at bytes
    // 16 to 20.
    const auto null = session->setupNullFlashCommit(commit);
    ASSERT_TRUE(null);
    EXPECT_EQ(Bytes(null->begin() + 8, null->begin() + 12), (Bytes{0, 0, 0, 0x79}));
    EXPECT_EQ(Bytes(null->begin() + 16, null->begin() + 21), Bytes(5, 0));

    const auto info = session->setupImageInfo(commit, 0x00000112);
    ASSERT_TRUE(info);
    EXPECT_EQ(VoskLink::getLE32(*info, 8), 0x112u);
    EXPECT_NE(VoskLink::getLE32(*info, 0), VoskLink::getLE32(*null, 0)); // fresh sequence numbers

    // A successful commit response clears the prepared image and reports CommitConfig with the
    // value 0.
    session->commitConfigResponse({}, Status::Success);
    EXPECT_FALSE(session->currentImage());
    EXPECT_EQ(recorder->values(FrmWrkStatusEvent::CommitConfig), std::vector<uint64_t>{0});
}

} // namespace
