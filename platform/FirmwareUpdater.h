#pragma once

#include "Enumer.h"
#include "IDeviceImpl.h"

#include <QObject>

#include <cstdint>
#include <vector>

namespace Platform {

// Installs the firmware of the Orvix's three chips from one firmware file, or
// runs a recovery install.
class FirmwareUpdater : public QObject
{
    Q_OBJECT

public:
    enum class Status : uint32_t
    {
        WaitStart = 0,        // ready to start
        WaitDfu = 1,          // in progress
        UpdateInProgress = 2, // in progress
        Succeeded = 3,
        SucceededPending = 4, // the headphone must be re-plugged and the update run again
        Failed = 5,
        FailedWaitDfu = 6,
    };

    enum class FwType : uint32_t
    {
        None = 0,
        Alc4042 = 1, // USB audio codec
        Gd32 = 2,    // microcontroller
        Wnx7000 = 3, // head-tracking DSP
    };

    struct StatusParams
    {
        float progress;  // 0 to 1
        uint32_t field1; // not read by any caller
        uint32_t field2; // not read by any caller
        FwType fwType;   // the chip being written
    };

    enum PartState : uint32_t
    {
        PartInstalled = 0,
        PartUpToDate = 1,
        PartPending = 2, // another run is needed
    };

    struct PartInfo
    {
        FwType type;
        uint32_t version; // 0 when there is none to show
        uint32_t state;   // a PartState
    };

    using QObject::QObject;
    ~FirmwareUpdater() override = default;

    // Fills params, when given, with the progress.
    virtual Status getStatus(StatusParams* params) = 0;
    virtual bool start(const Devices::SharedDeviceImpl& device) = 0;
    virtual bool recover() = 0;
    // False when every chip is up to date already; getPartsInfo then tells.
    virtual bool prepare(unsigned alc4042Version, unsigned gd32Version, unsigned wnx7000Version) = 0;
    virtual std::vector<PartInfo> getPartsInfo() = 0;

signals:
    void sigStatusChanged();
    void sigProgressChanged();
    void sigFwTypeChanged();
};

} // namespace Platform

template <>
void EnumerMetadataStorageHelper<Platform::FirmwareUpdater::Status>::FillData(Data& data);
template <>
void EnumerMetadataStorageHelper<Platform::FirmwareUpdater::FwType>::FillData(Data& data);
