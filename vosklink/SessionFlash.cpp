// Flash image transfer of the session: erase, write with CRC verification,
// read back, and the packet preparations of the commit and image-information
// steps.

#include "SessionController.h"

#include "platform/SystemLog.h"

#include <algorithm>
#include <cmath>

namespace VoskLink {

namespace {

// Sector size: the erase step for any address that is not a 64 KB boundary, the span each
// FlashVerify CRC covers, and the unit every write and erase image is padded to.
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kEraseStep = 65536;
constexpr uint32_t kWriteChunk = 256;
// ORed into the erase packet's sector-number field to ask for a 64 KB block erase instead of a
// single 4 KB sector.
constexpr uint16_t kEraseBlockFlag = 0x8000;
// Each flash opcode sits in the top byte of the 32-bit address field; flashField keeps only the
// low 24 address bits beneath it.
constexpr uint32_t kOpFlashRead = 0x75u << 24;
constexpr uint32_t kOpFlashWrite = 0x77u << 24;
constexpr uint32_t kOpFlashVerify = 0x78u << 24;
constexpr uint32_t kOpFlashCommit = 0x79u << 24;
// Bytes 0..15 are the packet header; data (write chunks, read replies, CRC, commit fields) starts
// at offset 16.
constexpr size_t kPayload = 16;
constexpr size_t kCommitEnd = 21; // bytes 16..20

// A 64 KB block where one starts and the rest fills it, else a 4 KB sector:
// a block erase at an address that is not a block boundary is refused, or
// erases what lies before the section.
uint32_t eraseChunk(uint32_t address, uint32_t remaining)
{
    // Example: address 0x10000 with 0x20000 bytes left gives 65536; address 0x11000, or 0x10000
    // with only 0x1000 left, gives 4096.
    return address % kEraseStep == 0 && remaining >= kEraseStep ? kEraseStep : kBlock;
}

// Example: address 0x00123456 with kOpFlashWrite gives 0x77123456. Any address bits above 24 are
// dropped.
uint32_t flashField(uint32_t address, uint32_t opcodeBits)
{
    return (address & 0x00FFFFFFu) | opcodeBits;
}

// Pads with 0xFF up to the next multiple of 4096: 5000 bytes become 8192. An exact multiple is
// returned unchanged, and an empty image stays empty, so callers check for size 0 afterwards.
Bytes paddedToBlock(Bytes image)
{
    if (image.size() % kBlock)
        image.resize((image.size() / kBlock + 1) * kBlock, 0xFF);
    return image;
}

std::string describeImage(const ImageMetadata& m)
{
    return "set: " + std::to_string(m.imageSet) + " address: " + std::to_string(m.address)
           + " type: " + std::to_string(rawValue(m.imageType)) + " version: " + std::to_string(m.version)
           + " bytes: " + std::to_string(m.image.size());
}

} // namespace

// Builds a fresh task from a bank command template, with empty transfer state apart from the byte
// count still to move and a copy of the image record.
SessionController::Task SessionController::makeTransferTask(const GenericCommands::CommandFormat& cmd,
                                                            const ImageMetadata& image, uint32_t size)
{
    auto task = std::make_shared<TaskBufferFormat>();
    task->command = cmd.command;
    task->pause = cmd.pause;
    task->data = TaskDataFormat{};
    task->data->size = size;
    task->data->imageData = image;
    return task;
}

// A read needs only FlashRead. A write needs both FlashErase and FlashWrite, or nothing is
// prepared. The bank name chooses between sector/block erase addressing and the other erase form.
// The erase is prepared before the write, so both tasks and their completions are held in the
// shared fields together.
void SessionController::setup(const ImageMetadata& image, Completion eraseCompl, Completion writeCompl)
{
    if (!state_)
        return;
    auto bank = state_->bank(state_->activeBtldr);
    if (!bank)
        return;
    if (image.read) {
        if (auto read = bank->commands->find("FlashRead"))
            setupImageReadData(*read, image, std::move(writeCompl));
        return;
    }
    auto erase = bank->commands->find("FlashErase");
    auto write = bank->commands->find("FlashWrite");
    if (!erase || !write)
        return;
    if (bank->name == "Vosk2BtLdr")
        setupEraseData(*erase, image, std::move(eraseCompl));
    else
        setupPXLDEraseData(*erase, image, std::move(eraseCompl));
    setupImageData(*write, image, std::move(writeCompl));
}

// The packet carries a 4 KB sector number, not a byte address. totalPackets counts sectors, so a
// 64 KB block step advances progress by 16. Example: address 0, 0x11000 bytes: a block erase, then
// one sector erase at 0x10000.
void SessionController::setupEraseData(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image,
                                       Completion completion)
{
    // Erase whole 4 KB sectors: a partial last sector would otherwise be
    // erased as a 64 KB block beyond the section.
    const uint32_t size = static_cast<uint32_t>(paddedToBlock(image.image).size());
    if (!state_ || size == 0 || cmd.command.size() < kPayload)
        return;
    auto task = makeTransferTask(cmd, image, size);
    task->preempt = true;
    task->keepAlive = true;
    auto& d = *task->data;
    // Integer division; zero when no chunk size is known yet.
    d.leastCount = state_->chunkSize ? (size / 100) / state_->chunkSize : 0;
    d.chunk = eraseChunk(image.address, size);
    Bytes& p = task->command;
    p[6] = 3;
    putLE32(p, directAddr.lowerBound, (image.address >> 12) | (d.chunk == kEraseStep ? kEraseBlockFlag : 0));
    beginSteps(task, image.address, image.image, size >> 12, &SessionController::handleFlashErase);
    {
        Guard g(stateMutex_);
        flashEraseCmd = task;
        flashEraseCompletion = std::move(completion);
    }
    Sys::sysLog("---- SETUP: FlashErase Cmd - Done ---- ");
}

// The chunk size comes from the settings, so a zero chunk size prepares nothing. Unlike the other
// setups, this stores no completion and does not go through beginSteps, so the task's size,
// sequence number and step counters keep their template values.
void SessionController::setupPXLDEraseData(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image,
                                           Completion /*completion*/)
{
    const uint32_t size = static_cast<uint32_t>(image.image.size());
    if (!state_ || cmd.command.size() < kPayload || state_->chunkSize == 0)
        return;
    auto task = makeTransferTask(cmd, image, size);
    auto& d = *task->data;
    d.leastCount = static_cast<uint32_t>(std::lround(size / 100.0 / state_->chunkSize));
    d.chunk = state_->chunkSize;
    Bytes& p = task->command;
    p[6] = 0x82;
    putLE32(p, memoryAddr.lowerBound, flashField(image.address, static_cast<uint32_t>(cmd.id) << 24));
    diagPrint("here");
    bindTransferCompletion(task, &SessionController::handleFlashErase);
    Guard g(stateMutex_);
    flashEraseCmd = task;
}

// Progress uses the settings' chunk size from before this call (256 when unset), and the setting
// is then forced to 256. Example: a 5000-byte image pads to 8192, giving 32 packets of 256 bytes
// at 3.125% each.
void SessionController::setupImageData(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image,
                                       Completion completion)
{
    // Whole 4 KB blocks, so that every block written is also verified.
    ImageMetadata img = image;
    img.image = paddedToBlock(image.image);
    const uint32_t size = static_cast<uint32_t>(img.image.size());
    if (!state_ || size == 0 || cmd.command.size() < kPayload)
        return;
    auto task = makeTransferTask(cmd, img, size);
    task->preempt = true;
    task->keepAlive = true;
    auto& d = *task->data;
    const uint32_t before = state_->chunkSize ? state_->chunkSize : kWriteChunk;
    d.leastCount = static_cast<uint32_t>(std::lround(size / 100.0 / before));
    Bytes& p = task->command;
    // The template holds a 128-byte payload; the write sends 256.
    p.resize(kPayload + kWriteChunk, 0);
    putLE32(p, lengthLoc.lowerBound, kWriteChunk);
    state_->chunkSize = kWriteChunk;
    d.chunk = kWriteChunk;
    // 4096 / 256 = 16 confirmed chunks between CRC checks.
    d.packetsPerCrc = std::max<uint32_t>(1, kBlock / d.chunk);
    p[6] = 0x82;
    putLE32(p, memoryAddr.lowerBound, flashField(img.address, static_cast<uint32_t>(cmd.id) << 24));
    // The first packet already carries image bytes 0..255; later chunks are copied in by
    // handleFlashWrite.
    std::copy(img.image.begin(), img.image.begin() + d.chunk, p.begin() + kPayload);
    beginSteps(task, img.address, img.image, size / d.chunk, &SessionController::handleFlashWrite);
    // Registers the write task, its completion and the padded image record, which flashCommitSetup
    // later reads for the block count.
    installImageTask(task, std::move(completion), img);
    Sys::sysLog("---- SETUP: FlashImage Update - Done ---- " + describeImage(img));
}

// The byte count comes from image.size, not from the image bytes, which are cleared so the task's
// record collects the bytes that are read. Example: 1000 bytes in 256-byte chunks gives 4 steps,
// the last asking for 232.
void SessionController::setupImageReadData(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image,
                                           Completion completion)
{
    if (!state_ || image.size == 0 || state_->chunkSize == 0 || cmd.command.size() < kPayload)
        return;
    ImageMetadata img = image;
    img.image.clear();
    auto task = makeTransferTask(cmd, img, image.size);
    task->preempt = true;
    task->keepAlive = true;
    auto& d = *task->data;
    const uint32_t size = image.size;
    d.leastCount = static_cast<uint32_t>(std::lround(size / 100.0 / state_->chunkSize));
    d.chunk = state_->chunkSize;
    Bytes& p = task->command;
    p[6] = 0x81;
    putLE32(p, memoryAddr.lowerBound, flashField(image.address, static_cast<uint32_t>(cmd.id) << 24));
    // The accessory is told how many bytes each step reads.
    putLE32(p, lengthLoc.lowerBound, std::min(size, d.chunk));
    beginSteps(task, image.address, {}, (size + d.chunk - 1) / d.chunk, &SessionController::handleFlashRead);
    installImageTask(task, std::move(completion), img);
    Sys::sysLog("---- SETUP: FlashImage READ Cmd: " + describe(p) + " ---");
    Sys::sysLog("---- SETUP: FlashImage READ - Done ---- " + describeImage(img));
}

// Shared start of erase, write and read. d.size is left as the bytes still to move after the first
// packet. Example: 8192 bytes in 256-byte chunks leaves 7936. A totalPackets of zero would make
// the multiplier infinite.
void SessionController::beginSteps(const Task& task, uint32_t address, Bytes data, uint32_t totalPackets,
                                   StepHandler handler)
{
    auto& d = *task->data;
    d.totalPackets = totalPackets;
    d.multiplier = 100.0f / static_cast<float>(totalPackets);
    d.dataPtr = 0;
    d.address = address;
    d.data = std::move(data);
    d.size -= std::min(d.size, d.chunk);
    SessionPacket::setSequenceNumber(task->command, *state_);
    bindTransferCompletion(task, handler);
}

void SessionController::installImageTask(const Task& task, Completion completion, const ImageMetadata& image)
{
    Guard g(stateMutex_);
    imageUpdateCmd = task;
    flashWriteCompletion = std::move(completion);
    currentImage_ = image;
}

// Both the session and the task are captured weakly, so the completion stored inside the task
// keeps neither alive. If either is gone when a reply arrives, the reply is dropped.
void SessionController::bindTransferCompletion(const Task& task, StepHandler handler)
{
    std::weak_ptr<SessionController> self = weak_from_this();
    std::weak_ptr<TaskBufferFormat> weakTask = task;
    task->completion = [self, weakTask, handler](const Bytes& reply, Status status) {
        auto s = self.lock();
        auto t = weakTask.lock();
        if (s && t)
            ((*s).*handler)(t, reply, status);
    };
}

// Swaps in the next step's packet under the queue lock and clears active. The task keeps its place
// in the queue.
void SessionController::commitStep(const Task& task, Bytes packet)
{
    Guard g(taskBufferLock);
    task->command = std::move(packet);
    task->active = false;
}

// Progress is emitted only when it has grown by at least one point and is below 100. The final 100
// comes from the finishing code. Example: with a multiplier of 3.125, every step emits.
void SessionController::reportPercent(TaskDataFormat& d, const std::string& line, bool toSysLog)
{
    d.flashProgress += 1;
    d.curPct = d.multiplier * static_cast<float>(d.flashProgress);
    if (d.curPct < 100.0f && d.curPct - d.prvPct >= 1.0f) {
        d.prvPct = d.curPct;
        const std::string text = line + std::to_string(d.curPct) + "%";
        if (toSysLog)
            Sys::sysLog(text);
        else
            diagPrint(text);
        status(FrmWrkStatusEvent::Progress, static_cast<uint32_t>(d.curPct + 0.5f));
    }
}

// Returns a copy taken under the lock, so the caller runs the callback without holding
// stateMutex_.
Completion SessionController::takeCompletion(bool erase) const
{
    Guard g(stateMutex_);
    return erase ? flashEraseCompletion : flashWriteCompletion;
}

// The erase task is the step driver: each success either re-arms it at the next sector or block,
// or ends the erase and hands over to the erase completion.
void SessionController::handleFlashErase(const Task& task, const Bytes& reply, Status st)
{
    diagPrint("...erasing");
    if (st != Status::Success) {
        // The write queued behind the erase must not run over an area that
        // was not erased.
        std::optional<Task> write;
        {
            Guard g(stateMutex_);
            write = imageUpdateCmd;
        }
        if (write)
            removeTask(*write);
        if (auto c = takeCompletion(true))
            c(reply, Status::Failed);
        return;
    }
    auto& d = *task->data;
    // d.size is the part not yet covered by a sent erase. A nonzero value means another erase
    // packet is needed before the area is done.
    if (d.size != 0) {
        d.flashProgress += d.chunk == kEraseStep ? 16 : 1;
        d.curPct = d.multiplier * static_cast<float>(d.flashProgress);
        if (d.curPct - d.prvPct >= 1.0f) {
            d.prvPct = d.curPct;
            status(FrmWrkStatusEvent::EraseProgress, static_cast<uint32_t>(d.curPct + 0.5f));
        }
        d.address += d.chunk;
        d.chunk = eraseChunk(d.address, d.size);
        const uint32_t flag = d.chunk == kEraseStep ? kEraseBlockFlag : 0;
        Bytes p = packetOf(task);
        putLE32(p, directAddr.lowerBound, flag | (d.address >> 12));
        SessionPacket::setSequenceNumber(p, *state_);
        // Clamped to zero so that a final chunk larger than what remains ends the erase instead of
        // wrapping.
        d.size = d.size < d.chunk ? 0 : d.size - d.chunk;
        commitStep(task, std::move(p));
        return;
    }
    removeTask(task);
    Sys::sysLog("--->>> End Erase, Begin Flash Write");
    status(FrmWrkStatusEvent::Message, "Done Flash Erase");
    if (auto c = takeCompletion(true))
        c(reply, Status::Success);
}

// Called once for each confirmed chunk. last is true when the confirmed chunk was the final one,
// because d.size already excludes every chunk that has been sent.
void SessionController::handleFlashWrite(const Task& task, const Bytes& reply, Status st)
{
    if (st != Status::Success) {
        failTransfer(task, reply);
        return;
    }
    auto& d = *task->data;
    const bool last = d.size == 0;
    bool verifying = false;
    // Every confirmed chunk counts, the last one too, so that the block
    // that ends the image is verified as well.
    if (++d.crcCounter >= d.packetsPerCrc) {
        d.crcCounter = 0;
        verifying = verifyCRC(task, last);
    }
    if (!last) {
        d.address += d.chunk;
        d.dataPtr += d.chunk;
        // Guards the copy below against reading past the padded image.
        if (d.dataPtr + d.chunk > d.data.size()) {
            failTransfer(task, reply);
            return;
        }
        Bytes p = packetOf(task);
        putLE32(p, memoryAddr.lowerBound, flashField(d.address, kOpFlashWrite));
        std::copy(d.data.begin() + d.dataPtr, d.data.begin() + d.dataPtr + d.chunk, p.begin() + kPayload);
        SessionPacket::setSequenceNumber(p, *state_);
        // Cycles 0..leastCount-1; when leastCount is 0 it never wraps.
        if (++d.currentCount == d.leastCount)
            d.currentCount = 0;
        reportPercent(d, "✍️...Writing ... ", false);
        d.size = d.size < d.chunk ? 0 : d.size - d.chunk;
        commitStep(task, std::move(p));
        return;
    }
    // The task leaves the queue as soon as its last chunk is confirmed, before any final CRC check
    // completes.
    removeTask(task);
    Sys::sysLog("--->>> End Flash Write");
    // With the last block's check queued, the write ends when it passes.
    if (!verifying)
        finishFlashWrite(reply);
}

void SessionController::finishFlashWrite(const Bytes& reply)
{
    status(FrmWrkStatusEvent::Progress, 100u);
    status(FrmWrkStatusEvent::Message, "Done Flash Write");
    if (auto c = takeCompletion(false))
        c(reply, Status::Success);
}

// A null task is allowed: verifyDone passes the write task only if it still exists. Failures of
// erase-stage and read tasks also report through the write completion.
void SessionController::failTransfer(const Task& task, const Bytes& reply)
{
    if (task)
        removeTask(task);
    Sys::sysLog("--->>> Flash transfer failed");
    if (auto c = takeCompletion(false))
        c(reply, Status::Failed);
}

// Called after every 16th confirmed chunk. end is the offset just past the confirmed chunk.
// Example: chunks 0..15 give end 4096, so the CRC covers bytes 0..4095 and blockAddress = address
// + 256 - 4096 is the block's start. Returns false, queueing nothing, when the span or the
// FlashVerify command is unavailable.
bool SessionController::verifyCRC(const Task& writeTask, bool last)
{
    const auto& d = *writeTask->data;
    const uint32_t end = d.dataPtr + d.chunk;
    if (end < kBlock || end > d.data.size())
        return false;
    const Bytes span(d.data.begin() + (end - kBlock), d.data.begin() + end);
    // Standard CRC seed 0xFFFFFFFF over exactly one 4096-byte block.
    const uint32_t crc = calcCrc.buffer(0xFFFFFFFFu, span, span.size());

    auto bank = state_->bank(state_->activeBtldr);
    auto def = bank ? bank->commands->find("FlashVerify") : nullptr;
    if (!def || def->command.size() < kPayload + 4)
        return false;
    auto task = std::make_shared<TaskBufferFormat>();
    task->command = def->command;
    Bytes& p = task->command;
    const uint32_t blockAddress = d.address + d.chunk - kBlock;
    putLE32(p, memoryAddr.lowerBound, flashField(blockAddress, kOpFlashVerify));
    // The CRC goes in the 4 bytes right after the header, which is why the template must be at
    // least 20 bytes.
    putLE32(p, kPayload, crc);
    p[6] |= 0x02;
    SessionPacket::setSequenceNumber(p, *state_);
    std::weak_ptr<SessionController> self = weak_from_this();
    std::weak_ptr<TaskBufferFormat> weakWrite = writeTask;
    task->completion = [self, weakWrite, last, blockAddress](const Bytes& reply, Status st) {
        if (auto s = self.lock())
            s->verifyDone(weakWrite.lock(), last, blockAddress, reply, st);
    };
    Guard g(taskBufferLock);
    // Put at the head of the queue, ahead of every queued task, the write task included, so each
    // block is checked before the next chunk goes out.
    taskBuffer.push_front(task);
    return true;
}

// A passing check of a middle block does nothing more. Only the check queued for the last block
// completes the write.
void SessionController::verifyDone(const Task& writeTask, bool last, uint32_t blockAddress, const Bytes& reply,
                                   Status st)
{
    if (st == Status::Success) {
        if (last)
            finishFlashWrite(reply);
        return;
    }
    // A block that does not verify ends the transfer: writing on would
    // leave a corrupt image in flash.
    Sys::sysLog("Flash verify failed at address " + std::to_string(blockAddress));
    if (auto d = delegate())
        d->publicStatusEvent(StatusEvent::ImageVerifyError, blockAddress);
    failTransfer(writeTask, reply);
}

// The reply's data after the 16-byte header is appended to the task's image record, and no more
// than the image still needs is taken. The final completion receives the collected bytes, not the
// reply.
void SessionController::handleFlashRead(const Task& task, const Bytes& reply, Status st)
{
    if (st != Status::Success) {
        failTransfer(task, reply);
        return;
    }
    auto& d = *task->data;
    const size_t have = d.imageData.image.size();
    // Bytes still missing, capped at one chunk. Example: 1000 expected, 768 collected gives 232.
    const size_t expected = std::min<size_t>(d.chunk, d.imageData.size > have ? d.imageData.size - have : 0);
    const size_t available = reply.size() > kPayload ? reply.size() - kPayload : 0;
    if (available < expected) {
        // A short reply would shift every later byte of the section.
        Sys::sysLog("Flash read reply too short: " + std::to_string(available) + " of "
                    + std::to_string(expected) + " bytes");
        failTransfer(task, reply);
        return;
    }
    d.imageData.image.insert(d.imageData.image.end(), reply.begin() + kPayload,
                             reply.begin() + static_cast<std::ptrdiff_t>(kPayload + expected));
    diagPrint("🏁Read: " + std::to_string(expected) + " Bytes");
    if (d.size != 0) {
        d.address += d.chunk;
        Bytes p = packetOf(task);
        putLE32(p, memoryAddr.lowerBound, flashField(d.address, kOpFlashRead));
        // The last request asks only for the remainder, matching the expected count used above.
        putLE32(p, lengthLoc.lowerBound, std::min(d.size, d.chunk));
        d.dataPtr += d.chunk;
        SessionPacket::setSequenceNumber(p, *state_);
        reportPercent(d, "✍️...Reading ... ", true);
        d.size -= std::min(d.size, d.chunk);
        commitStep(task, std::move(p));
        return;
    }
    removeTask(task);
    Sys::sysLog("--->>> End Data Read");
    status(FrmWrkStatusEvent::Progress, 100u);
    status(FrmWrkStatusEvent::Message, "Done Data Read");
    if (auto c = takeCompletion(false))
        c(d.imageData.image, Status::Success);
}

// Builds the commit packet from the image last set up for writing. Example: 8192 padded bytes give
// block count 2. The count has one byte, so more than 255 blocks is refused unless the commit
// invalidates, which sends 0.
std::optional<Bytes> SessionController::flashCommitSetup(const Bytes& packet, bool invalidate)
{
    const auto image = currentImage();
    if (!image) {
        diagPrint("---- No Image exists to Commit ----");
        return std::nullopt;
    }
    const size_t blocks = image->image.size() / kBlock;
    if (packet.size() < kCommitEnd || !state_ || (!invalidate && blocks > 0xFF)) {
        Sys::sysLog("FlashCommit: image does not fit the commit packet");
        return std::nullopt;
    }
    Bytes p = packet;
    putLE32(p, memoryAddr.lowerBound, flashField(image->address, kOpFlashCommit));
    p[6] = 0x82;
    SessionPacket::setSequenceNumber(p, *state_);
    // Image type in the low nibble, the settings' FwRunSet shifted into the high nibble.
    p[16] = static_cast<uint8_t>(rawValue(image->imageType) | (static_cast<uint32_t>(state_->FwRunSet) << 4));
    p[17] = invalidate ? 0 : static_cast<uint8_t>(blocks);
    // The low 24 bits of the version, most significant byte first, in bytes 18..20.
    p[18] = static_cast<uint8_t>(image->version >> 16);
    p[19] = static_cast<uint8_t>(image->version >> 8);
    p[20] = static_cast<uint8_t>(image->version);
    return p;
}

// Commit with address 0 under the commit opcode and all five commit fields zeroed.
std::optional<Bytes> SessionController::setupNullFlashCommit(const Bytes& packet)
{
    if (packet.size() < kCommitEnd || !state_)
        return std::nullopt;
    Bytes p = packet;
    putLE32(p, memoryAddr.lowerBound, kOpFlashCommit);
    p[6] = 0x82;
    SessionPacket::setSequenceNumber(p, *state_);
    std::fill(p.begin() + kPayload, p.begin() + kCommitEnd, 0);
    return p;
}

// The caller's address is written as given, so it must already carry any opcode bits.
std::optional<Bytes> SessionController::setupImageInfo(const Bytes& packet, uint32_t address)
{
    if (packet.size() < kPayload || !state_)
        return std::nullopt;
    Bytes p = packet;
    putLE32(p, memoryAddr.lowerBound, address);
    p[6] = 0x82;
    SessionPacket::setSequenceNumber(p, *state_);
    return p;
}

// The pending image is cleared whatever the status, and the status is passed to the engine as an
// integer.
void SessionController::commitConfigResponse(const Bytes& /*reply*/, Status st)
{
    {
        Guard g(stateMutex_);
        currentImage_.reset();
    }
    diagPrint("🔵 --- commit completed, setting currentImage to nil");
    status(FrmWrkStatusEvent::CommitConfig, static_cast<int>(st));
}

// Drops the stored tasks and completions only. Tasks already queued stay in the queue.
void SessionController::clearFlashTransfer()
{
    Guard g(stateMutex_);
    flashEraseCmd.reset();
    imageUpdateCmd.reset();
    flashEraseCompletion = nullptr;
    flashWriteCompletion = nullptr;
}

bool SessionController::hasFlashEraseCmd() const
{
    Guard g(stateMutex_);
    return flashEraseCmd.has_value();
}

bool SessionController::hasImageUpdateCmd() const
{
    Guard g(stateMutex_);
    return imageUpdateCmd.has_value();
}

// A copy taken under stateMutex_. After a write setup it still holds the padded bytes; after a
// read setup it holds none.
std::optional<ImageMetadata> SessionController::currentImage() const
{
    Guard g(stateMutex_);
    return currentImage_;
}

} // namespace VoskLink
