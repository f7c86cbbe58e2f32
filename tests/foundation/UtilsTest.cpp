/*
 * Checks small shared helpers: which thread counts as main, the one shared empty QString, the
 * success and fail words, the ASCII test, the application info text and the enum hasher.
 */
#include "DeviceTypes.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <thread>
#include <unordered_map>

TEST(MainThreadMarker, OnlyTheMarkedThreadIsMain)
{
    EXPECT_TRUE(Utils::IsMainThread());
    bool workerSeesMain = true;
    // A freshly started thread is not the marked one, so it reads false.
    std::thread([&] { workerSeesMain = Utils::IsMainThread(); }).join();
    EXPECT_FALSE(workerSeesMain);
}

TEST(DummyQString, IsOneSharedEmptyString)
{
    EXPECT_TRUE(Utils::GetDummyQString().isEmpty());
    // Same address on each call: one object is returned by reference, not a new empty string.
    EXPECT_EQ(&Utils::GetDummyQString(), &Utils::GetDummyQString());
}

TEST(TextHelpers, SuccessFailAndAscii)
{
    EXPECT_STREQ(Utils::GetStrSuccessFail(true), "success");
    EXPECT_STREQ(Utils::GetStrSuccessFail(false), "fail");
    EXPECT_TRUE(Utils::IsAsciiOnly(QStringLiteral("abc")));
    EXPECT_TRUE(Utils::IsAsciiOnly(QString()));
    // 0x7F is the last ASCII code and passes, 0x80 is the first to fail, and an empty string has
    // nothing to fail on.
    EXPECT_TRUE(Utils::IsAsciiOnly(QString(QChar(0x7F))));
    EXPECT_FALSE(Utils::IsAsciiOnly(QStringLiteral("caf\u00e9")));
    EXPECT_FALSE(Utils::IsAsciiOnly(QString(QChar(0x80))));
}

TEST(ApplicationInfo, ThreeLinesWithTheBuildAndRunVersions)
{
    // Sets the name and version the third line is built from.
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.126"));
    const QStringList lines = Utils::GetApplicationInfo().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].isEmpty()) << "each line ends in a newline";
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OS: ") + QSysInfo::prettyProductName() + QStringLiteral("; ")));
    EXPECT_TRUE(lines[0].endsWith(QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()));
    EXPECT_EQ(lines[1], QStringLiteral("Qt versions: compiled = %1; linked = %2")
                            .arg(QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion())));
    EXPECT_EQ(lines[2], QStringLiteral("Quarnel version: 3.1.126"));
}

TEST(EnumHasher, HashIsTheIntegerValue)
{
    // The hash is the enumerator's integer value, which lets enum keys go into an unordered_map.
    EXPECT_EQ(Utils::EnumHasher()(ZephyraHwType::XboxDongle), 3u);
    std::unordered_map<DeviceType, int, Utils::EnumHasher> map{{DeviceType::Orvix, 1}, {DeviceType::Zephyra, 3}};
    EXPECT_EQ(map.at(DeviceType::Zephyra), 3);
}
