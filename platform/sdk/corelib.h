/* The Zephyra firmware-update SDK ("corelib"), as the updater calls it. The
 * vendor's library has no Linux build: the program links a stand-in that
 * never opens a session, and tests link a scriptable double. */
#ifndef QUARNEL_CORELIB_H
#define QUARNEL_CORELIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Which part of the product a session addresses. */
typedef enum SdkCmdRecipient
{
    SDK_RECIPIENT_DEVICE = 0
} SdkCmdRecipient;

/* Result codes of the update callback. */
enum
{
    CORELIB_RESULT_SUCCEEDED = 1,
    CORELIB_RESULT_DISCONNECTED = 3,
    CORELIB_RESULT_APPLY = 5,
    CORELIB_RESULT_ERROR = 8,
    CORELIB_RESULT_MESSAGE = 9
};

/* Message id of a progress message: msg holds the percentage in decimal. */
#define CORELIB_MSG_PROGRESS 10000u

/* Called on a thread of the SDK; msg may be null. */
typedef void (*CorelibUpdateResultCallback)(unsigned int code, unsigned int msgId, const char* msg);

/* 1 when a session with the device is open. */
int initializeSdk(unsigned short vid, unsigned short pid);
void setTargetDevice(SdkCmdRecipient recipient);
void registerUpdateResultCallback(CorelibUpdateResultCallback callback);
void requestDFUInfo(void);
void setDfuMode(int mode);
void setBatteryLevel(int level);
/* The image is read from this path. */
void setDfuAgentFilepath(const char* path);
void setPingTimerFlag(int flag);
void startDataTransfer(void);
void applyNewFirmware(int level);
/* Ends the session; harmless when none is open. */
void closeSdk(void);

#ifdef __cplusplus
}
#endif

#endif
