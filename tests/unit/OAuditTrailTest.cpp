// Every change made to a unit leaves its record in the change history, with
// each variable before, as sent and as read back, against the simulated
// unit: the control actions, the value editor's write, a password, the 4-20
// mA wizard and an upload (with the requests its read-back costs); a
// history that cannot be written is said, and the change stands.
#include "security/OAuditTrail.h"
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "calibration/OCalib420Wizard.h"
#include "comm/OUnitSession.h"
#include "config/OConfigComparison.h"
#include "config/OConfigTransfer.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "config/OValueEditor.h"
#include "config/Units.h"
#include "security/OControlActions.h"
#include "security/OPasswordMask.h"
#include "security/OPermissions.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{

class OAuditTrailTest : public OSimUnitFixture
{
protected:
    void SetUp() override
    {
        OSimUnitFixture::SetUp();
        char dir[] = "/tmp/vorn-trail-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            m_oldState = old;
        ::setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
        SetAuditProgram("vornctl");
        ClearAuditFailure();
        OpenLine(MODBUS_RTU);
    }
    void TearDown() override
    {
        ::setenv("XDG_STATE_HOME", m_oldState.c_str(), 1);
        SetAuditFailureHandler(nullptr);
        SetAuditRecording(true);
        ClearAuditFailure();
        std::filesystem::remove_all(m_dir);
        OSimUnitFixture::TearDown();
    }

