/*
 * Opens the first HID device whose vendor and product ids pass isInVidPidPool, and runs a reader
 * thread on it that joins two-report messages into the shared record's queue. The thread and the
 * callers meet only under the record's mutex. The thread appends a message and signals `changed`,
 * RH_HID_ReadTimeout waits on that signal and pops the oldest message, and RH_HID_Close sets
 * `shutdown`, joins the thread and only then closes and frees the device. A read error sets
 * `disconnected` and ends the thread; messages already queued can still be read, and after that
 * reads return -1.
 */
#include "RvcHid.h"

#include "RvcLog.h"
#include "RvcUsb.h"
#include "iRvcLib.h"

#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

RvcHidDevice* g_hiddev = nullptr;

namespace {

// How long one read of the reader thread waits, so a close is noticed.
constexpr int kReaderPollMs = 100;

// Touched by the reader thread only.
struct PendingHalf
{
    uint8_t bytes[kRvcHidHalfMax] = {};
    size_t length = 0;
    bool present = false;
} g_pendingHalf;

void handleReport(RvcHidDevice* record, const uint8_t* report, size_t length)
{
    // Example: report {7, 0, a, b, c} stores a, b, c as the first half, and a later {7, 1, d, e}
    // yields the message a b c d e.
    if (length >= 2 && report[0] == 7 && report[1] == 0) {
        // A first half that does not fit is dropped with any earlier one.
        g_pendingHalf.present = length - 2 <= kRvcHidHalfMax;
        g_pendingHalf.length = g_pendingHalf.present ? length - 2 : 0;
        if (g_pendingHalf.present)
            std::memcpy(g_pendingHalf.bytes, report + 2, g_pendingHalf.length);
        return;
    }
    if (length >= 2 && report[0] == 7 && report[1] == 1) {
        // A second half with no stored first half is dropped.
        if (!g_pendingHalf.present)
            return;
        std::vector<uint8_t> message(g_pendingHalf.bytes, g_pendingHalf.bytes + g_pendingHalf.length);
        message.insert(message.end(), report + 2, report + length);
        // The half is cleared before the lock is taken, so each stored first half joins at most
        // one second half.
        g_pendingHalf.present = false;
        std::lock_guard<std::mutex> lock(record->mutex);
        // The oldest message gives way, so the queue never holds more than kRvcHidQueueLimit
        // messages.
        if (record->queue.size() >= kRvcHidQueueLimit)
            record->queue.pop_front();
        record->queue.push_back(std::move(message));
        record->changed.notify_all();
        return;
    }
    if (length == 5 && report[0] == 3)
        return;
    g_pendingHalf.present = false;
}

void readerLoop(RvcHidDevice* record)
{
    // Cleared at each start, so a half left over from an earlier open is never joined with a
    // report from the new device.
    g_pendingHalf = PendingHalf{};
    uint8_t report[kRvcHidReportMax];
    for (;;) {
        {
            // Checked once per pass. With the 100 ms read timeout, a close waits about one poll
            // for the thread to notice.
            std::lock_guard<std::mutex> lock(record->mutex);
            if (record->shutdown)
                break;
        }
        const int got = hid_read_timeout(record->device, report, sizeof report, kReaderPollMs);
        if (got < 0) {
            std::lock_guard<std::mutex> lock(record->mutex);
            record->disconnected = true;
            break;
        }
        if (got > 0)
            handleReport(record, report, size_t(got));
    }
    // This final signal wakes callers blocked in RH_HID_ReadTimeout; their wait condition includes
    // `disconnected`, so they return -1 instead of sleeping on.
    std::lock_guard<std::mutex> lock(record->mutex);
    record->changed.notify_all();
}

} // namespace

bool RH_HID_Open()
{
    // A second open keeps the existing device and does not enumerate again.
    if (g_hiddev) {
        std::printf("HID event had already existed\n");
        return true;
    }
    hid_device_info* devices = hid_enumerate(0, 0);
    std::string path;
    for (hid_device_info* d = devices; d; d = d->next) {
        if (!isInVidPidPool(d->vendor_id, d->product_id))
            continue;
        std::printf("  %04hx %04hx\n", d->vendor_id, d->product_id);
        // hidraw reports no location; the interface number stands in.
        std::printf("  Loc: 0x%x \n", d->interface_number < 0 ? 0u : unsigned(d->interface_number));
        path = d->path ? d->path : "";
        // Only the first matching device is used.
        break;
    }
    hid_free_enumeration(devices);
    if (path.empty()) {
        std::printf("No match HID device ! \n");
        return false;
    }
    hid_device* device = hid_open_path(path.c_str());
    if (!device) {
        std::printf("Fail to IOHIDDeviceOpen \n");
        return false;
    }
    // The record exists only once the device is open, so g_hiddev stays null on every failure
    // path.
    auto* record = new RvcHidDevice;
    record->device = device;
    record->reader = std::thread(readerLoop, record);
    g_hiddev = record;
    return true;
}

void RH_HID_Close()
{
    RvcHidDevice* record = g_hiddev;
    if (!record)
        return;
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->shutdown = true;
        record->changed.notify_all();
    }
    // The join comes before hid_close, so the thread never reads from a closed handle.
    record->reader.join();
    hid_close(record->device);
    g_hiddev = nullptr;
    delete record;
}

int RH_HID_ReadTimeout(RvcHidDevice* record, uint8_t* buffer, size_t length, int milliseconds)
{
    // A null buffer is accepted only with length 0.
    if (!record || (!buffer && length > 0))
        return -1;
    std::unique_lock<std::mutex> lock(record->mutex);
    auto ready = [&] { return !record->queue.empty() || record->disconnected || record->shutdown; };
    // When a message or an end state is already there, no wait happens, whatever the timeout.
    if (!ready()) {
        if (milliseconds == 0)
            return 0;
        if (milliseconds < 0)
            record->changed.wait(lock, ready);
        else if (!record->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
            return 0;
    }
    // Woken with an empty queue means disconnected or shutting down.
    if (record->queue.empty())
        return -1;
    const std::vector<uint8_t> message = std::move(record->queue.front());
    record->queue.pop_front();
    // A message longer than `length` is cut short, and its remaining bytes are discarded rather
    // than kept for the next read.
    const size_t n = std::min(length, message.size());
    std::memcpy(buffer, message.data(), n);
    return int(n);
}

int RH_HID_Read(RvcHidDevice* record, uint8_t* buffer, size_t length)
{
    // With `blocking` set (the default) this waits for a message; otherwise it only polls. A null
    // record goes through and gets -1.
    return RH_HID_ReadTimeout(record, buffer, length, record && record->blocking ? -1 : 0);
}

bool iRvcLib::HID_InterruptIn_Open()
{
    if (RH_HID_Open())
        return true;
    RvcSystemLog("No HID of UAC device \n");
    return false;
}

bool iRvcLib::GetHID_SensorData(uint8_t* buffer)
{
    if (!g_hiddev)
        return false;
    // Copies at most 16 bytes of the message. A result of 0 also counts as success; only -1 fails.
    return RH_HID_Read(g_hiddev, buffer, kRvcHidHalfMax) >= 0;
}

void iRvcLib::HID_InterruptIn_Close()
{
    RH_HID_Close();
}
