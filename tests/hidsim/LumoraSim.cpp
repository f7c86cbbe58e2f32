/*
 * Extends the firmware simulation with the Lumora's settings commands. answer tries lumoraAnswer
 * first, which serves buffered application-module requests and the direct battery read, and hands
 * everything else, or any command it does not know, to VoskFirmwareSim::answer. Settings and the
 * table of failing commands sit in a Shared block under its own mutex. successor passes that same
 * block to the object it builds, so values and injected failures carry over to it. plug stores the
 * new object as current in the shared firmware state before putting it on the bus.
 */
#include "LumoraSim.h"

namespace HidSim {

namespace {

constexpr uint8_t kAppModule = 0x43;
constexpr uint8_t kBatteryModule = 21;

// Little-endian: 300 becomes 2C 01 00 00.
std::vector<uint8_t> le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Bytes past the end read as zero, so a 2-byte {05, 01} gives 0x105 and an empty buffer gives 0.
uint32_t readLe32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// Packet bytes 16 on of a buffered request.
std::vector<uint8_t> dataOf(const VoskAccessorySim::Request& r)
{
    // A separate payload is used in preference to the bytes after the header.
    if (!r.payload.empty())
        return r.payload;
    if (r.body.size() <= VoskAccessorySim::kHeaderSize)
        return {};
    return std::vector<uint8_t>(r.body.begin() + VoskAccessorySim::kHeaderSize, r.body.end());
}

} // namespace

VoskFirmwareSim::Options LumoraSim::lumoraLayout()
{
    Options o;
    o.dual = true;
    o.flashSize = 0x400000;
    // Parameters, firmware, data of each set, in 4096-byte units.
    o.maps = {{{{{0x038000, 16, 0x010000}, {0x048000, 128, 0x010000}, {0x10C000, 64, 0x010000}}},
               {{{0x21C000, 16, 0x010000}, {0x22C000, 128, 0x010000}, {0x300000, 64, 0x010000}}}}};
    return o;
}

LumoraSim::LumoraSim(const Options& options)
    : VoskFirmwareSim(options)
    , shared_(std::make_shared<Shared>())
{
    update([](Identity& id) { id.product = "Lumora"; });
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Each band gain starts at preset minus band, e.g. preset 2, band 5 holds -3.
    for (size_t p = 0; p < 5; ++p)
        for (size_t b = 0; b < 10; ++b)
            shared_->settings.bands[p][b] = static_cast<int32_t>(p) - static_cast<int32_t>(b);
}

LumoraSim::LumoraSim(const Options& options, std::shared_ptr<State> state, const Identity& identity,
                     std::shared_ptr<Shared> shared)
    : VoskFirmwareSim(options, std::move(state), identity)
    , shared_(std::move(shared))
{
}

std::shared_ptr<LumoraSim> LumoraSim::plug(const Options& options)
{
    auto sim = std::make_shared<LumoraSim>(options);
    {
        std::lock_guard<std::mutex> lock(sim->sharedState()->mutex);
        // current is set before plugging, so it is already in place by the time the device can be
        // found on the bus.
        sim->sharedState()->current = sim;
    }
    Bus::instance().plug(sim);
    return sim;
}

std::shared_ptr<VoskFirmwareSim> LumoraSim::successor()
{
    return std::make_shared<LumoraSim>(options(), sharedState(), identity(), shared_);
}

LumoraSim::Settings LumoraSim::settings() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->settings;
}

void LumoraSim::change(const std::function<void(Settings&)>& edit)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    edit(shared_->settings);
}

void LumoraSim::failCommand(uint8_t group, uint8_t id, uint8_t status)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Status 0 removes the entry instead of storing it.
    if (status == 0)
        shared_->failing.erase({group, id});
    else
        shared_->failing[{group, id}] = status;
}