    std::vector<OAuditRecord> Records()
    {
        OAuditReading reading;
        std::string error;
        EXPECT_TRUE(ReadAuditLog(AuditLogPath(), OAuditFilter(), reading, error)) << error;
        EXPECT_TRUE(reading.m_damagedLines.empty());
        return reading.m_records;
    }
    std::string FileText()
    {
        std::ifstream in(AuditLogPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    OImages Unit() { return m_pUnit->Snapshot(); }
    static std::string Float(float value)
    {
        OValueEditor e;
        e.m_fValue = value;
        return e.FormatValue(*ORegisterMap::FindByAddress(5050));
    }
    uint64_t Requests() const { return TestLine().RequestsSent(); }

    std::string m_dir;
    std::string m_oldState;
};

using OValue = std::optional<std::string>;

// One variable of a record as expected: nullopt where nothing is known,
// "*" for a value that moves by itself (a total), which must be there.
struct OExpectedChange
{
    int m_nAddress;
    OValue m_before, m_sent, m_after;
};

void ExpectChanges(const OAuditRecord& r, const std::vector<OExpectedChange>& expected,
                   const std::string& what)
{
    ASSERT_EQ(r.m_changes.size(), expected.size()) << what << ": " << AuditRecordJson(r);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const OAuditChange& c = r.m_changes[i];
        EXPECT_EQ(c.m_nAddress, expected[i].m_nAddress) << what;
        auto same = [](const OValue& actual, const OValue& wanted)
        { return wanted == "*" ? actual.has_value() : actual == wanted; };
        const std::string where =
            what + " " + std::to_string(c.m_nAddress) + ": " + AuditChangeText(c);
        EXPECT_TRUE(same(c.m_before, expected[i].m_before)) << where;
        EXPECT_TRUE(same(c.m_sent, expected[i].m_sent)) << where;
        EXPECT_TRUE(same(c.m_after, expected[i].m_after)) << where;
        EXPECT_FALSE(c.m_strDescription.empty()) << what;
    }
}

// Each action of the Control Options, with the level it needs: who, where,
// what, and the unit's values it changed, before and as read back.
TEST_F(OAuditTrailTest, EveryControlActionLeavesItsRecord)
{
    m_clock.SleepMs(600 * 1000); // totals grow
    m_pUnit->SetTime(DateToSeconds(2026, 12, 13, 8, 0, 0));
    const OImages start = Unit();
    const uint32_t setTo = DateToSeconds(2026, 12, 13, 14, 30, 0);
    const std::string ticket = std::to_string(start.m_CurrentBatch.m_Batch.m_nTicket);
    const std::string next = std::to_string(start.m_CurrentBatch.m_Batch.m_nTicket + 1);
    const struct
    {
        const char* m_pszAction;
        int m_nLevel;
        std::function<OControlOutcome()> m_fnRun;
        const char* m_pszDetail;
        std::function<std::vector<OExpectedChange>()> m_fnExpected;
    } cases[] = {
        {"end-batch", LEVEL_END_BATCH, [] { return EndBatch(TestUnit()); }, "",
         [&] {
             return std::vector<OExpectedChange>{{5151, ticket, {}, next}, {5702, {}, "1", {}}};
         }},
        {"ticket", LEVEL_WEIGHTS_MEASURES, [] { return ChangeTicketNumber(TestUnit(), 777); }, "",
         [&] {
             return std::vector<OExpectedChange>{{5151, next, "777", "777"}};
         }},
        {"reset-totals", LEVEL_RESET_TOTALIZER, [] { return ResetTotals(TestUnit()); }, "",
         [&]
         {
             return std::vector<OExpectedChange>{
                 {5161, "*", {}, "*"}, {5163, "*", {}, "*"}, {5700, {}, "1", {}}};
         }},
        {"clear-alarms", LEVEL_PARAMETER_ENTRY, [] { return ClearLatchedAlarms(TestUnit()); }, "",
         [] {
             return std::vector<OExpectedChange>{{5701, {}, "1", {}}};
         }},
        {"profile", LEVEL_WEIGHTS_MEASURES, [] { return ChangeActiveProfile(TestUnit(), 2); }, "3",
         [] {
             return std::vector<OExpectedChange>{{5061, "0", "2", "2"}};
         }},
        {"set-clock", LEVEL_DATE_TIME, [&] { return SendUnitTime(TestUnit(), setTo); },
         "2026-12-13T14:30:00, the unit's local time",
         [&]
         {
             return std::vector<OExpectedChange>{
                 {5158,
                  std::to_string(DateToSeconds(2026, 12, 13, 8, 0, 0)),
                  {},
                  std::to_string(setTo)},
                 {5705, {}, std::to_string(setTo), {}}};
         }},
        {"rtc-from-clock", LEVEL_DATE_TIME, [] { return UpdateRtcFromClock(TestUnit()); }, "",
         [&]
         {
             return std::vector<OExpectedChange>{
                 {5158, std::to_string(setTo), {}, std::to_string(setTo)}, {5704, {}, "1", {}}};
         }},
        {"clock-from-rtc", LEVEL_DATE_TIME, [] { return UpdateClockFromRtc(TestUnit()); }, "",
         [&]
         {
             return std::vector<OExpectedChange>{
                 {5158, std::to_string(setTo), {}, std::to_string(setTo)}, {5703, {}, "1", {}}};
         }},
    };
    // As vornctl does before a change: the unit's meter ID, for the records.
    ASSERT_TRUE(ReadUnitIdentity(TestUnit()));
    size_t count = 0;
    for (const auto& c : cases)
    {
        LogOnAs(c.m_nLevel);
        m_pUnit->SetTime(c.m_pszAction == std::string("set-clock")
                             ? DateToSeconds(2026, 12, 13, 8, 0, 0)
                             : setTo);
        const OControlOutcome outcome = c.m_fnRun();
        ASSERT_TRUE(outcome.m_bWritten) << c.m_pszAction;
        const std::vector<OAuditRecord> records = Records();
        ASSERT_EQ(records.size(), ++count) << c.m_pszAction;
        const OAuditRecord& r = records.back();
        EXPECT_EQ(r.m_strAction, c.m_pszAction);
        EXPECT_EQ(r.m_strDetail, c.m_pszDetail) << c.m_pszAction;
        EXPECT_TRUE(r.m_bComplete) << c.m_pszAction;
        EXPECT_EQ(r.m_strProgram, "vornctl");
        EXPECT_FALSE(r.m_strUser.empty());
        EXPECT_EQ(r.m_strDevice, m_pty.SlavePath());
        EXPECT_EQ(r.m_nUnit, 1);
        EXPECT_EQ(r.m_strMeterId, "MTR-001") << c.m_pszAction;
        std::time_t t = 0;
        EXPECT_TRUE(ParseAuditTime(r.m_strTime, t)) << r.m_strTime;
        ExpectChanges(r, c.m_fnExpected(), c.m_pszAction);
        if (r.m_strAction == "reset-totals")
        {
            EXPECT_LT(std::stol(*r.m_changes[0].m_after), std::stol(*r.m_changes[0].m_before));
        }
    }
    EXPECT_TRUE(AuditFailure().empty());
}

// The value editor's write: the unit's value read just before and after, the
// value sent; a value the unit does not apply shows as the unit kept it. A
// password written through the editor leaves no trace of its text.
TEST_F(OAuditTrailTest, ValueEditorWrite)
{
    TestUnit().Images().m_Config = Unit().m_Config; // the images hold the meter ID: no read for it
    CopyText(TestUnit().Images().m_Config.m_General.m_szMeterId,
             sizeof TestUnit().Images().m_Config.m_General.m_szMeterId, "FT-9");
    LogOnAs(LEVEL_PARAMETER_ENTRY);
    OValueEditor editor;
    editor.Open();
    ASSERT_TRUE(editor.SelectAddress(5050));
    editor.SetText("12.5");
    ASSERT_TRUE(editor.WriteToMeter(TestUnit())); // acknowledged, not applied (weights & measures)
    EXPECT_EQ(editor.ReadBack(), Float(42.75f));
    LogOnAs(LEVEL_WEIGHTS_MEASURES);
    editor.SetText("13");
    ASSERT_TRUE(editor.WriteToMeter(TestUnit()));
    EXPECT_EQ(editor.ReadBack(), Float(13.0f));
    ASSERT_TRUE(editor.SelectAddress(1025));
    editor.SetText("qz7wx1");
    ASSERT_TRUE(editor.WriteToMeter(TestUnit()));
    EXPECT_FALSE(editor.ReadBack());

    const std::vector<OAuditRecord> records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (const OAuditRecord& r : records)
    {
        EXPECT_EQ(r.m_strAction, "write");
        EXPECT_EQ(r.m_strMeterId, "FT-9");
    }
    ExpectChanges(records[0], {{5050, Float(42.75f), Float(12.5f), Float(42.75f)}}, "refused");
    ExpectChanges(records[1], {{5050, Float(42.75f), Float(13.0f), Float(13.0f)}}, "taken");
    ExpectChanges(records[2], {{1025, {}, {}, {}}}, "password");
    EXPECT_EQ(FileText().find("qz7wx1"), std::string::npos);
    EXPECT_EQ(Unit().m_Config.m_Flow.m_fKFactor, 13.0f);
}

TEST_F(OAuditTrailTest, PasswordChangeNamesTheLevelNeverTheText)
{
    // No configuration read, no meter ID: none is asked for.
    LogOnAs(LEVEL_SUPERVISOR);
    ASSERT_EQ(SetLevelPassword(TestUnit(), LEVEL_WEIGHTS_MEASURES, "k3yk3y", "k3yk3y"),
              OSetPasswordResult::Set);
    const std::vector<OAuditRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_strAction, "password");
    EXPECT_EQ(records[0].m_strDetail, "Weights & measures password");
    EXPECT_EQ(records[0].m_strMeterId, "");
    ExpectChanges(records[0], {{1025, {}, {}, {}}}, "password");
    EXPECT_EQ(FileText().find("k3yk3y"), std::string::npos);
    EXPECT_EQ(m_pUnit->Password(LEVEL_WEIGHTS_MEASURES), "k3yk3y");
}

