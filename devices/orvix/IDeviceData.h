#pragma once

namespace Devices {

class R2ClibTransport;

// A record of 32-bit words in DSP memory; field i is the word at base + 4 i.
class IDeviceData
{
public:
    IDeviceData(R2ClibTransport* transport, unsigned base);
    virtual ~IDeviceData();

    IDeviceData(const IDeviceData&) = delete;
    IDeviceData& operator=(const IDeviceData&) = delete;

    // 0 when the access fails.
    unsigned readField(unsigned i);
    // Tells a failed access apart from a stored 0.
    bool readField(unsigned i, unsigned& value);
    bool writeField(unsigned i, unsigned v);

    virtual bool isValid() const = 0;

protected:
    // True when `words` words from `base` lie inside the 32-bit address space.
    static bool FitsInMemory(unsigned base, unsigned long long words);

    R2ClibTransport* m_transport;
    unsigned m_base;
};

} // namespace Devices
