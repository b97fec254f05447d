// The permission model: pure decisions on the mask, and the prompt loops,
// log-off and password setting against a simulated unit.
#include "security/OPermissions.h"
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "comm/OUnitSession.h"
#include "config/OFixedText.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "security/OLogOn.h"
#include "security/OPasswordMask.h"

// In these cases, full access needs bits 0, 1, 2 and 7 together (0x0087). Bit 0 without them gives
// the weights-and-measures text, or the key-switch text when bit 8 is also set. Bit 1 alone, or
// bit 2 with or without bit 9, names the switched outputs or inputs. Masks with none of bits 0–2
// offer no Continue.
TEST(OPermissionsRules, SendPromptByMask)
{
    const std::string wmText = "Current password does not allow modifications to parameters "
                               "protected by weights and measures.";
    struct
    {
        uint16_t mask;
        bool full;
        bool showContinue;
        std::string message;
    } cases[] = {
        {0x0087, true, false, ""},
        {0x03FF, true, false, ""},
        {0x0081, false, true, wmText}, // bits 0 and 7 without 1 and 2
        {0x0181, false, true, kMsgKeySwitchOff},
        {0x0001, false, true, wmText},
        {0x0101, false, true, kMsgKeySwitchOff},
        {0x0002, false, true, "Current password only allows modifications to switched outputs."},
        {0x0204, false, true, "Current password only allows modifications to switched inputs."},
        {0x0004, false, true,
         "Current password only allows modifications to switched inputs 2 and 3."},
        {0x0000, false, false, "Current password does not allow any parameter modifications"},
        {0x0178, false, false, "Current password does not allow any parameter modifications"},
    };
    // The mask is printed in hex on a failure.
    for (const auto& c : cases)
    {
        const OSendPrompt p = SendPromptFor(c.mask);
        EXPECT_EQ(p.m_bFullAccess, c.full) << std::hex << c.mask;
        EXPECT_EQ(p.m_bShowContinue, c.showContinue) << std::hex << c.mask;
        EXPECT_EQ(p.m_strMessage, c.message) << std::hex << c.mask;
    }
}

// 0x017F holds bits 0–6 and 8 but not 7, so a supervisor without weights and measures gets the
// key-switch text. A plain mask gets the permission text.
TEST(OPermissionsRules, WeightsMeasuresMessageNamesTheKeySwitchForASupervisor)
{
    EXPECT_EQ(WeightsMeasuresMessage(0x017F), kMsgKeySwitchOff);
    EXPECT_EQ(WeightsMeasuresMessage(0x0001),
              "Current password does not have weights and measures permission.");
}

// What the status bar says after a log-on, short enough for it.
TEST(OPermissionsRules, AccessTextNamesTheFewerSide)
{
    const struct
    {
        uint16_t mask;
        const char* text;
    } cases[] = {
        {0x0000, "Access: none"},
        {0x0002, "Access: Switch output"},
        {0x0287, "Access: Parameter entry, Switch output, Status input, Weights & measures, all "
                 "switched inputs"},
        {0x0071, "Access: Parameter entry, Date and time, End batch, Reset cumulative totalizer"},
        {0x00F1, "Access: all levels but Switch output, Status input, Security codes, Supervisor"},
        {0x00F3, "Access: all levels but Status input, Security codes, Supervisor"},
        {0x00FF, "Access: all levels but Supervisor"},
        {0x01FF, "Access: all levels"},
        {0x03FF, "Access: all levels, all switched inputs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessText(c.mask), c.text) << std::hex << c.mask;
}

// PasswordRegister maps a level to the register address its password is written to.
TEST(OPermissionsRules, RelogonOnlyForSecurityCodesAndSupervisor)
{
    EXPECT_TRUE(RelogonAfterSetting(LEVEL_SECURITY_CODES, 0x0008));
    EXPECT_FALSE(RelogonAfterSetting(LEVEL_SECURITY_CODES, 0x01FF));
    EXPECT_TRUE(RelogonAfterSetting(LEVEL_SUPERVISOR, 0x01FF));
    EXPECT_FALSE(RelogonAfterSetting(LEVEL_SUPERVISOR, 0x00FF));
    EXPECT_FALSE(RelogonAfterSetting(LEVEL_PARAMETER_ENTRY, 0x01FF));
    EXPECT_EQ(PasswordRegister(LEVEL_SWITCH_OUTPUT), 1007);
    EXPECT_EQ(PasswordRegister(LEVEL_STATUS_INPUT), 1004);
    EXPECT_EQ(PasswordRegister(LEVEL_SUPERVISOR), 1037);
}

// Prompts keeps only the password dialogs that were shown.
class OPermissionsTest : public OSimUnitFixture
{
protected:
    std::vector<OScriptedInteraction::OShown> Prompts() { return m_ui.ShownOfKind("password"); }
};

TEST_F(OPermissionsTest, FullAccessSendsWithoutPromptOrReadBack)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_WEIGHTS_MEASURES);
    // No second prompt appears and no read-back is asked for.
    EXPECT_EQ(DecideSend(TestUnit()), OSendDecision::Send);
    EXPECT_EQ(Prompts().size(), 1u); // only the log-on of the fixture
}

