// The orientation send loop with 16 subscribers on loopback: the CPU one tick
// costs, and how evenly the datagrams reach one of the subscribers.
#include "OscMessage.h"
#include "ui_mediators/UIOscMediator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using UIMediators::UIOscMediator;
using Clock = std::chrono::steady_clock;

constexpr int kSubscribers = UIOscMediator::MaxSubscribers;

QByteArray Subscription(int port)
{
    Utils::OscMessageWriter writer("/ru360ri/orientation/subscribe", 32, 8);
    writer.addInt32(24 * 3600 * 1000);
    writer.addInt32(port);
    return writer.getBytes();
}

// A plain blocking socket on 127.0.0.1, read on a thread of its own so the
// arrival times do not wait for the sender's event loop.
class TimedReceiver
{
public:
    TimedReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        timeval timeout{0, 200 * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~TimedReceiver() { ::close(m_fd); }

    // Arrival times of the next `count` datagrams, in milliseconds.
    std::vector<double> collect(size_t count, const std::atomic<bool>& stop)
    {
        std::vector<double> times;
        char buffer[256];
        while (times.size() < count && !stop) {
            if (::recv(m_fd, buffer, sizeof buffer, 0) > 0)
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
        }
        return times;
    }

    quint16 port = 0;

private:
    int m_fd = -1;
};

struct Rig
{
    UIOscMediator osc{nullptr};
    std::vector<std::unique_ptr<QUdpSocket>> peers;

    // `first` subscribes the receiver at that port in place of one peer.
    explicit Rig(quint16 first = 0)
    {
        osc.setOscEnabled(true);
        osc.updateHeadPosition(QQuaternion(0.9f, 0.1f, 0.2f, 0.3f));
        for (int i = 0; i < kSubscribers; ++i) {
            peers.push_back(std::make_unique<QUdpSocket>());
            peers.back()->bind(QHostAddress(QHostAddress::LocalHost), 0);
            const quint16 port = (i == 0 && first) ? first : peers.back()->localPort();
            peers.back()->writeDatagram(Subscription(port), QHostAddress::LocalHost, osc.localPort());
        }
        QElapsedTimer waited;
        waited.start();
        while (osc.subscriberCount() < kSubscribers && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    void drain()
    {
        for (auto& p : peers) {
            while (p->hasPendingDatagrams())
                p->receiveDatagram(64);
        }
    }
};

// One tick: build the message once and send it to every subscriber.
void BM_SendTick16Subscribers(benchmark::State& state)
{
    Rig rig;
    if (rig.osc.subscriberCount() != kSubscribers) {
        state.SkipWithError("subscribers did not register");
        return;
    }
    int sinceDrain = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(&rig.osc, "sendOsc", Qt::DirectConnection);
        if (++sinceDrain == 100) {
            state.PauseTiming();
            rig.drain();
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    state.counters["datagrams_per_tick"] = kSubscribers;
}
BENCHMARK(BM_SendTick16Subscribers)->Unit(benchmark::kMicrosecond);

// The timer-driven loop for about ten seconds; reports the spacing at one
// receiver: median, and the share of gaps within 2 ms of that median.
void BM_DatagramSpacing(benchmark::State& state)
{
    TimedReceiver receiver;
    Rig rig(receiver.port);
    if (rig.osc.subscriberCount() != kSubscribers) {
        state.SkipWithError("subscribers did not register");
        return;
    }
    constexpr size_t kGaps = 300;
    std::vector<double> gaps;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<double> times;
        std::thread reader([&] { times = receiver.collect(kGaps + 1, stop); });
        // A plain event loop, as in the program: the other peers are read as
        // their datagrams arrive.
        QEventLoop loop;
        for (auto& peer : rig.peers)
            QObject::connect(peer.get(), &QUdpSocket::readyRead, &loop, [&rig] { rig.drain(); });
        QTimer::singleShot(int(kGaps + 10) * UIOscMediator::SendIntervalMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        stop = true;
        reader.join();
        for (size_t i = 1; i < times.size(); ++i)
            gaps.push_back(times[i] - times[i - 1]);
    }
    if (gaps.empty()) {
        state.SkipWithError("no datagrams arrived");
        return;
    }
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const auto within = std::count_if(gaps.begin(), gaps.end(), [&](double g) { return std::fabs(g - median) <= 2.0; });
    state.counters["gaps"] = double(gaps.size());
    state.counters["spacing_median_ms"] = median;
    state.counters["within_2ms_pct"] = 100.0 * double(within) / double(gaps.size());
    state.counters["spacing_p5_ms"] = sorted[sorted.size() / 20];
    state.counters["spacing_p95_ms"] = sorted[sorted.size() * 19 / 20];
}
BENCHMARK(BM_DatagramSpacing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
