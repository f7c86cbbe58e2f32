/* Stand-in for the vendor's firmware-update SDK, which has no build for this
 * platform: no session ever opens, so an update fails cleanly. */
#include "corelib.h"

#include <stddef.h>

/* Anything but 1: the updater reports the failed connection. */
#define STANDIN_NO_SDK (-1)

int initializeSdk(unsigned short vid, unsigned short pid)
{
    (void)vid;
    (void)pid;
    return STANDIN_NO_SDK;
}

void setTargetDevice(SdkCmdRecipient recipient)
{
    (void)recipient;
}

void registerUpdateResultCallback(CorelibUpdateResultCallback callback)
{
    (void)callback;
}

void requestDFUInfo(void) {}

void setDfuMode(int mode)
{
    (void)mode;
}

void setBatteryLevel(int level)
{
    (void)level;
}

void setDfuAgentFilepath(const char* path)
{
    (void)path;
}

void setPingTimerFlag(int flag)
{
    (void)flag;
}

void startDataTransfer(void) {}

void applyNewFirmware(int level)
{
    (void)level;
}

void closeSdk(void) {}