// The queued Continue answer takes the send prompt, and SendAndVerify means the send is followed
// by a read-back.
TEST_F(OPermissionsTest, SwitchedOutputsPromptsAndContinueVerifies)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_SWITCH_OUTPUT);
    m_ui.m_passwordAnswers.push_back({IDCONTINUE, ""});
    EXPECT_EQ(DecideSend(TestUnit()), OSendDecision::SendAndVerify);
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1].m_strText,
              "Current password only allows modifications to switched outputs.");
    EXPECT_TRUE(prompts[1].m_bAllowAuto); // "&Continue" shown
}

// Without a log-on the mask is 0. The supervisor password typed at the send prompt raises the
// access, so the send goes ahead unverified.
TEST_F(OPermissionsTest, ABetterPasswordAtTheSendPromptSendsWithoutReadBack)
{
    OpenLine(MODBUS_RTU);
    m_ui.m_passwordAnswers.push_back({IDOK, m_pUnit->Password(LEVEL_SUPERVISOR)});
    EXPECT_EQ(DecideSend(TestUnit()), OSendDecision::Send);
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(prompts[0].m_bAllowAuto); // mask 0: no "&Continue"
}

// With mask 0 the prompt offers no Continue, so the queued Continue answer cannot lead to a send.
TEST_F(OPermissionsTest, NoRightsAtAllCannotContinue)
{
    OpenLine(MODBUS_RTU);
    m_ui.m_passwordAnswers.push_back({IDCONTINUE, ""});
    EXPECT_EQ(DecideSend(TestUnit()), OSendDecision::Abandon);
}

TEST_F(OPermissionsTest, AUnitThatStopsAnsweringIsNotAskedForAPassword)
{
    OpenLine(MODBUS_RTU);
    // Returning an empty optional means the peer sends no reply to any request.
    m_peer.m_Handler = [](const OPeerRequest&) { return std::optional<OPeerReply>(); };
    m_ui.m_passwordAnswers.push_back({IDOK, "super"});
    EXPECT_EQ(DecideSend(TestUnit()), OSendDecision::Abandon); // the user chose Offline
    EXPECT_TRUE(Prompts().empty());
    EXPECT_FALSE(m_ui.ShownOfKind("connect").empty());
}

TEST_F(OPermissionsTest, WrongPasswordKeepsPromptingWithTheSameMessageUntilCancel)
{
    OpenLine(MODBUS_RTU);
    m_ui.m_passwordAnswers.push_back({IDOK, "wrong"});
    m_ui.m_passwordAnswers.push_back({IDOK, "worse"});
    m_ui.m_passwordAnswers.push_back({IDCANCEL, ""});
    // The return value stays true after the cancel, so the level has to be checked on the mask.
    // Every prompt repeats the same message.
    EXPECT_TRUE(PromptUntilPermitted(TestUnit(), LEVEL_END_BATCH, kMsgNoEndBatch));
    EXPECT_FALSE(HasLevel(CurrentPasswordMask(TestUnit()), LEVEL_END_BATCH));
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), 3u);
    for (const auto& p : prompts)
        EXPECT_EQ(p.m_strText, kMsgNoEndBatch);
}

