/*
 * Reads the DSP's host-data record once at construction, trusting its addresses and counts only
 * after the magic word matches, and runs the refresh handshake: set a flag word to 1, then poll it
 * every PollIntervalMs through the WaitClock until the DSP writes 0.
 */
#include "orvix/WnxHostData2.h"

#include "orvix/WaitClock.h"

namespace Devices {

WnxHostData2::WnxHostData2(R2ClibTransport* transport, unsigned address, const WaitClock* clock)
    : IDeviceData(transport, address), m_clock(clock ? clock : &WaitClock::System())
{
    // Address 0 is what a failed pointer read gives; there is no record there.
    if (address == 0 || !FitsInMemory(address, CmdQueueFlag + 1))
        return;
    unsigned magic = 0;
    if (!readField(MagicField, magic) || magic != Magic)
        return;
    m_valid = true;
    m_meterIdsAddr = readField(IdsAddr);
    m_metersCount = readField(IdsCount);
    m_meterValuesAddr = readField(MetersValuesAddr);
    m_paramIdsAddr = readField(IdsAddr);
    m_paramsCount = readField(IdsCount);
    m_paramValuesAddr = readField(ParamsValuesAddr);
    m_cmdQueueAddr = readField(CmdQueueAddr);
    m_cmdQueueLen = readField(CmdQueueLen);
}

bool WnxHostData2::isValid() const
{
    return m_valid;
}

unsigned WnxHostData2::readFieldRecord(Record field)
{
    return readField(field);
}

bool WnxHostData2::writeFieldRecord(Record field, unsigned value)
{
    return writeField(field, value);
}

bool WnxHostData2::waitForUpdate(WaitReason reason, qint64 timeoutMs)
{
    static constexpr Record FlagOf[] = {MetersFlag, ParamsFlag, CmdQueueFlag};
    // FlagOf has three entries; a later reason would index past it.
    if (reason > WaitCommandQueue)
        return false;
    const Record flag = FlagOf[reason];
    if (!writeField(flag, 1))
        return false;

    const qint64 start = m_clock->nowMs();
    unsigned value = 1;
    // The first poll comes before any deadline check, so a timeoutMs of 0 still reads the flag
    // once.
    m_clock->sleepMs(PollIntervalMs);
    if (!readField(flag, value))
        return false;
    if (value == 0)
        return true;
    while (m_clock->nowMs() - start < timeoutMs) {
        m_clock->sleepMs(PollIntervalMs);
        if (!readField(flag, value))
            return false;
        if (value == 0)
            return true;
    }
    return false;
}

} // namespace Devices
