// Linked against the real libusb and run with the simulated bus preloaded:
// the codec named by QUARNEL_USBSIM must answer through the codec library.
#include "RvcUsb.h"
#include "iRvcLib.h"

#include <cstdio>

int main()
{
    iRvcLib lib;
    if (!lib.init()) {
        std::fprintf(stderr, "no USB access\n");
        return 1;
    }
    uint32_t identity = 0;
    char firmware = 0;
    const bool ok = lib.ReadI2CReg_DSP(0x5A, 0x1800C1FC, &identity, 4) && lib.ReadI2CReg(0x82, 0xC6, &firmware, 1, 1);
    if (!ok || identity != 0x10EC || firmware != 12 || g_UACDevID != 0xB010) {
        std::fprintf(stderr, "the simulated codec did not answer (identity 0x%X, firmware %d, device id 0x%X)\n",
                     identity, firmware, g_UACDevID);
        return 1;
    }
    return 0;
}
