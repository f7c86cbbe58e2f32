/*
 * Implements the cached Zephyra device and the firmware-only one. Impl owns a transport over the
 * shared HID client, a spin lock, the cached settings and a map of custom equalizers; init fills
 * the settings once and sets valid only if every required read succeeds. Load methods copy from
 * the cache under the lock, set methods write through the transport and cache only accepted values
 * through keep, and read methods ask the headset and update the cache through refresh. Custom
 * equalizers are fetched lazily by id and replaced whole after a successful write.
 */
#include "zephyra/ZephyraDeviceImpl.h"

#include "SpinFlag.h"
#include "zephyra/ZephyraEq.h"
#include "zephyra/ZephyraHidApiClient.h"
#include "zephyra/ZephyraTransport.h"

#include <mutex>
#include <unordered_map>

namespace Devices {

namespace {

constexpr unsigned char kFirstCustomEq = 7;
constexpr unsigned char kLastCustomEq = 10;
// Bands are stored in hundredths and exposed in whole units; integer division truncates toward
// zero, so 1299 gives 12 and -1299 gives -12.
constexpr int kHundredths = 100;

} // namespace

class ZephyraDeviceImpl::Impl
{
public:
    Impl(Platform::ZephyraHidApiClient& hidClient, unsigned short vendorId, unsigned short productId,
         ZephyraHwType type, bool isDongle)
        : client(hidClient)
        , transport(std::make_unique<ZephyraTransport>(hidClient))
        , vid(vendorId)
        , pid(productId)
        , hwType(type)
        , dongle(isDongle)
    {
    }

    // Equalizer indices 7..10 are the custom equalizers 0..3.
    static bool getCustomEqId(unsigned char eqIndex, unsigned char& id)
    {
        // Index 9 gives id 2; 6 or 11 give false and leave id untouched.
        if (eqIndex < kFirstCustomEq || eqIndex > kLastCustomEq)
            return false;
        id = static_cast<unsigned char>(eqIndex - kFirstCustomEq);
        return true;
    }

    // Runs on the constructing thread, before anyone else can see the cache.
    void init()
    {
        // The chain stops at the first failed read, leaving valid false and the remaining fields
        // at their defaults; with no device, nothing is sent. A dongle skips the power read, and a
        // headset skips the dongle version read.
        const bool ok = client.hasDevice()
            && (dongle || transport->readPoweredOn(poweredOn))
            && transport->readVpLevel(vpLevel)
            && transport->readEarcupBalance(earcupBalance)
            && transport->readFwVersion(fwVersion, false)
            && transport->readAmpGain(ampGain)
            && transport->readAutoPowerOff(autoPowerOff)
            && transport->readSidetoneState(sidetone)
            && (!dongle || transport->readFwVersion(dongleFwVersion, true))
            && transport->readMaxSidetoneLevel(maxSidetoneLevel)
            && transport->readSidetoneLevel(sidetoneLevel)
            && transport->readPeqIndex(eqIndex)
            && transport->readGameChatMix(gameChatMix);
        if (!ok)
            return;
        if (dongle)
            poweredOn = true;
        // Not every headset answers this one; nothing depends on it.
        if (!transport->readIsNewFilm(isNewFilm))
            isNewFilm = false;
        // Set before the custom equalizer is fetched, so a failed fetch leaves the device valid;
        // loadEqBands retries the fetch later.
        valid = true;
        unsigned char id = 0;
        if (getCustomEqId(eqIndex, id))
            fetchCustomEq(id);
    }

    // Reads a custom equalizer into the cache unless it is there already.
    bool fetchCustomEq(unsigned char id)
    {
        {
            // The lock is dropped for the transfer, so other cache users never spin while the
            // headset answers.
            std::lock_guard<SpinFlag> guard(lock);
            if (customEqs.count(id))
                return true;
        }
        ZephyraEq eq;
        if (!transport->readEqBands(id, eq))
            return false;
        std::lock_guard<SpinFlag> guard(lock);
        // Another thread may have read it meanwhile; the first copy stays.
        customEqs.emplace(id, std::move(eq));
        return true;
    }

