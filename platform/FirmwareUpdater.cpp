/*
 * Fills the Enumer name tables for FirmwareUpdater's Status and FwType values. Status gets only a
 * name per value. FwType gets a name plus a display caption, and None as its default.
 */
#include "FirmwareUpdater.h"

using Platform::FirmwareUpdater;

template <>
void EnumerMetadataStorageHelper<FirmwareUpdater::Status>::FillData(Data& data)
{
    EnumerAppend(data, FirmwareUpdater::Status::WaitStart, "wait_start");
    EnumerAppend(data, FirmwareUpdater::Status::WaitDfu, "wait_dfu");
    EnumerAppend(data, FirmwareUpdater::Status::UpdateInProgress, "update_in_progress");
    EnumerAppend(data, FirmwareUpdater::Status::Succeeded, "succeeded");
    EnumerAppend(data, FirmwareUpdater::Status::SucceededPending, "succeeded_pending");
    EnumerAppend(data, FirmwareUpdater::Status::Failed, "failed");
    EnumerAppend(data, FirmwareUpdater::Status::FailedWaitDfu, "failed_wait_dfu");
}

template <>
void EnumerMetadataStorageHelper<FirmwareUpdater::FwType>::FillData(Data& data)
{
    // Chip names, shown as they are in every language.
    const auto append = [&data](FirmwareUpdater::FwType type, const char* name, const char* caption) {
        // The value is stored under its int key, with an Info of internal name and caption; both
        // are built from Latin-1 literals, so the caption is never translated.
        data.appendInternal(static_cast<int>(type), Info{QString::fromLatin1(name), QString::fromLatin1(caption)});
    };
    append(FirmwareUpdater::FwType::None, "none", "None");
    append(FirmwareUpdater::FwType::Alc4042, "alc4042", "USB");
    append(FirmwareUpdater::FwType::Gd32, "gd32", "MCU");
    append(FirmwareUpdater::FwType::Wnx7000, "wnx7000", "DSP");
    // None is the default, cast to uint32_t, which matches FwType's underlying type.
    data.setDefault(static_cast<uint32_t>(FirmwareUpdater::FwType::None));
}
