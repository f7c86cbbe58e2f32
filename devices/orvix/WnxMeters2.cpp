/*
 * Reads DSP meter values at valuesAddress, indexed by id, consulting a WnxIdsTable so only ids the
 * device lists are read.
 */
#include "orvix/WnxMeters2.h"

#include "orvix/Converters.h"

namespace Devices {

WnxMeters2::WnxMeters2(R2ClibTransport* transport, unsigned idsAddress, unsigned count, unsigned valuesAddress)
    : IDeviceData(transport, valuesAddress), m_ids(transport, idsAddress, count)
{
}

bool WnxMeters2::isValid() const
{
    return m_transport && m_base != 0 && m_ids.isValid();
}

bool WnxMeters2::readHeadPosition(QQuaternion& q)
{
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Ids are read in scalar, x, z, y order, so values[2] is z and values[3] is y; they are
    // swapped back into QQuaternion's (scalar, x, y, z) order below.
    const Record ids[4] = {HeadScalar, HeadX, HeadZ, HeadY};
    for (int i = 0; i < 4; ++i) {
        if (!m_ids.isSupported(ids[i]))
            continue;
        unsigned word = 0;
        if (!readField(ids[i], word))
            return false;
        values[i] = static_cast<float>(Converters::Q31ToDouble(word));
    }
    q = QQuaternion(values[0], values[1], values[3], values[2]);
    return true;
}

unsigned WnxMeters2::readFieldRecord(Record id)
{
    return m_ids.isSupported(id) ? readField(id) : 0;
}

} // namespace Devices
