/*
 * Passes a "show your window" request from a later instance to the running one through a mailbox
 * of one 32-bit word in shared memory. The constructor attaches to an existing segment or creates
 * one and zeroes it. showRunningApp writes the request under the segment lock. readMemory runs on
 * a 100 ms timer that listen starts; it reads the word, clears it and emits sigOpenWindow.
 */
#include "AppExtensions.h"

#include <cstdint>
#include <cstring>

namespace Platform {

const char* const AppExtensions::kMailboxKey = "QUARNEL_EXTENSIONS_MEM_8100bc42-a4ab-4d2c-b373-725b56e5adb3";

namespace {

constexpr uint32_t kNothingAsked = 0;
constexpr uint32_t kOpenWindow = 1;

// memcpy lets the word be read and written at any address, with no alignment or aliasing
// assumption about the segment's data pointer.
uint32_t ReadWord(const void* data)
{
    uint32_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

void WriteWord(void* data, uint32_t word)
{
    std::memcpy(data, &word, sizeof word);
}

} // namespace

AppExtensions::AppExtensions() : AppExtensions(QString::fromLatin1(kMailboxKey)) {}

AppExtensions::AppExtensions(const QString& key) : m_memory(key)
{
    // When neither attach nor create works, nothing is attached. listen then never starts the
    // timer, and showRunningApp returns at once.
    if (m_memory.attach(QSharedMemory::ReadWrite)) {
        // Another program's segment of the same name may be smaller.
        if (m_memory.size() < static_cast<int>(sizeof(uint32_t)))
            m_memory.detach();
    } else if (m_memory.create(sizeof(uint32_t), QSharedMemory::ReadWrite) && m_memory.lock()) {
        WriteWord(m_memory.data(), kNothingAsked);
        m_memory.unlock();
    }
    m_timer.setInterval(kPollIntervalMs);
    // Queued, so each poll runs from the event loop rather than inside the timer's own emission.
    connect(&m_timer, &QTimer::timeout, this, &AppExtensions::readMemory, Qt::QueuedConnection);
}

AppExtensions::~AppExtensions() = default;

void AppExtensions::listen(bool on)
{
    if (on) {
        if (m_memory.isAttached() && !m_timer.isActive())
            m_timer.start();
    } else if (m_timer.isActive()) {
        m_timer.stop();
    }
}

void AppExtensions::showRunningApp()
{
    if (!m_memory.isAttached() || !m_memory.lock())
        return;
    WriteWord(m_memory.data(), kOpenWindow);
    m_memory.unlock();
}

void* AppExtensions::accessMemoryData()
{
    return m_memory.data();
}

void AppExtensions::readMemory()
{
    if (!m_memory.isAttached() || !m_memory.lock())
        return;
    bool asked = false;
    // The read and the reset happen under one lock, so one request is consumed once and one window
    // show follows.
    if (ReadWord(m_memory.data()) == kOpenWindow) {
        WriteWord(m_memory.data(), kNothingAsked);
        asked = true;
    }
    m_memory.unlock();
    // Whatever shows the window runs without the mailbox locked, so a later
    // instance is never kept waiting on it.
    if (asked)
        emit sigOpenWindow();
}

} // namespace Platform
