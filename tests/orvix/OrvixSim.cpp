/*
 * Implements the simulated codec client that tests talk to. Each of the four register calls builds
 * an Access record and passes it through admit, and only then reaches the headset model,
 * converting between QByteArray and the model's byte vectors. admit appends every access to the
 * log under the mutex, even on a closed device, and consumes a one-shot failure predicate that
 * closes the device. A close, whether through failWhen or closeDevice, bumps the gone count and
 * emits deviceGone once per change from open to closed. The Access factories and PrintTo let tests
 * state expected sequences and print them.
 */
#include "OrvixSim.h"

#include "orvix/WnxHostData2.h"


Access Access::rs(unsigned device, unsigned sub, unsigned width, unsigned reg, unsigned length)
{
    Access a;
    a.kind = ReadSuper;
    a.device = device;
    a.subDevice = sub;
    a.width = width;
    a.address = reg;
    a.length = length;
    return a;
}

Access Access::ws(unsigned device, unsigned sub, unsigned width, unsigned reg, QByteArray data)
{
    Access a;
    a.kind = WriteSuper;
    a.device = device;
    a.subDevice = sub;
    a.width = width;
    a.address = reg;
    a.length = static_cast<unsigned>(data.size());
    a.data = std::move(data);
    return a;
}

Access Access::rd(unsigned address, unsigned length, unsigned device)
{
    Access a;
    a.kind = ReadDsp;
    a.device = device;
    a.address = address;
    a.length = length;
    return a;
}

Access Access::wd(unsigned address, unsigned value, unsigned length, unsigned device)
{
    Access a;
    a.kind = WriteDsp;
    a.device = device;
    a.address = address;
    a.value = value;
    a.length = length;
    return a;
}

// Packs the 16-bit value big-endian, so codecWrite(3, 0xBEEF) is a two-byte write of 0xBE then
// 0xEF to register 3 on device 0x5A with a 2-byte register width. This is the same form
// writeSuperRegister decodes for the codec.
Access Access::codecWrite(unsigned reg, unsigned value)
{
    QByteArray bytes;
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
    return ws(0x5A, 0, 2, reg, bytes);
}

// Every field takes part in the comparison, so an expected access must match the payload bytes and
// the DSP value exactly, not just the address.
bool Access::operator==(const Access& o) const
{
    return kind == o.kind && device == o.device && subDevice == o.subDevice && width == o.width
           && address == o.address && length == o.length && data == o.data && value == o.value;
}

// gtest picks up this overload to print Access values in failed expectations. names is indexed by
// kind, so its order must follow the Kind enum.
void PrintTo(const Access& a, std::ostream* os)
{
    static const char* names[] = {"readSuper", "writeSuper", "readDsp", "writeDsp"};
    *os << names[a.kind] << std::hex << "(dev 0x" << a.device;
    if (a.kind == Access::ReadSuper || a.kind == Access::WriteSuper)
        *os << ", sub " << a.subDevice << ", width " << a.width << ", reg 0x" << a.address;
    else
        *os << ", addr 0x" << a.address;
    *os << ", len " << std::dec << a.length;
    if (a.kind == Access::WriteSuper)
        *os << ", data " << a.data.toHex().constData();
    if (a.kind == Access::WriteDsp)
        *os << ", value 0x" << std::hex << a.value << std::dec;
    *os << ")";
}

// Stops the build if the model's host-record magic and the device code's magic differ, so
// host-record tests keep exercising the real check.
static_assert(OrvixSim::Model::HostMagic == Devices::WnxHostData2::Magic, "the model's host record is the device's");

namespace {

QByteArray toQt(const OrvixModel::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

OrvixModel::Bytes fromQt(const QByteArray& bytes)
{
    return OrvixModel::Bytes(bytes.begin(), bytes.end());
}

} // namespace

OrvixSim::OrvixSim() = default;

OrvixSim::~OrvixSim() = default;

// Every attempt is logged before the open check, so the log also shows accesses tried after the
// device closed.
bool OrvixSim::admit(const Access& a)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(a);
        // A closed device refuses every access and never consults the predicate.
        if (!m_open)
            return false;
        // A matching predicate fires once: it is cleared, the device closes and this access fails.
        if (!m_failWhen || !m_failWhen(a))
            return true;
        m_failWhen = nullptr;
        m_open = false;
    }
    // The count and the signal come after the lock is released, so a slot connected to deviceGone
    // can call back into the sim without deadlocking on the non-recursive mutex.
    ++m_goneCount;
    emit deviceGone();
    return false;
}

bool OrvixSim::openDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    return true;
}

// Returns false on a device that is already closed, so closing twice emits deviceGone only once.
bool OrvixSim::closeDevice()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return false;
        m_open = false;
    }
    ++m_goneCount;
    emit deviceGone();
    return true;
}

bool OrvixSim::readSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                                 unsigned length, QByteArray& out)
{
    if (!admit(Access::rs(device, subDevice, addressWidth, reg, length))) {
        // On a refused access the output is emptied rather than left holding older bytes.
        out.clear();
        return false;
    }
    out = toQt(m_headset.readRegister(device, reg, length));
    return true;
}

bool OrvixSim::writeSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                                  QByteArray data)
{
    if (!admit(Access::ws(device, subDevice, addressWidth, reg, data)))
        return false;
    // Codec writes are taken as one big-endian 16-bit word. A codec write shorter than two bytes
    // is still logged and reported as a success, but the model is left unchanged.
    if (device != Model::CodecDevice)
        m_headset.writeSuper(reg, fromQt(data));
    else if (data.size() >= 2)
        m_headset.writeCodec(reg, uint16_t((uint8_t(data[0]) << 8) | uint8_t(data[1])));
    return true;
}

bool OrvixSim::readRegisterDsp(unsigned char device, unsigned address, unsigned& value, unsigned length)
{
    // On failure value is left untouched; the model read uses only the address, not device or
    // length.
    if (!admit(Access::rd(address, length, device)))
        return false;
    value = m_headset.readDsp(address);
    return true;
}

bool OrvixSim::writeRegisterDsp(unsigned char device, unsigned address, unsigned value, unsigned length)
{
    if (!admit(Access::wd(address, value, length, device)))
        return false;
    m_headset.writeDsp(address, value, length);
    return true;
}

void OrvixSim::setSuper(unsigned reg, QByteArray bytes)
{
    m_headset.setSuper(reg, fromQt(bytes));
}

// Converts each queued read to model bytes, keeping their order.
void OrvixSim::queueReads(unsigned device, unsigned reg, std::vector<QByteArray> reads)
{
    std::vector<OrvixModel::Bytes> converted;
    for (const QByteArray& read : reads)
        converted.push_back(fromQt(read));
    m_headset.queueReads(device, reg, std::move(converted));
}

bool OrvixSim::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

// Replaces any predicate still pending.
void OrvixSim::failWhen(std::function<bool(const Access&)> pred)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failWhen = std::move(pred);
}

// Returns a copy, so the caller holds a snapshot that later accesses do not change.
std::vector<Access> OrvixSim::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void OrvixSim::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}
