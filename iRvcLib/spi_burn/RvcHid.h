// The codec's HID interface over hidapi: one device open in the process, a
// reader thread that joins each message from its two halves (report 7 with
// sequence 0, then 7 with sequence 1; a report 3 of five bytes between them
// is ignored, any other report drops the first half) and keeps the latest
// 32 messages. A read error counts as removal.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

typedef struct hid_device_ hid_device;

constexpr size_t kRvcHidQueueLimit = 32;
// Room of the pending first half.
constexpr size_t kRvcHidHalfMax = 16;
constexpr size_t kRvcHidReportMax = 64;

struct RvcHidDevice
{
    hid_device* device = nullptr;
    bool blocking = true;
    bool disconnected = false;
    bool shutdown = false;
    std::deque<std::vector<uint8_t>> queue;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread reader;
};

extern RvcHidDevice* g_hiddev;

bool RH_HID_Open();
void RH_HID_Close();
// Waits (-1), polls (0) or waits at most `milliseconds` for a message and
// copies at most `length` bytes of it: the count, 0 when none came in time,
// -1 once the device is gone or closing.
int RH_HID_ReadTimeout(RvcHidDevice* record, uint8_t* buffer, size_t length, int milliseconds);
int RH_HID_Read(RvcHidDevice* record, uint8_t* buffer, size_t length);
