#pragma once

#include "orvix/IDeviceData.h"
#include "orvix/WnxIdsTable.h"

#include <QQuaternion>

namespace Devices {

// The DSP's live values, indexed by id.
class WnxMeters2 : public IDeviceData
{
public:
    using Record = unsigned;

    // Head orientation: scalar, x, z, y in this id order.
    static constexpr Record HeadScalar = 13;
    static constexpr Record HeadX = 14;
    static constexpr Record HeadZ = 15;
    static constexpr Record HeadY = 16;

    WnxMeters2(R2ClibTransport* transport, unsigned idsAddress, unsigned count, unsigned valuesAddress);

    bool isValid() const override;

    // Unsupported ids give 0; a failed read of a supported id fails the call.
    bool readHeadPosition(QQuaternion& q);
    // The value of a supported id, else 0.
    unsigned readFieldRecord(Record id);

private:
    WnxIdsTable m_ids;
};

} // namespace Devices
