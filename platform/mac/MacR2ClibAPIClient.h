#pragma once

#include "orvix/R2ClibAPIClient.h"

#include <atomic>
#include <memory>

class iRvcLib;

namespace Platform {

// The Orvix codec client over the codec library. Every access opens the
// codec, sends its requests and closes it; the open flag is logical: set by a
// successful probe, cleared (with deviceGone) by the first failed access.
// Library calls are serialised process-wide, so any number of threads and
// clients may call.
class MacR2ClibAPIClient : public R2ClibAPIClient
{
    Q_OBJECT
public:
    static MacR2ClibAPIClient* GetMacR2ClibAPIClient();

    // Public for tests; the program uses GetMacR2ClibAPIClient().
    MacR2ClibAPIClient();
    ~MacR2ClibAPIClient() override;

    bool openDevice() override;
    bool closeDevice() override;
    bool readSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                           unsigned length, QByteArray& out) override;
    bool writeSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth, unsigned reg,
                            QByteArray data) override;
    bool readRegisterDsp(unsigned char device, unsigned address, unsigned& value, unsigned length) override;
    bool writeRegisterDsp(unsigned char device, unsigned address, unsigned value, unsigned length) override;

    // A failed access: logs, closes and emits deviceGone() when open.
    void failFilter();

private:
    // Access type of a register access from its address width and length.
    static unsigned accessType(unsigned addressWidth, unsigned length);
    bool close();

    std::unique_ptr<iRvcLib> m_lib;
    std::atomic<bool> m_open{false};
};

} // namespace Platform