int LumoraSim::writes(uint8_t group, uint8_t id)
{
    int n = 0;
    // Each request that is a buffered application-module set of this group and id adds one.
    for (const auto& r : requests())
        n += r.module() == kAppModule && r.buffered() && (r.action() & 0x0F) == 2 && r.group() == group
            && r.opcode() == id;
    return n;
}

std::optional<VoskAccessorySim::Reply> LumoraSim::answer(const Request& request)
{
    if (auto reply = lumoraAnswer(request))
        return reply;
    return VoskFirmwareSim::answer(request);
}

std::optional<VoskAccessorySim::Reply> LumoraSim::lumoraAnswer(const Request& r)
{
    // The battery read is direct (not buffered), unlike every settings command.
    const bool battery = r.module() == kBatteryModule && !r.buffered() && r.group() == 0 && r.opcode() == 255;
    if (!battery && !(r.module() == kAppModule && r.buffered()))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    Settings& s = shared_->settings;
    // Failures are keyed by group and id alone, so an entry for 0/255 also fails the battery read.
    // A failing set stores nothing and returns no data.
    if (auto it = shared_->failing.find({r.group(), r.opcode()}); it != shared_->failing.end())
        return Reply{it->second, {}};
    if (battery)
        return Reply{0, le32(s.battery)};

    // A low action nibble of 2 marks a set; any other value reads.
    const bool set = (r.action() & 0x0F) == 2;
    const std::vector<uint8_t> in = dataOf(r);
    const uint32_t v = readLe32(in, 0);
    // A setting held in 32 bits: a write stores and echoes it, a read answers it.
    auto word = [&](uint32_t& field) {
        if (set)
            field = v;
        return Reply{0, le32(field)};
    };
    auto flag = [&](bool& field) {
        if (set)
            field = v != 0;
        return Reply{0, le32(field ? 1 : 0)};
    };
    // Group and id form one key: 105/2 becomes 105 * 256 + 2 = 26882.
    switch ((r.group() << 8) | r.opcode()) {
    case (105 << 8) | 2:
        return flag(s.sidetone);
    case (1 << 8) | 15:
        return flag(s.micMute);
    case (98 << 8) | 130:
        return word(s.gameChat);
    case (245 << 8) | 16:
        return word(s.wirelessBt);
    case (241 << 8) | 146:
        return word(s.preset);
    case (173 << 8) | 1:
        return word(s.autoShutdown);
    case (115 << 8) | 5:
        // The table size has no setter: a set also just answers the current value.
        return Reply{0, le32(s.micTableSize)};
    case (115 << 8) | 4:
        // Unlike the other settings, a set here answers with empty data.
        if (set) {
            s.micIndex = v;
            return Reply{0, {}};
        }
        return Reply{0, le32(s.micIndex)};
    case (241 << 8) | 148: {
        // The reply is preset, count 10 and ten gains, 4 + 4 + 40 = 48 bytes; a preset of 5 or
        // more echoes the asked number but returns preset 0's gains.
        const uint32_t preset = v;
        std::vector<uint8_t> out = le32(preset);
        const auto count = le32(10);
        out.insert(out.end(), count.begin(), count.end());
        for (int32_t gain : s.bands[preset < 5 ? preset : 0]) {
            const auto g = le32(static_cast<uint32_t>(gain));
            out.insert(out.end(), g.begin(), g.end());
        }
        return Reply{0, out};
    }
    case (243 << 8) | 3: {
        const uint32_t preset = v;
        const uint32_t band = readLe32(in, 4);
        const uint32_t gain = readLe32(in, 8);
        // Out-of-range preset or band changes nothing but is still echoed; the 32-bit gain is kept
        // as signed, so 0xFFFFFFFF stores -1.
        if (preset < 5 && band < 10)
            s.bands[preset][band] = static_cast<int32_t>(gain);
        // Echoes at most the first 12 bytes, fewer when the request carried less.
        return Reply{0, std::vector<uint8_t>(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(12, in.size())))};
    }
    default:
        return std::nullopt;
    }
}

} // namespace HidSim
