/*
 * Applies the unit's password mask to guarded operations. It reads register 5111 into the present
 * values, derives prompts and refusals from the mask, and shows the Enter Password dialog until
 * the needed level appears or the person stops answering OK. Setting a level's password writes
 * that level's register with polling paused, records only the level's name in the audit trail, and
 * may log on again with the new password.
 */
#include "security/OPermissions.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "security/OAuditTrail.h"
#include "security/OLogOn.h"
#include "security/OPasswordMask.h"
#include "ui/OUserInteraction.h"

#include <cstring>

const char* const kMsgKeySwitchOff = "Modifications to parameters protected by weights and "
                                     "measures are not allowed due to the key switch being off.";
const char* const kMsgNoWeightsMeasures =
    "Current password does not have weights and measures permission.";
const char* const kMsgNoPasswordEditor =
    "Current password does not have password editor permission.";
const char* const kMsgNoEndBatch = "Current password does not have end batch permission.";
const char* const kMsgNoResetTotalizer =
    "Current password does not have reset totalizer permission.";
const char* const kMsgNoDateTime = "Current password does not have date and time permission.";
const char* const kMsgSettingRejected = "The VORN rejected at least one setting due to an "
                                        "inadequate password level or keyswitch.";
const char* const kMsgPasswordMismatch = "Passwords do not match!  Not setting password";
const char* const kPromptEnterPassword = "\n Please enter password:";

namespace
{
// The password registers by level.
constexpr int kPasswordRegisters[kAccessLevels] = {1001, 1007, 1004, 1010, 1013,
                                                   1019, 1022, 1025, 1037};

} // namespace

uint16_t CurrentPasswordMask(const OUnitSession& unit)
{
    return uint16_t(unit.Images().m_PresentValues.m_nPasswordMask);
}

bool ReadPasswordMask(OUnitSession& unit)
{
    return unit.Line().ReadRegisters(unit, kPasswordMaskRegister, 1);
}

std::string WeightsMeasuresMessage(uint16_t mask)
{
    return HasLevel(mask, LEVEL_SUPERVISOR) ? kMsgKeySwitchOff : kMsgNoWeightsMeasures;
}

// Full parameter access needs bits 0, 1, 2 and 7 together (0x87). Otherwise Continue is offered
// when parameter entry, switch output or status input is granted. Example: mask 0x101 (parameter
// entry and supervisor) offers Continue with the key-switch text.
OSendPrompt SendPromptFor(uint16_t mask)
{
    OSendPrompt prompt;
    if (HasFullParameterAccess(mask))
    {
        prompt.m_bFullAccess = true;
        return prompt;
    }
    const bool parameter = HasLevel(mask, LEVEL_PARAMETER_ENTRY);
    const bool outputs = HasLevel(mask, LEVEL_SWITCH_OUTPUT);
    const bool inputs = HasLevel(mask, LEVEL_STATUS_INPUT);
    prompt.m_bShowContinue = parameter || outputs || inputs;
    // The texts are tried in order, so a mask with both parameter entry and switch output gets a
    // parameter text, never the outputs one.
    if (!prompt.m_bShowContinue)
        prompt.m_strMessage = "Current password does not allow any parameter modifications";
    else if (parameter && HasLevel(mask, LEVEL_SUPERVISOR))
        prompt.m_strMessage = kMsgKeySwitchOff;
    else if (parameter)
        prompt.m_strMessage = "Current password does not allow modifications to parameters "
                              "protected by weights and measures.";
    else if (outputs)
        prompt.m_strMessage = "Current password only allows modifications to switched outputs.";
    else if (HasLevel(mask, MASK_ALL_SWITCHED_INPUTS_BIT))
        prompt.m_strMessage = "Current password only allows modifications to switched inputs.";
    else
        prompt.m_strMessage =
            "Current password only allows modifications to switched inputs 2 and 3.";
    return prompt;
}

OSendDecision DecideSend(OUnitSession& unit)
{
    // Each OK answer loops back to read the mask again, so the prompt follows whatever the entered
    // password granted.
    for (;;)
    {
        // A unit that stopped answering (the user chose Offline) is not
        // asked for a password: there is nothing to send to.
        if (!ReadPasswordMask(unit) && !unit.IsOnline())
            return OSendDecision::Abandon;
        const OSendPrompt prompt = SendPromptFor(CurrentPasswordMask(unit));
        if (prompt.m_bFullAccess)
            return OSendDecision::Send;
        const int result = UI().EnterPassword(unit, prompt.m_strMessage, prompt.m_bShowContinue);
        // A Continue answer when Continue was not offered falls through and, not being OK,
        // abandons.
        if (result == IDCONTINUE && prompt.m_bShowContinue)
            return OSendDecision::SendAndVerify;
        if (result != IDOK)
            return OSendDecision::Abandon;
    }
}

