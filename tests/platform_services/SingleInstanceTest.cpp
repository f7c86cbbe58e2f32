// Single instance across real processes: the test binary runs itself again
// as a later (or crashed first) instance.
#include "Launcher.h"
#include "Mailbox.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>

namespace {

constexpr int kWaitMs = 60000; // a failure bound only
constexpr int kRanAsFirst = 3;

const char* const kRoleVar = "QUARNEL_TEST_INSTANCE_ROLE";
const char* const kLaunchVar = "QUARNEL_TEST_LAUNCH_KEY";
const char* const kMailboxVar = "QUARNEL_TEST_MAILBOX_KEY";

std::unique_ptr<Mailbox> MakeExtensions(const QString& mailbox)
{
    return std::make_unique<Mailbox>(mailbox);
}

// What main does at start-up, as a separate process.
int RunRole(const QByteArray& role)
{
    const QString launchKey = qEnvironmentVariable(kLaunchVar);
    const QString mailboxKey = qEnvironmentVariable(kMailboxVar);
    if (role == "second") {
        Platform::Launcher launcher(launchKey);
        auto extensions = MakeExtensions(mailboxKey);
        if (!launcher.isOtherInstanceRunning())
            return kRanAsFirst;
        extensions->showRunningApp();
        return 0;
    }
    if (role == "first") {
        // Lives until the test kills it, and never beyond the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        Platform::Launcher launcher(launchKey);
        if (launcher.isOtherInstanceRunning())
            return 4;
        auto extensions = MakeExtensions(mailboxKey);
        std::fputs("first\n", stdout);
        std::fflush(stdout);
        for (;;)
            pause();
    }
    return 5;
}

class SingleInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Run as a child role when asked to, and end there.
        const QByteArray role = qgetenv(kRoleVar);
        if (!role.isEmpty())
            std::exit(RunRole(role));
        newKeys();
    }

    // Segments of this test's own, apart from the application and from
    // tests running beside it.
    void newKeys()
    {
        const QString unique = QUuid::createUuid().toString(QUuid::Id128);
        launchKey = QStringLiteral("QUARNEL_TEST_LAUNCH_") + unique;
        mailboxKey = QStringLiteral("QUARNEL_TEST_MAILBOX_") + unique;
    }

    void startInstance(QProcess& process, const char* role)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRoleVar), QString::fromLatin1(role));
        env.insert(QString::fromLatin1(kLaunchVar), launchKey);
        env.insert(QString::fromLatin1(kMailboxVar), mailboxKey);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                                   .arg(QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()),
                                        QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name()));
        process.start(QCoreApplication::applicationFilePath(), {filter});
        ASSERT_TRUE(process.waitForStarted(kWaitMs));
    }

    // A later start of the application: its exit code.
    int runSecondStart()
    {
        QProcess process;
        startInstance(process, "second");
        EXPECT_TRUE(process.waitForFinished(kWaitMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    QString launchKey;
    QString mailboxKey;
};

TEST_F(SingleInstance, LaterStartsAskTheRunningInstanceOnceForItsWindow)
{
    for (int starts : {1, 3}) {
        SCOPED_TRACE(starts);
        newKeys();
        Platform::Launcher launcher(launchKey);
        ASSERT_FALSE(launcher.isOtherInstanceRunning());
        // As in the application: main's object keeps the mailbox, the
        // application's own one listens.
        auto mainExtensions = MakeExtensions(mailboxKey);
        auto appExtensions = MakeExtensions(mailboxKey);
        QSignalSpy opened(appExtensions.get(), &Platform::AppExtensions::sigOpenWindow);
        appExtensions->listen(true);

        // The later starts all end before the first poll runs here.
        for (int i = 0; i < starts; ++i)
            EXPECT_EQ(runSecondStart(), 0);
        ASSERT_TRUE(opened.wait(kWaitMs));
        appExtensions->readMemory();
        EXPECT_EQ(opened.count(), 1);
    }
}

TEST_F(SingleInstance, CrashedFirstInstanceDoesNotBlockTheNextStart)
{
    QProcess first;
    startInstance(first, "first");
    // The test framework's own lines come first.
    QByteArray line;
    while (line != "first\n") {
        while (!first.canReadLine())
            ASSERT_TRUE(first.waitForReadyRead(kWaitMs)) << "the first instance did not start";
        line = first.readLine();
    }

    {
        // A running first instance is found, and the probe leaves it be.
        Platform::Launcher probe(launchKey);
        EXPECT_TRUE(probe.isOtherInstanceRunning());
    }
    EXPECT_EQ(runSecondStart(), 0);

    first.kill();
    ASSERT_TRUE(first.waitForFinished(kWaitMs));

    // Its segments stay behind; the next start still runs as the first
    // instance, and a start after that hands over to it.
    Platform::Launcher launcher(launchKey);
    EXPECT_FALSE(launcher.isOtherInstanceRunning());
    auto extensions = MakeExtensions(mailboxKey);
    QSignalSpy opened(extensions.get(), &Platform::AppExtensions::sigOpenWindow);
    // The crashed instance never read the earlier request.
    extensions->readMemory();
    opened.clear();
    extensions->listen(true);
    EXPECT_EQ(runSecondStart(), 0);
    EXPECT_TRUE(opened.wait(kWaitMs));
}

TEST_F(SingleInstance, WithoutSecondInstanceTheLauncherRunsAsFirst)
{
    EXPECT_EQ(runSecondStart(), kRanAsFirst);
}

} // namespace
