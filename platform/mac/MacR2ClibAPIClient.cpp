/*
 * Serves the Orvix codec client over the codec library, through one process-wide client built on
 * first use. That client initialises its library object under the library lock. openDevice probes
 * the codec with one DSP read and sets the open flag from the result. Every register access then
 * checks that flag, runs its library call under the same lock and, on failure, logs and closes.
 * close clears the flag and emits deviceGone only in the call that cleared it, so a burst of
 * failures gives one signal.
 */
#include "mac/MacR2ClibAPIClient.h"

#include "GlobalLogger.h"
#include "PlatformFactories.h"
#include "iRvcLib.h"

#include <mutex>

namespace Platform {

namespace {

// The library keeps one process-wide open device: one call at a time, from
// every client and thread.
std::mutex& libraryMutex()
{
    // A function-local static, so the mutex exists before any client locks it, the singleton
    // included.
    static std::mutex mutex;
    return mutex;
}

constexpr unsigned char kProbeDevice = 0x5A;
constexpr unsigned kProbeAddress = 0x1800C06A;
// No register access carries more; longer reads are refused before any buffer
// is made for them.
constexpr unsigned kMaxRegisterLength = 60;

} // namespace

// One shared client, built on first use; its destructor closes it when the program exits.
MacR2ClibAPIClient* MacR2ClibAPIClient::GetMacR2ClibAPIClient()
{
    static MacR2ClibAPIClient client;
    return &client;
}

R2ClibAPIClient* GetR2ClibAPIClient()
{
    return MacR2ClibAPIClient::GetMacR2ClibAPIClient();
}

MacR2ClibAPIClient::MacR2ClibAPIClient() : m_lib(std::make_unique<iRvcLib>())
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    m_lib->init();
}

MacR2ClibAPIClient::~MacR2ClibAPIClient()
{
    close();
}

// Width 2 gives 3; width 1 gives 1 for a single byte and 2 for more; any other width gives 4. For
// example, width 4 with length 8 gives 4.
unsigned MacR2ClibAPIClient::accessType(unsigned addressWidth, unsigned length)
{
    if (addressWidth == 2)
        return 3;
    if (addressWidth == 1)
        return length == 1 ? 1 : 2;
    return 4;
}

bool MacR2ClibAPIClient::openDevice()
{
    uint32_t scratch = 0;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        ok = m_lib->ReadI2CReg_DSP(kProbeDevice, kProbeAddress, &scratch, 2);
    }
    m_open = ok;
    return ok;
}

bool MacR2ClibAPIClient::close()
{
    // exchange tests and clears the flag in one step, so when two threads fail at once only one of
    // them emits deviceGone.
    if (!m_open.exchange(false))
        return false;
    emit deviceGone();
    return true;
}

bool MacR2ClibAPIClient::closeDevice()
{
    return close();
}

void MacR2ClibAPIClient::failFilter()
{
    GlobalLogger::Instance().message(QtDebugMsg, "read or write command failed, closing...");
    close();
}

bool MacR2ClibAPIClient::readSuperRegister(unsigned char device, unsigned char, unsigned addressWidth, unsigned reg,
                                           unsigned length, QByteArray& out)
{
    if (!m_open)
        return false;
    QByteArray bytes;
    // A length over the cap counts as a failed access, so it closes the device too.
    bool ok = length <= kMaxRegisterLength;
    if (ok) {
        bytes.resize(static_cast<int>(length));
        std::lock_guard<std::mutex> lock(libraryMutex());
        ok = m_lib->ReadI2CReg(device, reg, bytes.data(), length, accessType(addressWidth, length));
    }
    if (!ok) {
        failFilter();
        // On failure the caller's array is emptied, not left holding old bytes.
        out.resize(0);
        return false;
    }
    out = bytes;
    return true;
}

bool MacR2ClibAPIClient::writeSuperRegister(unsigned char device, unsigned char, unsigned addressWidth, unsigned reg,
                                            QByteArray data)
{
    if (!m_open)
        return false;
    const auto length = static_cast<unsigned>(data.size());
    bool ok;
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        ok = m_lib->WriteI2CReg(device, reg, data.constData(), length, accessType(addressWidth, length));
    }
    if (!ok)
        failFilter();
    return ok;
}

bool MacR2ClibAPIClient::readRegisterDsp(unsigned char device, unsigned address, unsigned& value, unsigned length)
{
    if (!m_open)
        return false;
    // value is written back only on success; on failure it keeps what the caller passed.
    uint32_t read = value;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        ok = m_lib->ReadI2CReg_DSP(device, address, &read, length);
    }
    if (!ok) {
        failFilter();
        return false;
    }
    value = read;
    return true;
}

bool MacR2ClibAPIClient::writeRegisterDsp(unsigned char device, unsigned address, unsigned value, unsigned length)
{
    if (!m_open)
        return false;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        ok = m_lib->WriteI2CReg_DSP(device, address, value, length);
    }
    if (!ok)
        failFilter();
    return ok;
}

} // namespace Platform

// Compiled here rather than in the library's shared moc unit, so that a program
// using only this client does not pull in the other platform classes.
#include "moc_MacR2ClibAPIClient.cpp"
