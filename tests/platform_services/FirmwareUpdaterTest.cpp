/*
 * Pins the Enumer tables for updater status and firmware type: keys, captions, numeric values,
 * defaults and the invalid marker. It also checks that the all-firmware updater, the key simulator
 * and the driver uninstaller refuse every request. They emit no signal and leave output buffers
 * untouched.
 */
#include "FirmwareUpdater.h"
#include "PlatformFactories.h"
#include "KeysSimulator.h"
#include "ZephyraDriversUninstaller.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using Platform::FirmwareUpdater;
using Status = FirmwareUpdater::Status;
using FwType = FirmwareUpdater::FwType;

TEST(FirmwareUpdaterTables, KeysCaptionsAndDefaults)
{
    const struct
    {
        Status value;
        const char* key;
    } statuses[] = {
        {Status::WaitStart, "wait_start"},
        {Status::WaitDfu, "wait_dfu"},
        {Status::UpdateInProgress, "update_in_progress"},
        {Status::Succeeded, "succeeded"},
        {Status::SucceededPending, "succeeded_pending"},
        {Status::Failed, "failed"},
        {Status::FailedWaitDfu, "failed_wait_dfu"},
    };
    for (const auto& row : statuses) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(Enumer<Status>::NameOrDefault(row.value, QString()), QLatin1String(row.key));
        // The fallback 99 is outside the table, so a failed lookup shows up as a mismatch instead
        // of passing by chance.
        EXPECT_EQ(Enumer<Status>::ValueOrDefault(QLatin1String(row.key), Status(99)), row.value);
    }
    // These numeric values are pinned along with the keys.
    EXPECT_EQ(static_cast<uint32_t>(Status::SucceededPending), 4u);
    EXPECT_EQ(static_cast<uint32_t>(Status::FailedWaitDfu), 6u);
    // No default: the default lookup gives the first value outside the table.
    EXPECT_EQ(static_cast<uint32_t>(Enumer<Status>::Default()), 7u);
    // Status has seven values numbered 0 to 6, so Default and Invalid are both 7.
    EXPECT_EQ(Enumer<Status>::Default(), Enumer<Status>::Invalid());

    const struct
    {
        uint32_t value;
        const char* key;
        const char* caption;
    } types[] = {
        {0, "none", "None"},
        {1, "alc4042", "USB"},
        {2, "gd32", "MCU"},
        {3, "wnx7000", "DSP"},
    };
    for (const auto& row : types) {
        SCOPED_TRACE(row.key);
        // Casting from the raw number also pins each value's number.
        const FwType type = static_cast<FwType>(row.value);
        EXPECT_EQ(Enumer<FwType>::NameOrDefault(type, QString()), QLatin1String(row.key));
        EXPECT_EQ(Enumer<FwType>::TranslationOrDefault(type, QString()), QLatin1String(row.caption));
    }
    // Unlike Status, FwType has a real default.
    EXPECT_EQ(Enumer<FwType>::Default(), FwType::None);
    EXPECT_EQ(static_cast<uint32_t>(Enumer<FwType>::Invalid()), 4u);
    // One past the table, further out, and all-ones all give the fallback caption.
    for (uint32_t beyond : {4u, 5u, 0xFFFFFFFFu})
        EXPECT_EQ(Enumer<FwType>::TranslationOrDefault(static_cast<FwType>(beyond), QStringLiteral("?")),
                  QStringLiteral("?"));
}

TEST(AllFwUpdater, InstallAndRecoveryFailAtOnceWithoutSignals)
{
    // Created with an empty string and two null pointers.
    const std::unique_ptr<FirmwareUpdater> updater = Platform::CreateAllFwUpdater(QString(), nullptr, nullptr);
    ASSERT_TRUE(updater);
    QSignalSpy status(updater.get(), &FirmwareUpdater::sigStatusChanged);
    QSignalSpy progress(updater.get(), &FirmwareUpdater::sigProgressChanged);
    QSignalSpy type(updater.get(), &FirmwareUpdater::sigFwTypeChanged);

    // A null output pointer is accepted.
    EXPECT_EQ(updater->getStatus(nullptr), Status::Failed);
    FirmwareUpdater::StatusParams params;
    // The 0xA5 pattern exposes any write to the struct, which the memcmp below checks.
    std::memset(&params, 0xA5, sizeof params);
    FirmwareUpdater::StatusParams before = params;
    EXPECT_EQ(updater->getStatus(&params), Status::Failed);
    EXPECT_EQ(std::memcmp(&params, &before, sizeof params), 0);

    EXPECT_FALSE(updater->prepare(1, 2, 3));
    EXPECT_FALSE(updater->start(nullptr));
    EXPECT_FALSE(updater->recover());
    EXPECT_TRUE(updater->getPartsInfo().empty());
    // A zero sum means none of the three signals fired.
    EXPECT_EQ(status.count() + progress.count() + type.count(), 0);
}

TEST(InertServices, RefuseWithoutSideEffects)
{
    // Refused with both false and true as the second argument.
    EXPECT_FALSE(Platform::GetKeysSimulator()->sendKeyPress(0x20, true));
    EXPECT_FALSE(Platform::GetKeysSimulator()->sendKeyPress(0x20, false));

    using Uninstaller = Platform::IZephyraDriversUninstaller;
    const std::unique_ptr<Uninstaller> uninstaller = Platform::CreateZephyraDriversUninstaller();
    ASSERT_TRUE(uninstaller);
    EXPECT_FALSE(Uninstaller::IsSupported());
    QSignalSpy changed(uninstaller.get(), &Uninstaller::sigStatusChanged);
    uninstaller->start();
    // start leaves the status at DrFailed and emits nothing.
    EXPECT_EQ(uninstaller->getStatus(), Uninstaller::DrFailed);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(Platform::ZephyraDriversHelper::IsAnyZephyraConnected());
    // Even with no device reported as connected, the uninstall call returns DrDeviceConnected.
    EXPECT_EQ(Platform::ZephyraDriversHelper::UninstallZephyraDrivers(), Uninstaller::DrDeviceConnected);
}

} // namespace
