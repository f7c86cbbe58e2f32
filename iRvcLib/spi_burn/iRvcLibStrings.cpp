// The library object's device-string operations.
#include "Eeprom.h"
#include "RvcLog.h"
#include "RvcUsb.h"
#include "iRvcLib.h"

bool iRvcLib::FWString_Write(uint8_t id, const std::string& text)
{
    // With empty text the call succeeds without writing. RH_Close runs even when the open failed.
    bool ok = RH_Open();
    if (ok) {
        RvcSystemLog("ID=%d, String=%s \n", id, text.c_str());
        if (!text.empty())
            ok = RsAudio_EEPROMWriteString(id, text) == 1;
    }
    RH_Close();
    return ok;
}

std::string iRvcLib::FWString_Read(uint8_t id)
{
    std::string text;
    // When the open fails, an empty string comes back.
    if (RH_Open()) {
        RsAudio_EEPROMReadString(id, text);
        RvcSystemLog("%s \n", text.c_str());
    }
    RH_Close();
    return text;
}
