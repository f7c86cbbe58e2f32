#include "RecordingDnsSd.h"

#include "LogText.h"
#include "OscMessage.h"
#include "ui_mediators/UIOscMediator.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <climits>
#include <memory>
#include <vector>

using UIMediators::UIOscMediator;

namespace {

constexpr const char* kQuaternionLine = "/ru360ri/orientation/quaternion ffff";

// liblo's oscdump listening on a loopback port: an independent receiver.
class OscDump
{
public:
    OscDump()
    {
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
        port = probe.localPort();
        probe.close();
        m_process.setProgram("oscdump");
        m_process.setArguments({"-L", QString::number(port)});
        m_process.start();
        started = m_process.waitForStarted(10000);
        // Ready once it prints a message of ours.
        started = started && QTest::qWaitFor([this] { return mark("/ready"); }, 20000);
    }
    ~OscDump()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    QStringList lines()
    {
        m_buffer += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_buffer).split('\n', Qt::SkipEmptyParts);
    }
    int count(const QString& prefix)
    {
        int n = 0;
        // Each line is a time stamp, the address, the type tags and the values.
        for (const QString& line : lines())
            n += line.section(' ', 1).startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Sends a message of our own and waits until it is printed: everything
    // sent to this port before it has arrived by then.
    bool mark(const QByteArray& address)
    {
        const Utils::OscMessageWriter writer(address.constData(), 32, 0);
        QUdpSocket().writeDatagram(writer.getBytes(), QHostAddress::LocalHost, port);
        return QTest::qWaitFor([&] { return count(address) > 0; }, 1000);
    }
    bool waitQuaternions(int atLeast)
    {
        return QTest::qWaitFor([&] { return count(kQuaternionLine) >= atLeast; }, 10000);
    }

    quint16 port = 0;
    bool started = false;

private:
    QProcess m_process;
    QByteArray m_buffer;
};

int OscSend(quint16 port, const QStringList& typesAndValues)
{
    QStringList args{"127.0.0.1", QString::number(port), "/ru360ri/orientation/subscribe"};
    return QProcess::execute("oscsend", args + typesAndValues);
}

QByteArray Subscription(int duration, int port)
{
    Utils::OscMessageWriter writer("/ru360ri/orientation/subscribe", 32, 8);
    writer.addInt32(duration);
    writer.addInt32(port);
    return writer.getBytes();
}

struct OscFixture : ::testing::Test
{
    std::shared_ptr<RecordingDnsSd::State> dns = std::make_shared<RecordingDnsSd::State>();
    qint64 nowMs = 5'000'000;
    UIOscMediator osc{std::make_unique<RecordingDnsSd>(dns), nullptr, [this] { return nowMs; }};

    quint16 enable()
    {
        osc.setOscEnabled(true);
        return quint16(dns->port);
    }
    bool waitCount(int n)
    {
        return QTest::qWaitFor([&] { return osc.subscriberCount() == n; }, 10000);
    }
};

} // namespace

TEST_F(OscFixture, SubscriberGetsTheOrientationWhileItLastsAndRenewalExtends)
{
    OscDump dump;
    ASSERT_TRUE(dump.started);
    const quint16 port = enable();
    ASSERT_NE(port, 0);
    EXPECT_EQ(port, osc.localPort());
    EXPECT_EQ(dns->calls, (std::vector<std::string>{"register Quarnel _ru360ri-orientation_osc._udp "
                                                    + std::to_string(port)}));
    EXPECT_FALSE(osc.isSending());

    osc.updateHeadPosition(QQuaternion(0.125f, 0.25f, 0.5f, 0.75f));
    ASSERT_EQ(OscSend(port, {"ii", "10000", QString::number(dump.port)}), 0);
    ASSERT_TRUE(dump.waitQuaternions(3));
    EXPECT_EQ(dump.count(QString(kQuaternionLine) + " 0.250000 0.500000 0.750000 0.125000"), dump.count(kQuaternionLine));
    EXPECT_EQ(osc.subscriberCount(), 1);

    // Renewed 9 s in, it lasts 10 s from there: still sending at 14 s.
    nowMs += 9000;
    ASSERT_EQ(OscSend(port, {"ii", "10000", QString::number(dump.port)}), 0);
    ASSERT_TRUE(dump.mark("/renewed"));
    nowMs += 5000;
    const int before = dump.count(kQuaternionLine);
    ASSERT_TRUE(dump.waitQuaternions(before + 3));
    EXPECT_EQ(osc.subscriberCount(), 1);

    // Past its expiry: dropped, and the sender goes idle.
    nowMs += 5001;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !osc.isSending(); }, 10000));
    EXPECT_EQ(osc.subscriberCount(), 0);
    ASSERT_TRUE(dump.mark("/stopped"));
    const int atStop = dump.count(kQuaternionLine);
    QTest::qWait(5 * UIOscMediator::SendIntervalMs);
    ASSERT_TRUE(dump.mark("/later"));
    EXPECT_EQ(dump.count(kQuaternionLine), atStop);
}