// A password the unit does not know leaves no level: not accepted, which the
// dialog says; one it knows is accepted; a unit that stopped answering, offline.
TEST_F(OPermissionsTest, LogOnSaysWhetherTheUnitAcceptedThePassword)
{
    OpenLine(MODBUS_RTU);
    EXPECT_EQ(TryLogOn(TestUnit(), m_pUnit->Password(LEVEL_END_BATCH)), OLogOnResult::Accepted);
    EXPECT_TRUE(HasLevel(CurrentPasswordMask(TestUnit()), LEVEL_END_BATCH));
    // Both a wrong and an empty password leave mask 0, and the status bar then shows "Access:
    // none".
    for (const char* wrong : {"wrong", ""})
    {
        EXPECT_EQ(TryLogOn(TestUnit(), wrong), OLogOnResult::NotAccepted) << wrong;
        EXPECT_EQ(CurrentPasswordMask(TestUnit()), 0);
        EXPECT_EQ(m_ui.ShownOfKind("status").back().m_strText, "Access: none");
    }
    m_peer.m_Handler = [](const OPeerRequest&) { return std::optional<OPeerReply>(); };
    EXPECT_EQ(TryLogOn(TestUnit(), m_pUnit->Password(LEVEL_END_BATCH)), OLogOnResult::Offline);
}

TEST_F(OPermissionsTest, TheRightPasswordEndsTheLoop)
{
    OpenLine(MODBUS_RTU);
    m_ui.m_passwordAnswers.push_back({IDOK, "wrong"});
    // The second answer is the unit's own end-batch password, so exactly two prompts are shown.
    m_ui.m_passwordAnswers.push_back({IDOK, m_pUnit->Password(LEVEL_END_BATCH)});
    EXPECT_TRUE(PromptUntilPermitted(TestUnit(), LEVEL_END_BATCH, kMsgNoEndBatch));
    EXPECT_TRUE(HasLevel(CurrentPasswordMask(TestUnit()), LEVEL_END_BATCH));
    EXPECT_EQ(Prompts().size(), 2u);
}

TEST_F(OPermissionsTest, KeySwitchOffGivesTheKeySwitchTextToASupervisor)
{
    OpenLine(MODBUS_RTU);
    // With the key switch off, even a supervisor log-on lacks weights and measures.
    m_pUnit->SetKeySwitch(false);
    LogOnAs(LEVEL_SUPERVISOR);
    ASSERT_FALSE(HasLevel(CurrentPasswordMask(TestUnit()), LEVEL_WEIGHTS_MEASURES));
    PromptForWeightsMeasures(TestUnit());
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1].m_strText, kMsgKeySwitchOff);
}

TEST_F(OPermissionsTest, LogOffClearsTheMask)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_SUPERVISOR);
    ASSERT_NE(CurrentPasswordMask(TestUnit()), 0);
    // Log-off clears both the program's mask and the unit's mask.
    EXPECT_TRUE(LogOff(TestUnit()));
    EXPECT_EQ(CurrentPasswordMask(TestUnit()), 0);
    EXPECT_EQ(m_pUnit->PasswordMask(), 0);
}

TEST_F(OPermissionsTest, MismatchedConfirmationSendsNothing)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_SUPERVISOR);
    // The request count is compared before and after, to prove the mismatch is caught before
    // anything reaches the unit.
    const size_t before = m_peer.RequestCount();
    EXPECT_EQ(SetLevelPassword(TestUnit(), LEVEL_END_BATCH, "abc", "abd"),
              OSetPasswordResult::Mismatch);
    EXPECT_EQ(m_peer.RequestCount(), before);
    const auto boxes = m_ui.ShownOfKind("message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_strText, "Passwords do not match!  Not setting password");
    EXPECT_EQ(boxes[0].m_strCaption, "Error");
}

