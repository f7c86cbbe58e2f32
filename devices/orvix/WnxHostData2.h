#pragma once

#include "orvix/IDeviceData.h"

#include <QtGlobal>

namespace Devices {

class WaitClock;

// The DSP's host-data record: where the meters, params and command queue
// live, and the flags of the refresh handshake.
class WnxHostData2 : public IDeviceData
{
public:
    static constexpr unsigned Magic = 0x32444857; // "WHD2"

    enum Record : unsigned
    {
        MagicField = 0,
        ParamsValuesAddr = 6,
        ParamsFlag = 7,
        IdsCount = 8,
        IdsAddr = 9,
        MetersValuesAddr = 10,
        MetersFlag = 11,
        CmdQueueLen = 12,
        CmdQueueAddr = 13,
        CmdQueueFlag = 14,
    };

    enum WaitReason : unsigned
    {
        WaitMeters = 0,
        WaitParams = 1,
        WaitCommandQueue = 2,
    };

    WnxHostData2(R2ClibTransport* transport, unsigned address, const WaitClock* clock = nullptr);

    bool isValid() const override;

    unsigned getWnxMeter2IdsAddr() const { return m_meterIdsAddr; }
    unsigned getWnxMetersCount() const { return m_metersCount; }
    unsigned getWnxMeter2ValuesAddr() const { return m_meterValuesAddr; }
    unsigned getWnxParamsIdsAddr() const { return m_paramIdsAddr; }
    unsigned getWnxParamsCount() const { return m_paramsCount; }
    unsigned getWnxParamsValuesAddr() const { return m_paramValuesAddr; }
    unsigned getWnxCmdQueueAddr() const { return m_cmdQueueAddr; }
    unsigned getWnxCmdQueueLen() const { return m_cmdQueueLen; }

    unsigned readFieldRecord(Record field);
    bool writeFieldRecord(Record field, unsigned value);

    // Raises the reason's flag and waits until the DSP clears it. False on a
    // failed access or when the flag is still set after `timeoutMs`.
    bool waitForUpdate(WaitReason reason, qint64 timeoutMs);

private:
    static constexpr int PollIntervalMs = 5;

    const WaitClock* m_clock;
    bool m_valid = false;
    unsigned m_meterIdsAddr = 0;
    unsigned m_metersCount = 0;
    unsigned m_meterValuesAddr = 0;
    unsigned m_paramIdsAddr = 0;
    unsigned m_paramsCount = 0;
    unsigned m_paramValuesAddr = 0;
    unsigned m_cmdQueueAddr = 0;
    unsigned m_cmdQueueLen = 0;
};

} // namespace Devices
