#include "security/OLogOn.h"
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OLineDescription.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OFixedText.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "security/OPasswordMask.h"
#include "ui/OUserInteraction.h"

#include <cstring>

const char* const kMsgPasswordNotAccepted = "The password was not accepted.";

std::string AccessText(uint16_t mask)
{
    // Most levels are said by those missing, so that the text fits the status bar.
    int granted = 0;
    std::string missing;
    for (int level = 0; level < kAccessLevels; ++level)
        if (HasLevel(mask, level))
            ++granted;
        else
            missing += (missing.empty() ? "" : ", ") + std::string(g_szAccessLevelNames[level]);
    if (granted <= kAccessLevels / 2)
        return "Access: " + DescribeMask(mask);
    std::string text = "Access: all levels";
    if (!missing.empty())
        text += " but " + missing;
    if (HasLevel(mask, MASK_ALL_SWITCHED_INPUTS_BIT))
        text += ", all switched inputs";
    return text;
}

std::vector<uint8_t> PasswordBytes(int address, const std::string& text)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(address);
    // The field the converter reads: six characters and their terminator.
    char field[sizeof(OCfgSecurity::m_szRequestedCode)] = {};
    CopyText(field, sizeof field, text.c_str());
    std::vector<uint8_t> wire(def->m_nSize);
    ORegisterMap::WriteField(def->m_Cvt, field, wire.data());
    return wire;
}

bool SendLogOnWord(OUnitSession& unit, const std::string& text)
{
    const std::vector<uint8_t> wire = PasswordBytes(kLogonRegister, text);
    // The request names one register and carries the variable's six bytes,
    // as the unit has always been sent it.
    return unit.Line().WriteData(unit, kLogonRegister, 1, wire.data());
}

OLogOnResult TryLogOn(OUnitSession& unit, const std::string& password)
{
    if (!unit.IsOnline())
        g_App.Connect(unit);
    if (!unit.IsOnline())
        return OLogOnResult::Offline;

    OWaitCursor wait;
    bool answered = false;
    {
        OPollingPause pause(unit);
        Clock().SleepMs(100);
        if (SendLogOnWord(unit, password))
        {
            Clock().SleepMs(100);
            answered = unit.Line().ReadRegisters(unit, kPasswordMaskRegister, 1);
        }
    }
    // A wrong password is no error to the unit: the user learns it here.
    const uint16_t mask = uint16_t(unit.Images().m_PresentValues.m_nPasswordMask);
    if (answered)
        UI().SetStatusText(AccessText(mask));
    if (!unit.IsOnline())
        return OLogOnResult::Offline;
    return answered && !GrantsAnyLevel(mask) ? OLogOnResult::NotAccepted : OLogOnResult::Accepted;
}

bool LogOn(OUnitSession& unit, const std::string& password)
{
    return TryLogOn(unit, password) != OLogOnResult::Offline;
}

std::string LogOnTarget(const OUnitSession& unit)
{
    return StrPrintf("unit %d on %s", unit.m_iPcUnitId.load(),
                     PathForMessage(LineDevice(unit.Line())).c_str());
}
