#pragma once

#include "orvix/IDeviceData.h"
#include "orvix/WnxIdsTable.h"

namespace Devices {

// The DSP's personalization parameters, indexed by id.
class WnxParams2 : public IDeviceData
{
public:
    using Record = unsigned;

    static constexpr Record InterAuralArc = 9;
    static constexpr Record HeadCircumference = 10;
    static constexpr Record RoomAmbience = 11;

    WnxParams2(R2ClibTransport* transport, unsigned idsAddress, unsigned count, unsigned valuesAddress);

    bool isValid() const override;

    // False for an unsupported id or a failed read.
    bool readFieldRecord(Record id, unsigned& out);
    bool readCmFieldRecord(Record id, double& cm);
    bool readHeadCircumference(double& cm);
    bool readInterAuralArc(double& cm);
    bool readRoomAmbience(double& ambience);

private:
    WnxIdsTable m_ids;
};

} // namespace Devices
