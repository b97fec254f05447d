#pragma once
// The permission model as the program applies it: the unit holds the
// passwords and reports a mask (register 5111); the program re-reads the
// mask before a privileged operation, keeps asking for a better password
// while the needed level is missing, words the refusal from the mask, and
// decides how far a configuration may be sent. The unit stays the final
// judge of every write: nothing here filters what is sent.
//
// All of it runs on the user-interface thread (or vornctl's only thread);
// the person is asked through UI().EnterPassword.
#include <cstdint>
#include <string>

class OUnitSession;

// The messages, word for word.
extern const char* const kMsgKeySwitchOff;
extern const char* const kMsgNoWeightsMeasures;
extern const char* const kMsgNoPasswordEditor;
extern const char* const kMsgNoEndBatch;
extern const char* const kMsgNoResetTotalizer;
extern const char* const kMsgNoDateTime;
extern const char* const kMsgSettingRejected;
extern const char* const kMsgPasswordMismatch;
// The log-on prompt of the Enter Password command and of a new window.
extern const char* const kPromptEnterPassword;

// The unit's mask last read (a poll or an explicit read), as the unsigned word.
uint16_t CurrentPasswordMask(const OUnitSession& unit);
// Reads register 5111 into the unit's present values; false when the read
// failed.
bool ReadPasswordMask(OUnitSession& unit);

// The refusal for an operation that needs weights & measures: the key
// switch text when the supervisor level is granted, the permission text
// otherwise.
std::string WeightsMeasuresMessage(uint16_t mask);

// What the send decision makes of one mask.
struct OSendPrompt
{
    bool m_bFullAccess = false;   // send at once, no read-back
    std::string m_strMessage;     // otherwise: the prompt
    bool m_bShowContinue = false; // and whether "&Continue" is offered
};
OSendPrompt SendPromptFor(uint16_t mask);

enum class OSendDecision
{
    Abandon,       // Cancel: send nothing
    Send,          // full parameter access: send, no read-back
    SendAndVerify, // "&Continue": send, then read back to find refusals
};
// Reads the mask and prompts until the mask gives full parameter access, the
// person continues or gives up.
OSendDecision DecideSend(OUnitSession& unit);

// Calls EnsureOpen, then shows the Enter Password dialog with `message`
// while `level` is missing from the mask and the last answer was OK.
// Returns whether the program is online afterwards; the caller tests the
// level (or the one its own rule names) on CurrentPasswordMask(unit).
bool PromptUntilPermitted(OUnitSession& unit, int level, const std::string& message);
// The same for weights & measures: the message follows the mask (key
// switch or permission) at each prompt.
bool PromptForWeightsMeasures(OUnitSession& unit);

// Writes the log-off word and re-reads the mask, polling paused. Returns
// whether the mask was read.
bool LogOff(OUnitSession& unit);

// The password register of a level (the registers are not in level order).
int PasswordRegister(int level);
// Whether setting `level`'s password while logged on with `mask` must log
// on again with the new one: security codes when the mask has that level but
// not all levels; supervisor when it has all levels.
bool RelogonAfterSetting(int level, uint16_t mask);

enum class OSetPasswordResult
{
    Offline,  // nothing sent
    Mismatch, // the confirmation differs: message shown, nothing sent
    Failed,   // the unit did not take the write
    Set,
};
// The Password Editor's "&Set": EnsureOpen, compare, write the level's
// password register, and log on again with it when RelogonAfterSetting says
// so. The password is cleared from the images once sent.
OSetPasswordResult SetLevelPassword(OUnitSession& unit, int level, const std::string& password,
                                    const std::string& confirm);

// Before the Password Editor: prompts while the security codes level is
// missing and the last answer was OK. Returns whether the level is present.
bool PromptForPasswordEditor(OUnitSession& unit);