TEST_F(OPermissionsTest, SettingTheSupervisorPasswordWithAllLevelsLogsOnAgainWithIt)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_SUPERVISOR);
    EXPECT_EQ(SetLevelPassword(TestUnit(), LEVEL_SUPERVISOR, "boss", "boss"),
              OSetPasswordResult::Set);
    EXPECT_EQ(m_pUnit->Password(LEVEL_SUPERVISOR), "boss");
    // The last log-on request carried the new password.
    std::string lastLogon;
    // Function 16 is the Modbus write of several registers. The last such write to the log-on
    // register is the log-on that followed the password change.
    for (const OPeerRequest& r : m_peer.Requests())
        if (r.m_nFunction == 16 && r.m_nStart == kLogonRegister)
            lastLogon.assign(r.m_Data.begin(), r.m_Data.end());
    EXPECT_EQ(lastLogon.substr(0, 4), "boss");
    EXPECT_TRUE(HasAllLevels(CurrentPasswordMask(TestUnit())));
    // Nothing of the texts stays in the images.
    EXPECT_EQ(TestUnit().Images().m_Config.m_Security.m_szSupervisor[0], '\0');
    EXPECT_EQ(TestUnit().Images().m_Config.m_Security.m_szRequestedCode[0], '\0');
}

TEST_F(OPermissionsTest, SettingAnotherLevelDoesNotLogOnAgain)
{
    OpenLine(MODBUS_RTU);
    LogOnAs(LEVEL_SECURITY_CODES);
    const size_t before = m_peer.RequestCount();
    EXPECT_EQ(SetLevelPassword(TestUnit(), LEVEL_END_BATCH, "newbat", "newbat"),
              OSetPasswordResult::Set);
    // Exactly one request is sent, the password write; with security codes this level needs no new
    // log-on.
    EXPECT_EQ(m_peer.RequestCount(), before + 1);
    EXPECT_EQ(m_pUnit->Password(LEVEL_END_BATCH), "newbat");
}

TEST_F(OPermissionsTest, PasswordEditorNeedsSecurityCodes)
{
    OpenLine(MODBUS_RTU);
    // The end-batch password does not give security codes, so the editor prompts again, and the
    // cancel makes it return false.
    m_ui.m_passwordAnswers.push_back({IDOK, m_pUnit->Password(LEVEL_END_BATCH)});
    m_ui.m_passwordAnswers.push_back({IDCANCEL, ""});
    EXPECT_FALSE(PromptForPasswordEditor(TestUnit()));
    m_ui.m_passwordAnswers.push_back({IDOK, m_pUnit->Password(LEVEL_SECURITY_CODES)});
    EXPECT_TRUE(PromptForPasswordEditor(TestUnit()));
    for (const auto& p : Prompts())
        EXPECT_EQ(p.m_strText, kMsgNoPasswordEditor);
}

// A typed password goes to the wire as the bytes the register map makes of
// the variable's field, for the log-on register and every level's password:
// the same frame as an image holding the text would give, cut to six characters.
TEST(OPasswordBytes, MatchTheRegisterMapsEncodingOfTheField)
{
    // The texts are empty, shorter than six characters, exactly six, longer than six, and bytes
    // above 0x7F.
    const std::string texts[] = {"", "ab", "boss", "abcdef", "abcdefgh", "\xe9t\xe9"};
    std::vector<int> addresses = {kLogonRegister};
    for (int level = 0; level < kAccessLevels; ++level)
        addresses.push_back(PasswordRegister(level));
    for (int address : addresses)
    {
        const ORegisterDef* def = ORegisterMap::FindByAddress(address);
        ASSERT_NE(def, nullptr) << address;
        for (const std::string& text : texts)
        {
            // A fresh image for each text keeps one case's field from carrying into the next.
            auto images = std::make_unique<OImages>();
            char* field = static_cast<char*>(ORegisterMap::Field(*def, *images));
            // The field takes at most six characters plus the terminator, matching what
            // PasswordBytes is expected to produce.
            CopyText(field, 7, text.substr(0, 6).c_str());
            uint8_t expected[8] = {};
            ORegisterMap::Encode(*images, address, 1, expected, sizeof expected);
            const std::vector<uint8_t> wire = PasswordBytes(address, text);
            // The wire bytes must be exactly the register's defined size and equal to the map's
            // encoding.
            ASSERT_EQ(wire.size(), size_t(def->m_nSize)) << address;
            EXPECT_TRUE(std::equal(wire.begin(), wire.end(), expected)) << address << " " << text;
        }
    }
}