TEST_F(OAuditTrailTest, FourTwentyWizardGainAndOffset)
{
    LogOnAs(LEVEL_PARAMETER_ENTRY);
    TestUnit().Images().m_Config = Unit().m_Config;
    const OCfgAnalogInput before = Unit().m_Config.m_IO.m_Input;
    OCalib420Wizard w(TestUnit(), OCalib420Channel::Input);
    w.Open();
    m_pUnit->SetInputCurrent(4.5);
    ASSERT_FALSE(w.Next());
    m_pUnit->SetInputCurrent(19.5);
    ASSERT_FALSE(w.Next());
    ASSERT_TRUE(w.Next());
    w.Close();
    const OCfgAnalogInput after = Unit().m_Config.m_IO.m_Input;
    ASSERT_NE(after.m_fGain, before.m_fGain);

    const std::vector<OAuditRecord> records = Records();
    ASSERT_EQ(records.size(), 1u) << "the calibration mode and forced values are no change";
    EXPECT_EQ(records[0].m_strAction, "calibrate-4-20");
    EXPECT_EQ(records[0].m_strDetail, "4 to 20 Input Calibration");
    const OCalib420Registers regs = FourTwentyRegisters(OCalib420Channel::Input);
    ExpectChanges(
        records[0],
        {{regs.m_nGain, Float(before.m_fGain), Float(after.m_fGain), Float(after.m_fGain)},
         {regs.m_nOffset, Float(before.m_fOffset), Float(after.m_fOffset), Float(after.m_fOffset)}},
        "4-20");
}