namespace
{
// The loop of every guarded operation; `message` gives the prompt for the
// mask in force at each turn.
template <typename Message> bool PromptWhileMissing(OUnitSession& unit, int level, Message message)
{
    unit.Line().EnsureOpen(unit);
    int result = IDOK;
    // Ends when the level is present or on any answer other than OK; the message is built from the
    // mask at each turn.
    while (!HasLevel(CurrentPasswordMask(unit), level) && result == IDOK)
        result = UI().EnterPassword(unit, message(CurrentPasswordMask(unit)), false);
    // Reports only whether the program is online: a cancelled prompt with the level still missing
    // also returns true.
    return unit.IsOnline();
}
} // namespace

bool PromptUntilPermitted(OUnitSession& unit, int level, const std::string& message)
{
    return PromptWhileMissing(unit, level, [&](uint16_t) { return message; });
}

bool PromptForWeightsMeasures(OUnitSession& unit)
{
    // Passing the function lets the text switch between key switch and permission as the mask
    // changes between prompts.
    return PromptWhileMissing(unit, LEVEL_WEIGHTS_MEASURES, &WeightsMeasuresMessage);
}

bool LogOff(OUnitSession& unit)
{
    bool answered = false;
    {
        // Polling stays paused from the write to the mask read, so no poll comes between them.
        OPollingPause pause(unit);
        if (SendLogOnWord(unit, kLogoffWord))
        {
            Clock().SleepMs(100);
            answered = ReadPasswordMask(unit);
        }
    }
    if (answered)
        UI().SetStatusText(AccessText(CurrentPasswordMask(unit)));
    return answered;
}

int PasswordRegister(int level)
{
    // Out-of-range levels give 0; level 4 (date and time) gives 1013.
    return level >= 0 && level < kAccessLevels ? kPasswordRegisters[level] : 0;
}

bool RelogonAfterSetting(int level, uint16_t mask)
{
    // Example: mask 0x008 needs a new log-on after setting the security codes password; 0x1FF
    // needs one only for supervisor.
    if (level == LEVEL_SECURITY_CODES)
        return !HasAllLevels(mask) && HasLevel(mask, LEVEL_SECURITY_CODES);
    if (level == LEVEL_SUPERVISOR)
        return HasAllLevels(mask);
    return false;
}

OSetPasswordResult SetLevelPassword(OUnitSession& unit, int level, const std::string& password,
                                    const std::string& confirm)
{
    // Rejecting the level first keeps the indexing of the name and register tables within the nine
    // levels.
    if (level < 0 || level >= kAccessLevels)
        return OSetPasswordResult::Failed;
    unit.Line().EnsureOpen(unit);
    if (!unit.IsOnline())
        return OSetPasswordResult::Offline;
    // The comparison comes after the online test, so an offline unit reports Offline even for
    // differing texts.
    if (password != confirm)
    {
        UI().MessageBox(kMsgPasswordMismatch, "Error", MB_OK);
        return OSetPasswordResult::Mismatch;
    }
    const bool relogon = RelogonAfterSetting(level, CurrentPasswordMask(unit));
    // The typed text goes from here to the wire as bytes, through no image.
    const std::vector<uint8_t> wire = PasswordBytes(PasswordRegister(level), password);
    // The change history says which level's password changed, never the text.
    OAuditCapture capture(unit, "password", std::string(g_szAccessLevelNames[level]) + " password");
    bool written = false;
    {
        OPollingPause pause(unit);
        written = unit.Line().WriteData(unit, PasswordRegister(level), 1, wire.data());
        capture.Written(written);
        capture.SetSent(PasswordRegister(level), std::nullopt);
        capture.Commit();
        // Only after a successful write: the new password is sent as the log-on word and the mask
        // is read again, inside the same pause.
        if (written && relogon && SendLogOnWord(unit, password))
            ReadPasswordMask(unit);
    }
    // The result follows the password write alone; a failed re-log-on does not change it.
    return written ? OSetPasswordResult::Set : OSetPasswordResult::Failed;
}

bool PromptForPasswordEditor(OUnitSession& unit)
{
    int result = IDOK;
    // Unlike PromptWhileMissing: no EnsureOpen, polling is paused for each dialog, and the result
    // is the level itself.
    while (!HasLevel(CurrentPasswordMask(unit), LEVEL_SECURITY_CODES) && result == IDOK)
    {
        OPollingPause pause(unit);
        result = UI().EnterPassword(unit, kMsgNoPasswordEditor, false);
    }
    return HasLevel(CurrentPasswordMask(unit), LEVEL_SECURITY_CODES);
}
