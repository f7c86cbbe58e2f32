// DNS-SD against a real Avahi daemon, run inside a private network and mount
// namespace of the test's own, so nothing is ever multicast on the machine's
// interfaces: the test binary runs itself again in there.
#include "mac/MacDnsSdImpl.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000; // a failure bound only
constexpr int kSkip = 77;

const char* const kName = "Quarnel";
const char* const kType = "_ru360ri-orientation_osc._udp";
constexpr unsigned short kPort = 9000;

const char* const kPhaseVar = "QUARNEL_TEST_DNSSD_PHASE";

// Loopback only, a /run of its own for the system bus and Avahi; when the
// script ends the private process namespace takes the daemons with it.
const char* const kNamespaceScript = R"(
self="$1"; filter="$2"
export AVAHI_COMPAT_NOWARN=1
mount -t tmpfs tmpfs /run || { echo "cannot mount a private /run" >&2; exit 77; }
ip link set lo up || { echo "cannot bring up loopback" >&2; exit 77; }
mkdir -p /run/dbus
dbus-daemon --system --fork || { echo "the system dbus-daemon did not start" >&2; exit 77; }
QUARNEL_TEST_DNSSD_PHASE=no-daemon "$self" "$filter" || exit $?
avahi-daemon --no-drop-root --no-rlimits -D || { echo "avahi-daemon did not start" >&2; exit 77; }
QUARNEL_TEST_DNSSD_PHASE=daemon "$self" "$filter"
)";

// Follows avahi-browse until the service's event shows up; the event loop runs
// meanwhile, since the publisher is served from it.
class Browser
{
public:
    Browser()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("avahi-browse"),
                        {QStringLiteral("--parsable"), QStringLiteral("--resolve"), QStringLiteral("--no-db-lookup"),
                         QString::fromLatin1(kType)});
    }
    ~Browser()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // The fields of the first line of this event ('+', '=' or '-') for our
    // service; empty when none came in time.
    QStringList waitFor(char event)
    {
        QStringList found;
        (void)QTest::qWaitFor(
            [&] {
                while (found.isEmpty() && m_process.canReadLine()) {
                    const QStringList fields =
                        QString::fromUtf8(m_process.readLine()).trimmed().split(QLatin1Char(';'));
                    if (fields.size() > 4 && fields.at(0) == QLatin1String(&event, 1)
                        && fields.at(3) == QLatin1String(kName) && fields.at(4) == QLatin1String(kType))
                        found = fields;
                }
                return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            kWaitMs);
        return found;
    }

private:
    QProcess m_process;
};

void RunInNamespace(const QByteArray& phase)
{
    Platform::MacDnsSdImpl publisher;
    if (phase == "no-daemon") {
        EXPECT_FALSE(publisher.registerService(kName, kType, kPort));
        EXPECT_FALSE(publisher.terminateService());
        return;
    }
    Browser browser;
    ASSERT_TRUE(publisher.registerService(kName, kType, kPort));
    EXPECT_FALSE(publisher.registerService(kName, kType, kPort + 1));

    const QStringList resolved = browser.waitFor('=');
    ASSERT_GT(resolved.size(), 8) << "the service was never seen";
    EXPECT_EQ(resolved.at(8), QString::number(kPort));

    EXPECT_TRUE(publisher.terminateService());
    EXPECT_FALSE(browser.waitFor('-').isEmpty()) << "the service was never withdrawn";
    EXPECT_FALSE(publisher.terminateService());

    EXPECT_TRUE(publisher.registerService(kName, kType, kPort));
    EXPECT_FALSE(browser.waitFor('=').isEmpty()) << "the service was not published again";
}

TEST(DnsSd, PublishesTheOrientationServiceInAPrivateNetwork)
{
    const QByteArray phase = qgetenv(kPhaseVar);
    if (!phase.isEmpty()) {
        RunInNamespace(phase);
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "a private network namespace for the Avahi daemon needs root";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("namespace.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kNamespaceScript);
    }
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromLatin1(info->test_suite_name()), QString::fromLatin1(info->name()));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"),
              {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--pid"), QStringLiteral("--fork"),
               QStringLiteral("--mount-proc"), QStringLiteral("sh"), script, QCoreApplication::applicationFilePath(),
               filter});
    if (!run.waitForStarted(kWaitMs))
        GTEST_SKIP() << "unshare is not available";
    ASSERT_TRUE(run.waitForFinished(5 * kWaitMs));
    const QString output = QString::fromLocal8Bit(run.readAll());
    if (run.exitCode() == kSkip || output.startsWith(QStringLiteral("unshare:")))
        GTEST_SKIP() << "no Avahi daemon could be started: " << qPrintable(output);
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << qPrintable(output);
}

} // namespace