// An upload records the settings it changed, each read back: one request per
// setting when few changed, one download when that is fewer requests, none
// when the caller's verify already downloaded.
TEST_F(OAuditTrailTest, UploadReadsBackWhatItChanged)
{
    LogOnAs(LEVEL_PARAMETER_ENTRY); // the K-factor (weights & measures) is refused
    ASSERT_TRUE(TestLine().ReadGroup(TestUnit(), RC_CONFIG));
    const OConfigImage before = TestUnit().Images().m_Config;
    const int revision = before.m_General.m_nFirmwareRevision;

    OConfigImage file = before;
    CopyText(file.m_General.m_szMeterLocation, sizeof file.m_General.m_szMeterLocation, "Dock 7");
    file.m_Flow.m_fKFactor = 20.0f;
    int fileRevision = PrepareUpload(TestUnit(), file);
    ASSERT_EQ(UploadConfiguration(TestUnit(), RC_CONFIG, fileRevision), 1);
    OConfigImage sent = TestUnit().Images().m_Config;
    uint64_t requests = Requests();
    ASSERT_TRUE(
        RecordUpload(TestUnit(), before, sent, fileRevision, nullptr, "/srv/site.mtr", true));
    EXPECT_EQ(Requests() - requests, 2u) << "one read per setting changed";
    std::vector<OAuditRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_strAction, "upload");
    EXPECT_EQ(records[0].m_strDetail, "/srv/site.mtr");
    EXPECT_EQ(records[0].m_strMeterId, "MTR-001");
    ExpectChanges(records[0],
                  {{1122, "Loading rack 1 (simulated)", "Dock 7", "Dock 7"},
                   {5050, Float(42.75f), Float(20.0f), Float(42.75f)}},
                  "few");

    // Many changes: a download is fewer requests than reading each.
    LogOnAs(LEVEL_SUPERVISOR);
    TestUnit().Images().m_Config = before;
    file = before;
    for (int p = 0; p < OConfigImage::kProfiles; ++p)
    {
        CopyText(file.m_Profile[p].m_szName, sizeof file.m_Profile[p].m_szName, "X");
        for (OLookupPoint& point : file.m_Profile[p].m_Lookup)
            point.m_fKFactor += 1.0f;
    }
    fileRevision = PrepareUpload(TestUnit(), file);
    ASSERT_EQ(UploadConfiguration(TestUnit(), RC_CONFIG, fileRevision), 1);
    sent = TestUnit().Images().m_Config;
    const size_t changed =
        OConfigComparison::UploadChanges(before, sent, fileRevision).m_differences.size();
    ASSERT_GT(int(changed), DownloadRequests(revision));
    requests = Requests();
    ASSERT_TRUE(RecordUpload(TestUnit(), before, sent, fileRevision, nullptr, "", true));
    EXPECT_EQ(Requests() - requests, uint64_t(DownloadRequests(revision)));
    records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].m_changes.size(), changed);
    for (const OAuditChange& c : records[1].m_changes)
        EXPECT_EQ(c.m_after, c.m_sent) << c.m_nAddress;

    // The caller's read-back: no request at all.
    requests = Requests();
    ASSERT_TRUE(RecordUpload(TestUnit(), before, sent, fileRevision, &sent, "", false));
    EXPECT_EQ(Requests(), requests);
    records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[2].m_bComplete);
}

// A history that cannot be written: the person hears that the change was
// made but not recorded; nothing crashes and the change stands.
TEST_F(OAuditTrailTest, UnwritableHistoryIsSaidAndTheChangeStands)
{
    // A file where the state folder should be (unusable for root as well).
    std::ofstream(m_dir + "/vorn") << "not a folder";
    LogOnAs(LEVEL_WEIGHTS_MEASURES);
    EXPECT_TRUE(ChangeTicketNumber(TestUnit(), 4321).m_bWritten);
    EXPECT_EQ(Unit().m_CurrentBatch.m_Batch.m_nTicket, 4321);
    const auto messages = m_ui.ShownOfKind("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_strText,
              std::string(kMsgChangeNotRecorded) + m_dir + "/vorn: Not a directory");
    EXPECT_EQ(AuditFailure(), messages[0].m_strText);

    // vornctl's way: its own handler instead of the message box.
    std::vector<std::string> told;
    SetAuditFailureHandler([&told](const std::string& text) { told.push_back(text); });
    EXPECT_TRUE(ClearLatchedAlarms(TestUnit()).m_bWritten);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind(kMsgChangeNotRecorded, 0), 0u);
    EXPECT_EQ(m_ui.ShownOfKind("message").size(), 1u);
}

// The demo's simulated unit is no meter: nothing recorded, nothing read for it.
TEST_F(OAuditTrailTest, NothingRecordedWhenRecordingIsOff)
{
    SetAuditRecording(false);
    LogOnAs(LEVEL_PARAMETER_ENTRY);
    EXPECT_TRUE(ClearLatchedAlarms(TestUnit()).m_bWritten);
    EXPECT_FALSE(std::filesystem::exists(AuditLogPath()));
}

} // namespace