    template <typename T>
    bool load(const T& field, T& out)
    {
        // valid is read without the lock; only init writes it.
        if (!valid)
            return false;
        std::lock_guard<SpinFlag> guard(lock);
        out = field;
        return true;
    }

    // Caches what the headset took; the result is the transfer's.
    template <typename T>
    bool keep(bool ok, T& field, T value)
    {
        // A failed transfer leaves the cache as it was, so the cache only ever holds values the
        // headset accepted.
        if (ok) {
            std::lock_guard<SpinFlag> guard(lock);
            field = value;
        }
        return ok;
    }

    // A read that also refreshes the cache.
    template <typename T>
    bool refresh(bool ok, T& field, T value, T& out)
    {
        if (ok)
            out = value;
        return keep(ok, field, value);
    }

    Platform::ZephyraHidApiClient& client;
    std::unique_ptr<ZephyraTransport> transport;
    // Guards customEqs and the settings below; no code here holds it across a transfer.
    SpinFlag lock;
    // Keyed by custom equalizer id 0..3; entries are added or replaced here, never erased.
    std::unordered_map<unsigned char, ZephyraEq> customEqs;
    // Written only while constructing; read without the lock.
    QString fwVersion;
    QString dongleFwVersion;
    // Guarded by the lock once constructed.
    unsigned short autoPowerOff = 0;
    unsigned char vpLevel = 0;
    unsigned char earcupBalance = 0;
    unsigned char ampGain = 0;
    unsigned char sidetoneLevel = 0;
    unsigned char maxSidetoneLevel = 0;
    unsigned char gameChatMix = 0;
    unsigned char eqIndex = 0;
    bool poweredOn = false;
    bool isNewFilm = false;
    bool sidetone = false;
    const unsigned short vid;
    const unsigned short pid;
    const ZephyraHwType hwType;
    const bool dongle;
    bool valid = false;
};

ZephyraDeviceImpl::ZephyraDeviceImpl(Platform::ZephyraHidApiClient& client, unsigned short vid, unsigned short pid,
                                     ZephyraHwType hwType, bool dongle)
    : d(std::make_unique<Impl>(client, vid, pid, hwType, dongle))
{
    // Every settings read happens here, before the constructor returns; callers check isValid
    // afterwards.
    d->init();
}

ZephyraDeviceImpl::~ZephyraDeviceImpl() = default;

bool ZephyraDeviceImpl::isValid() const
{
    return d->valid;
}

bool ZephyraDeviceImpl::isDongle() const
{
    return d->dongle;
}

ZephyraHwType ZephyraDeviceImpl::getHwType() const
{
    return d->hwType;
}

bool ZephyraDeviceImpl::getVidPid(unsigned short& vid, unsigned short& pid) const
{
    vid = d->vid;
    pid = d->pid;
    // Always true, with the ids given to the constructor; nothing is read.
    return true;
}

bool ZephyraDeviceImpl::setGameChatMix(unsigned char value)
{
    // Unlike the load methods, the set methods do not check valid, so the write is sent even on an
    // invalid device.
    return d->keep(d->transport->writeGameChatMix(value), d->gameChatMix, value);
}

bool ZephyraDeviceImpl::setVpLevel(unsigned char value)
{
    return d->keep(d->transport->writeVpLevel(value), d->vpLevel, value);
}

bool ZephyraDeviceImpl::setEarcupBalance(unsigned char value)
{
    return d->keep(d->transport->writeEarcupBalance(value), d->earcupBalance, value);
}

bool ZephyraDeviceImpl::setAmpGain(unsigned char value)
{
    return d->keep(d->transport->writeAmpGain(value), d->ampGain, value);
}

bool ZephyraDeviceImpl::setAutoPowerOff(unsigned short seconds)
{
    return d->keep(d->transport->writeAutoPowerOff(seconds), d->autoPowerOff, seconds);
}

bool ZephyraDeviceImpl::setSidetone(bool on)
{
    return d->keep(d->transport->writeSidetoneState(on), d->sidetone, on);
}

bool ZephyraDeviceImpl::setSidetoneLevel(unsigned char level)
{
    return d->keep(d->transport->writeSidetoneLevel(level), d->sidetoneLevel, level);
}

bool ZephyraDeviceImpl::setEqIndex(unsigned char index)
{
    return d->keep(d->transport->writePeqIndex(index), d->eqIndex, index);
}

bool ZephyraDeviceImpl::setEqBands(unsigned char eqIndex, const std::vector<DeviceData::ZephyraEqBandParams>& bands)
{
    unsigned char id = 0;
    // Only indices 7..10 can be written, and only once their equalizer is cached; otherwise the
    // result is false with no traffic.
    if (!Impl::getCustomEqId(eqIndex, id))
        return false;
    ZephyraEq eq;
    {
        std::lock_guard<SpinFlag> guard(d->lock);
        auto cached = d->customEqs.find(id);
        if (cached == d->customEqs.end())
            return false;
        eq = cached->second;
    }
    // Only the cached band count is accepted; a list of another length is refused with no traffic.
    if (bands.size() != eq.bands.size())
        return false;
    for (size_t i = 0; i < bands.size(); ++i) {
        ZephyraEqBand& band = eq.bands[i];
        // A band the user did not touch keeps its exact stored values: whole
        // units would round 12.99 dB down to 12 dB.
        if (bands[i].getFreq() == band.frequency / kHundredths && bands[i].getGain() == band.gain / kHundredths)
            continue;
        // Only frequency and gain change; bandwidth, extra and the wire bytes keep their stored
        // values. Example: stored 100050 and 1299 with input 1000 and 13 become 100000 and 1300,
        // so an untouched frequency is still rounded when the gain changes.
        band.frequency = bands[i].getFreq() * kHundredths;
        band.gain = bands[i].getGain() * kHundredths;
    }
    // On failure the cache keeps the previous equalizer.
    if (!d->transport->writeEqBands(id, eq))
        return false;
    std::lock_guard<SpinFlag> guard(d->lock);
    // Replaces whatever another thread stored meanwhile; the last call to reach this line wins.
    d->customEqs[id] = std::move(eq);
    return true;
}

bool ZephyraDeviceImpl::loadGameChatMix(unsigned char& value)
{
    return d->load(d->gameChatMix, value);
}

bool ZephyraDeviceImpl::loadVpLevel(unsigned char& value)
{
    return d->load(d->vpLevel, value);
}

bool ZephyraDeviceImpl::loadEarcupBalance(unsigned char& value)
{
    return d->load(d->earcupBalance, value);
}

bool ZephyraDeviceImpl::loadAmpGain(unsigned char& value)
{
    return d->load(d->ampGain, value);
}

bool ZephyraDeviceImpl::loadAutoPowerOff(unsigned short& seconds)
{
    return d->load(d->autoPowerOff, seconds);
}

bool ZephyraDeviceImpl::loadSidetone(bool& on)
{
    return d->load(d->sidetone, on);
}

bool ZephyraDeviceImpl::loadSidetoneLevel(unsigned char& level)
{
    return d->load(d->sidetoneLevel, level);
}

bool ZephyraDeviceImpl::loadMaxSidetoneLevel(unsigned char& level)
{
    return d->load(d->maxSidetoneLevel, level);
}

bool ZephyraDeviceImpl::loadFwVersion(QString& version)
{
    // No lock: fwVersion is written only during construction.
    if (!d->valid)
        return false;
    version = d->fwVersion;
    return true;
}

bool ZephyraDeviceImpl::loadDongleFwVersion(QString& version)
{
    // A headset has no dongle version, so this returns false for it.
    if (!d->valid || !d->dongle)
        return false;
    version = d->dongleFwVersion;
    return true;
}

bool ZephyraDeviceImpl::loadPoweredOn(bool& on)
{
    return d->load(d->poweredOn, on);
}

bool ZephyraDeviceImpl::loadEqIndex(unsigned char& index)
{
    return d->load(d->eqIndex, index);
}

bool ZephyraDeviceImpl::loadEqBands(unsigned char eqIndex, std::vector<DeviceData::ZephyraEqBandParams>& bands)
{
    unsigned char id = 0;
    // Checks run in order: cache valid, index in 7..10, then the fetch, which may cost a transfer
    // on first use.
    if (!d->valid || !Impl::getCustomEqId(eqIndex, id) || !d->fetchCustomEq(id))
        return false;
    std::lock_guard<SpinFlag> guard(d->lock);
    // at() cannot throw here: fetchCustomEq just confirmed the entry, and entries are never
    // erased.
    const ZephyraEq& eq = d->customEqs.at(id);
    bands.clear();
    bands.reserve(eq.bands.size());
    for (const ZephyraEqBand& band : eq.bands)
        bands.emplace_back(band.frequency / kHundredths, band.gain / kHundredths);
    return true;
}

bool ZephyraDeviceImpl::loadIsNewFilm(bool& isNew)
{
    return d->load(d->isNewFilm, isNew);
}

bool ZephyraDeviceImpl::readMicMute(bool& muted)
{
    // Mic mute and battery level are never cached, and these reads do not check valid.
    return d->transport->readMicMute(muted);
}

bool ZephyraDeviceImpl::readBatteryLevel(unsigned char& level)
{
    return d->transport->readBatteryLevel(level);
}

bool ZephyraDeviceImpl::readEqIndex(unsigned char& index)
{
    unsigned char value = 0;
    // Read before the cache takes the value: refresh() gets it by copy.
    const bool ok = d->transport->readPeqIndex(value);
    return d->refresh(ok, d->eqIndex, value, index);
}

bool ZephyraDeviceImpl::readGameChatMix(unsigned char& mix)
{
    unsigned char value = 0;
    const bool ok = d->transport->readGameChatMix(value);
    return d->refresh(ok, d->gameChatMix, value, mix);
}

bool ZephyraDeviceImpl::readSidetone(bool& on)
{
    bool value = false;
    const bool ok = d->transport->readSidetoneState(value);
    return d->refresh(ok, d->sidetone, value, on);
}

bool ZephyraDeviceImpl::readSidetoneLevel(unsigned char& level)
{
    unsigned char value = 0;
    const bool ok = d->transport->readSidetoneLevel(value);
    return d->refresh(ok, d->sidetoneLevel, value, level);
}

// The cache is not cleared; the load methods keep returning pre-reset values until a read or set
// replaces them.
bool ZephyraDeviceImpl::factoryReset()
{
    return d->transport->factoryReset();
}

// m_valid needs a device and two successful reads; the second reply overwrites the first in
// m_fwVersion.
ZephyraFwOnlyDeviceImpl::ZephyraFwOnlyDeviceImpl(Platform::ZephyraHidApiClient& client, unsigned short vid,
                                                 unsigned short pid, ZephyraHwType hwType, bool dongle)
    : m_client(client)
    , m_transport(std::make_unique<ZephyraTransport>(client))
    , m_vid(vid)
    , m_pid(pid)
    , m_hwType(hwType)
    , m_dongle(dongle)
{
    // A dongle answers for itself; two answers in a row make it trusted.
    m_valid = m_client.hasDevice() && m_transport->readFwVersion(m_fwVersion, m_dongle)
        && m_transport->readFwVersion(m_fwVersion, m_dongle);
}

ZephyraFwOnlyDeviceImpl::~ZephyraFwOnlyDeviceImpl() = default;

bool ZephyraFwOnlyDeviceImpl::getVidPid(unsigned short& vid, unsigned short& pid) const
{
    vid = m_vid;
    pid = m_pid;
    return true;
}

bool ZephyraFwOnlyDeviceImpl::loadFwVersion(QString& version)
{
    // The one version string belongs to the headset when not a dongle and to the dongle otherwise,
    // so on a valid device exactly one of the two loads succeeds.
    if (!m_valid || m_dongle)
        return false;
    version = m_fwVersion;
    return true;
}

bool ZephyraFwOnlyDeviceImpl::loadDongleFwVersion(QString& version)
{
    if (!m_valid || !m_dongle)
        return false;
    version = m_fwVersion;
    return true;
}

bool ZephyraFwOnlyDeviceImpl::factoryReset()
{
    // Needs no prior state, so it is sent even when m_valid is false.
    return m_transport->factoryReset();
}

} // namespace Devices