TEST_F(OscFixture, MalformedAndOutOfRangeSubscriptionsAreDropped)
{
    OscDump dump, other;
    ASSERT_TRUE(dump.started && other.started);
    const quint16 port = enable();
    const QString target = QString::number(dump.port);
    const QStringList bad[] = {
        {"ii", "10000", "70000"},
        {"ii", "10000", "-1"},
        {"if", "10000", "9000.0"},
        {"fi", "10000.0", target},
        {"iii", "10000", target, "1"},
        {"i", "10000"},
        {"is", "10000", target},
    };
    for (const QStringList& args : bad)
        ASSERT_EQ(OscSend(port, args), 0) << args.join(' ').toStdString();
    // A valid one behind them: once it counts, the others were read.
    ASSERT_EQ(OscSend(port, {"ii", "10000", QString::number(other.port)}), 0);
    ASSERT_TRUE(waitCount(1));
    ASSERT_TRUE(other.waitQuaternions(2));
    ASSERT_TRUE(dump.mark("/end"));
    EXPECT_EQ(dump.count(kQuaternionLine), 0);

    // Another port of the same host is another entry.
    ASSERT_EQ(OscSend(port, {"ii", "10000", target}), 0);
    ASSERT_TRUE(waitCount(2));
    ASSERT_TRUE(dump.waitQuaternions(2));
}

TEST_F(OscFixture, SwitchingOffEmptiesTheListAndWithdrawsTheService)
{
    OscDump dump;
    ASSERT_TRUE(dump.started);
    const quint16 port = enable();
    ASSERT_EQ(OscSend(port, {"ii", "60000", QString::number(dump.port)}), 0);
    ASSERT_TRUE(dump.waitQuaternions(1));

    osc.setOscEnabled(false);
    EXPECT_EQ(osc.subscriberCount(), 0);
    EXPECT_FALSE(osc.isSending());
    EXPECT_FALSE(dns->registered);
    EXPECT_EQ(dns->calls.back(), "terminate");

    // On again: the same port, and new subscriptions are needed.
    EXPECT_EQ(enable(), port);
    EXPECT_TRUE(dns->registered);
    EXPECT_EQ(osc.subscriberCount(), 0);
}

// The window shows no port: the log names the one bound, with or without a
// DNS-SD service to advertise it.
TEST(OscMediator, LogsThePortItListensOnBesideTheDnsSdOutcome)
{
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        auto dns = std::make_shared<RecordingDnsSd::State>();
        dns->available = available;
        UIOscMediator osc(std::make_unique<RecordingDnsSd>(dns));
        // The port the line must name is the one that answers a subscription.
        QUdpSocket peer;
        ASSERT_TRUE(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const QString logBefore = LogText();
        osc.setOscEnabled(true);
        ASSERT_NE(dns->port, 0);
        const quint16 port = quint16(dns->port);
        peer.writeDatagram(Subscription(10000, peer.localPort()), QHostAddress::LocalHost, port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingDatagrams(); }, 10000));

        // An earlier socket of the run may have had the same port.
        const QString line = QStringLiteral("Orientation link on UDP port %1, %2\n")
                                 .arg(port)
                                 .arg(available ? QStringLiteral("advertised by DNS-SD as \"Quarnel\"")
                                                : QStringLiteral("not advertised by DNS-SD"));
        EXPECT_EQ(LogText().count(line), logBefore.count(line) + 1) << line.toStdString();
    }
}

TEST_F(OscFixture, AtMostSixteenSubscribersAndDurationsAreBounded)
{
    const quint16 port = enable();
    std::vector<std::unique_ptr<QUdpSocket>> peers;
    for (int i = 0; i < UIOscMediator::MaxSubscribers + 1; ++i) {
        peers.push_back(std::make_unique<QUdpSocket>());
        ASSERT_TRUE(peers.back()->bind(QHostAddress(QHostAddress::LocalHost), 0));
    }
    auto subscribe = [&](QUdpSocket& peer, int duration) {
        peer.writeDatagram(Subscription(duration, peer.localPort()), QHostAddress::LocalHost, port);
    };
    for (int i = 0; i < UIOscMediator::MaxSubscribers; ++i)
        subscribe(*peers[size_t(i)], i == 0 ? INT_MAX : 1000);
    ASSERT_TRUE(waitCount(UIOscMediator::MaxSubscribers));

    auto refusals = [] { return LogText().count("new subscriptions refused"); };
    const int refusedBefore = refusals();
    QUdpSocket& seventeenth = *peers.back();
    // A renewal for a listed peer is still taken; sent first, it is read
    // before the refused one is logged.
    nowMs += 500;
    subscribe(*peers[1], 100000);
    subscribe(seventeenth, 1000);
    subscribe(seventeenth, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusals() > refusedBefore; }, 10000));
    nowMs += 1000; // all but the first (a day) and the renewed one expire
    ASSERT_TRUE(waitCount(2));
    EXPECT_EQ(refusals(), refusedBefore + 1);
    EXPECT_FALSE(seventeenth.hasPendingDatagrams());

    // Longer than a day counts as a day.
    nowMs += qint64(UIOscMediator::MaxDurationMs) - 1500;
    ASSERT_TRUE(peers[0]->waitForReadyRead(10000) || peers[0]->hasPendingDatagrams());
    nowMs += 1;
    ASSERT_TRUE(waitCount(0));
}

TEST_F(OscFixture, ZeroOrNegativeDurationEndsAtTheNextTick)
{
    const quint16 port = enable();
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    for (int duration : {0, -5, INT_MIN}) {
        SCOPED_TRACE(duration);
        peer.writeDatagram(Subscription(duration, peer.localPort()), QHostAddress::LocalHost, port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return osc.isSending(); }, 10000));
        nowMs += 1;
        ASSERT_TRUE(waitCount(0));
    }
}
