#pragma once

#include <QByteArray>
#include <QObject>

namespace Platform {

// Access to an Orvix headset through its USB audio codec: the
// microcontroller's super registers, the codec's 16-bit registers and the
// head-tracking DSP's memory. The platform supplies the implementation.
//
// A failed access closes the device and emits deviceGone() once. The call
// that fails may emit it while the caller still holds its own traffic lock,
// so receivers connect queued.
class R2ClibAPIClient : public QObject
{
    Q_OBJECT
public:
    explicit R2ClibAPIClient(QObject* parent = nullptr);
    ~R2ClibAPIClient() override;

    virtual bool openDevice() = 0;
    virtual bool closeDevice() = 0;
    // On success `out` holds exactly `length` bytes.
    virtual bool readSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth,
                                   unsigned reg, unsigned length, QByteArray& out) = 0;
    virtual bool writeSuperRegister(unsigned char device, unsigned char subDevice, unsigned addressWidth,
                                    unsigned reg, QByteArray data) = 0;
    // `value` is written only on success.
    virtual bool readRegisterDsp(unsigned char device, unsigned address, unsigned& value, unsigned length) = 0;
    virtual bool writeRegisterDsp(unsigned char device, unsigned address, unsigned value, unsigned length) = 0;

signals:
    void deviceGone();
};

} // namespace Platform
