/*
 * Reads personalization parameters at valuesAddress by id, checking the WnxIdsTable first, and
 * converts the centimetre and room-ambience words through Converters.
 */
#include "orvix/WnxParams2.h"

#include "orvix/Converters.h"

namespace Devices {

WnxParams2::WnxParams2(R2ClibTransport* transport, unsigned idsAddress, unsigned count, unsigned valuesAddress)
    : IDeviceData(transport, valuesAddress), m_ids(transport, idsAddress, count)
{
}

bool WnxParams2::isValid() const
{
    return m_transport && m_base != 0 && m_ids.isValid();
}

bool WnxParams2::readFieldRecord(Record id, unsigned& out)
{
    // Short-circuits, so an unsupported id is never read and out is left as passed.
    return m_ids.isSupported(id) && readField(id, out);
}

bool WnxParams2::readCmFieldRecord(Record id, double& cm)
{
    unsigned word = 0;
    // On failure cm is not touched and the caller's previous value remains; readRoomAmbience
    // follows the same rule.
    if (!readFieldRecord(id, word))
        return false;
    cm = Converters::WnxUintToCm(word);
    return true;
}

bool WnxParams2::readHeadCircumference(double& cm)
{
    return readCmFieldRecord(HeadCircumference, cm);
}

bool WnxParams2::readInterAuralArc(double& cm)
{
    return readCmFieldRecord(InterAuralArc, cm);
}

bool WnxParams2::readRoomAmbience(double& ambience)
{
    unsigned word = 0;
    if (!readFieldRecord(RoomAmbience, word))
        return false;
    ambience = Converters::WnxUintToRoomAmbience(word);
    return true;
}

} // namespace Devices
