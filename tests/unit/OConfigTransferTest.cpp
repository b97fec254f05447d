// Configuration download (unit to PC), upload (PC to unit) and the
// EEPROM commit, against a scripted peer that keeps its own images; uploads
// across firmware revisions and their read-back against the simulated unit.
#include "config/OConfigTransfer.h"
#include "ModbusTestPeer.h"
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "comm/OUnitSession.h"
#include "config/ORegisterMap.h"
#include "security/OPasswordMask.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

// Fixture for the transfer tests, run against the scripted Modbus peer; each test starts the peer
// and opens the line itself, so the order Start then OpenLine matters.
class OConfigTransferTest : public OModbusFixture
{
protected:
    // A configuration unlike the defaults, in the peer's images.
    void FillPeerConfiguration()
    {
        // These values differ from a default image, so an equality check after a download can only
        // pass if every block was actually read.
        OConfigImage& c = m_peer.m_Images.m_Config;
        c.m_General.m_nFirmwareRevision = 301;
        std::snprintf(c.m_General.m_szCompanyName, sizeof c.m_General.m_szCompanyName,
                      "Quillon Meters");
        std::snprintf(c.m_General.m_szMeterId, sizeof c.m_General.m_szMeterId, "MTR-7");
        c.m_Flow.m_fKFactor = 2.5f;
        c.m_General.m_nUnitVolume = 3;
        // The value 1.0000123 needs a double's precision to survive, so an exact comparison after
        // transfer shows no float narrowing happened on the way.
        c.m_Profile[2].m_dForward[7] = 1.0000123;
        c.m_AlarmLimits.m_fMaxFlow = 1234.5f;
        c.m_Communication.m_nUnitId = 7;
    }
};

TEST_F(OConfigTransferTest, DownloadWhenOfflineReturnsZeroAndSendsNothing)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    TestUnit().m_nConnState = CONN_OFFLINE; // the line is open, the unit is not online
    ORecordingProgress progress;
    // Returns 0 when the unit is not online: the caller learns that nothing was attempted, the
    // progress bar is never shown and no frame reaches the peer.
    EXPECT_EQ(DownloadConfiguration(TestUnit(), RC_CONFIG, &progress), 0);
    EXPECT_FALSE(progress.m_bShown);
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST_F(OConfigTransferTest, DownloadWithTheLineUnavailableReturnsZero)
{
    // The device path does not exist, so opening the line fails with ENOENT; that error is what
    // the single dialog must carry.
    TestLine().SetDeviceOverride("/dev/nonexistent-vorn-port");
    TestUnit().m_nConnState = CONN_ONLINE;
    // The scripted answer to the connect dialog that follows the failure; choosing offline leaves
    // the unit in CONN_OFFLINE.
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    EXPECT_EQ(DownloadConfiguration(TestUnit(), RC_CONFIG), 0);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].m_strText, kMsgNoDevice);
    EXPECT_EQ(Dialogs()[0].m_nLastError, ENOENT);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
}

// A full download in ASCII framing: the progress range spans the 548 configuration entries, the
// peer sees twelve block reads, and the device image ends equal to the peer's.
TEST_F(OConfigTransferTest, DownloadReadsTheWholeConfigurationIntoTheDeviceImage)
{
    FillPeerConfiguration();
    m_peer.Start();
    OpenLine(MODBUS_ASCII);
    ORecordingProgress progress;
    EXPECT_EQ(DownloadConfiguration(TestUnit(), RC_CONFIG, &progress), 1);
    EXPECT_TRUE(progress.m_bShown);
    EXPECT_EQ(progress.m_nLow, 0);
    // The high end is 547 because the range is indexed from 0 over the 548 entries that
    // CountInCategory reports for RC_CONFIG.
    EXPECT_EQ(progress.m_nHigh, 547);
    EXPECT_EQ(progress.m_positions.back(), 558);
    EXPECT_EQ(m_peer.RequestCount(), 12u);
    // IsEqual compares the whole image; the field checks that follow only name single cases of
    // text, float and double.
    EXPECT_TRUE(TestUnit().Images().m_Config.IsEqual(m_peer.m_Images.m_Config));
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, 301);
    EXPECT_STREQ(TestUnit().Images().m_Config.m_General.m_szMeterId, "MTR-7");
    EXPECT_EQ(TestUnit().Images().m_Config.m_Flow.m_fKFactor, 2.5f);
    EXPECT_EQ(TestUnit().Images().m_Config.m_Profile[2].m_dForward[7], 1.0000123);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
}

TEST_F(OConfigTransferTest, DownloadSizesItsBlocksByTheRevisionReadWhenConnecting)
{
    FillPeerConfiguration();
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 250;
    m_peer.Start();
    TestSettings().m_nModbusType = MODBUS_RTU;
    // Connecting reads the revision into the device image, and the download then sizes its blocks
    // from that stored value, not from a fresh read.
    ASSERT_TRUE(g_App.Connect(TestUnit()));
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, 250);
    // Clears the connect traffic so that only the download's requests are counted.
    m_peer.ClearRequests();
    EXPECT_EQ(DownloadConfiguration(TestUnit(), RC_CONFIG), 1);
    const auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 12u);
    // For revision 250 the first block starts at register 1101 and spans 229 registers.
    EXPECT_EQ(requests[0].m_nStart, 1101);
    EXPECT_EQ(requests[0].m_nCount, 229);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_TRUE(TestUnit().Images().m_Config.IsEqual(m_peer.m_Images.m_Config));
}

TEST_F(OConfigTransferTest, DownloadStopsAtAFailedBlockAndStillReportsAnAttempt)
{
    FillPeerConfiguration();
    std::atomic<int> answered{0};
    // The handler answers only the blocks starting at 1101 and 1329; returning nullopt leaves
    // every other request unanswered, so the third block times out.
    m_peer.m_Handler = [&](const OPeerRequest& r) -> std::optional<OPeerReply>
    {
        if (r.m_nStart != 1101 && r.m_nStart != 1329)
            return std::nullopt; // the third block never comes
        ++answered;
        return m_peer.UnitReply(r);
    };
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    // Still returns 1: the download was attempted even though it stopped, which is how callers
    // tell a failed transfer from one never started.
    EXPECT_EQ(DownloadConfiguration(TestUnit(), RC_CONFIG), 1);
    EXPECT_EQ(answered.load(), 2);
    // Two answered requests plus four for the unanswered third block, which is sent again until
    // the download gives up; no later block is requested.
    EXPECT_EQ(m_peer.RequestCount(), 2u + 4u);
    EXPECT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_OFFLINE);
    // The blocks before the failure were taken; the rest is unchanged.
    EXPECT_STREQ(TestUnit().Images().m_Config.m_General.m_szMeterId, "MTR-7");
    // The profile value lies beyond the failed block, so the image keeps its earlier value there.
    EXPECT_NE(TestUnit().Images().m_Config.m_Profile[2].m_dForward[7], 1.0000123);
}

TEST_F(OConfigTransferTest, UploadThenCommitWritesTheConfigurationAnd0001To5803)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    std::snprintf(TestUnit().Images().m_Config.m_General.m_szMeterId,
                  sizeof TestUnit().Images().m_Config.m_General.m_szMeterId, "NEW-ID");
    TestUnit().Images().m_Config.m_Flow.m_fKFactor = 7.25f;
    // The value is clamped to 4 before it is sent, and the device image is updated too, so both
    // images end up holding 4.
    TestUnit().Images().m_Config.m_General.m_nUnitVolume =
        9; // beyond the five names: clamped when sent
    ORecordingProgress progress;
    // The revision passed is the unit's own, so the whole image is sent in the unit's layout.
    ASSERT_EQ(UploadConfiguration(TestUnit(), RC_CONFIG,
                                  TestUnit().Images().m_Config.m_General.m_nFirmwareRevision,
                                  &progress),
              1);
    // The upload's progress covers the same 548 entries as a download.
    EXPECT_EQ(progress.m_nHigh, 547);
    const int64_t before = m_clock.NowMs();
    EXPECT_TRUE(CommitToEeprom(TestUnit()));
    // CommitToEeprom waits at least 100 ms on the test clock after writing the commit register.
    EXPECT_GE(m_clock.NowMs() - before, 100);

    const auto requests = m_peer.Requests();
    // Thirteen write-multiple-registers requests (Modbus function 16) for the upload, then one
    // more for the commit.
    ASSERT_EQ(requests.size(), 14u);
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(requests[i].m_nFunction, 16);
    const OPeerRequest& commit = requests.back();
    EXPECT_EQ(commit.m_nStart, 5803);
    EXPECT_EQ(commit.m_nCount, 1);
    // The commit is a single register at 5803 holding the value 1, big-endian on the wire.
    EXPECT_EQ(HexText(commit.m_Data), "00 01");

    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nUnitVolume, 4u);
    EXPECT_EQ(m_peer.m_Images.m_Config.m_General.m_nUnitVolume, 4u);
    EXPECT_STREQ(m_peer.m_Images.m_Config.m_General.m_szMeterId, "NEW-ID");
    EXPECT_EQ(m_peer.m_Images.m_Config.m_Flow.m_fKFactor, 7.25f);
    EXPECT_TRUE(m_peer.m_Images.m_Config.IsEqual(TestUnit().Images().m_Config));
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
}

TEST_F(OConfigTransferTest, UploadOnlyWhenOnline)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    // CONN_CONNECTING is refused as well; only CONN_ONLINE lets an upload start.
    for (int state : {CONN_OFFLINE, CONN_CONNECTING})
    {
        TestUnit().m_nConnState = state;
        EXPECT_EQ(UploadConfiguration(TestUnit(), RC_CONFIG,
                                      TestUnit().Images().m_Config.m_General.m_nFirmwareRevision),
                  0)
            << state;
    }
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST_F(OConfigTransferTest, UploadDialogSequenceSkipsTheCommitWhenOffline)
{
    // The upload dialog: upload, and commit only when the upload was attempted.
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    TestUnit().m_nConnState = CONN_OFFLINE;
    // A zero return skips the commit, so an offline unit receives neither the upload nor the
    // EEPROM write.
    if (UploadConfiguration(TestUnit(), RC_CONFIG,
                            TestUnit().Images().m_Config.m_General.m_nFirmwareRevision))
        CommitToEeprom(TestUnit());
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST(OConfigTransferRange, ConfigurationHas548Entries)
{
    // This count sets the progress ranges used in the tests above.
    EXPECT_EQ(ORegisterMap::CountInCategory(RC_CONFIG), 548);
}

// ---- across firmware revisions -----------------------------------------------------------------

// The pulse output modes, the configuration's only variables of firmware 3.00.
constexpr int kPulseMode1 = 1261;
// Adjacent registers, so one block may hold both; a request overlaps them if its start is at most
// 1262 and its last register at least 1261.
constexpr int kPulseMode2 = 1262;
constexpr int kRevision250 = 250;
constexpr int kRevision300 = 300;

// Fixture for tests against the simulated unit, whose revision is chosen through UnitFirmware.
class OFirmwareUnitFixture : public OSimUnitFixture
{
protected:
    // The line opened, the unit's revision read as an upload reads it, and
    // the unit logged on with the supervisor's password.
    void Connect()
    {
        OpenLine(MODBUS_RTU);
        // Reads only the firmware register, so the device image knows the unit's revision before
        // any block is sized.
        ASSERT_TRUE(TestLine().ReadRegisters(TestUnit(), ORegisterMap::kFirmwareAddress, 1));
        LogOnAs(LEVEL_SUPERVISOR);
    }
    // Both pulse output modes set to 1 in a unit that has them.
    void SetUnitPulseModes()
    {
        TestUnit().Images().m_Config.m_IO.m_nPulseMode[0] = 1;
        TestUnit().Images().m_Config.m_IO.m_nPulseMode[1] = 1;
        // Writes both modes in one request starting at the first mode's register, so the unit
        // holds 1 where a 2.50 file holds 0.
        ASSERT_TRUE(TestLine().WriteRegisters(TestUnit(), kPulseMode1, 2));
    }
    // The unit's own configuration with other values, as saved from a unit
    // of firmware `revision`: its pulse output modes are 0, what such a file
    // holds when its firmware has none.
    OConfigImage FileFromUnit(int revision)
    {
        // Downloads first so that the file starts as the unit's current configuration and differs
        // only in the fields set below.
        EXPECT_EQ(DownloadConfiguration(TestUnit(), RC_CONFIG), 1);
        OConfigImage file;
        file.CopyFrom(TestUnit().Images().m_Config);
        // Stamping the file's revision decides which variables PrepareUpload and the upload treat
        // as present in the file.
        file.m_General.m_nFirmwareRevision = int16_t(revision);
        CopyText(file.m_General.m_szCompanyName, "File Co");
        file.m_Flow.m_fKFactor = 9.5f;
        // These two fields bracket the pulse modes inside one block, so a block trimmed around the
        // modes must still deliver them.
        file.m_IO.m_dwInstantMap[1] = 0x55; // 1259, just before the pulse modes
        file.m_IO.m_Input.m_fLow = 3.25f;   // 1280, in the same block after them
        file.m_IO.m_nPulseMode[0] = 0;
        file.m_IO.m_nPulseMode[1] = 0;
        return file;
    }
};

// One combination of the simulated unit's revision and the configuration file's revision.
struct OFirmwareCase
{
    int m_nUnit;
    int m_nFile;
};

class OUploadAcrossFirmwareTest : public OFirmwareUnitFixture,
                                  public ::testing::WithParamInterface<OFirmwareCase>
{
protected:
    // The simulated unit is built with the parameter's unit revision.
    int UnitFirmware() const override { return GetParam().m_nUnit; }
};

TEST_P(OUploadAcrossFirmwareTest, SendsWhatBothRevisionsHoldInTheUnitsLayout)
{
    const OFirmwareCase c = GetParam();
    // Example: unit 300 with file 250 gives unitHasModes true and modesSent false, so the unit
    // must keep the modes set to 1.
    const bool unitHasModes = c.m_nUnit >= kRevision300;
    const bool modesSent = unitHasModes && c.m_nFile >= kRevision300;
    Connect();
    if (unitHasModes)
        SetUnitPulseModes();
    const OConfigImage file = FileFromUnit(c.m_nFile);

    m_peer.ClearRequests();
    // Merges the file into the device image and returns the file's revision, which the upload then
    // uses to decide what it may send.
    const int fileRevision = PrepareUpload(TestUnit(), file);
    EXPECT_EQ(fileRevision, c.m_nFile);
    // The device image keeps the unit's revision, not the file's.
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, c.m_nUnit);
    ASSERT_EQ(UploadConfiguration(TestUnit(), RC_CONFIG, fileRevision), 1);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);

    // Every block carries exactly the unit's own layout: no byte of a
    // variable its firmware lacks, and no block over what is not sent.
    OImages unitLayout;
    // A default image stamped with only the unit's revision, enough for ByteCountFor to apply that
    // revision's layout.
    unitLayout.m_Config.m_General.m_nFirmwareRevision = int16_t(c.m_nUnit);
    const auto requests = m_peer.Requests();
    ASSERT_FALSE(requests.empty());
    for (const OPeerRequest& r : requests)
    {
        const int last = r.m_nStart + r.m_nCount - 1;
        EXPECT_EQ(r.m_nFunction, 16);
        // The byte count must match the unit's layout for that register range, so no byte of a
        // variable the unit's firmware lacks is sent.
        EXPECT_EQ(r.m_nByteCount, ORegisterMap::ByteCountFor(r.m_nStart, r.m_nCount, unitLayout))
            << r.m_nStart;
        EXPECT_EQ(static_cast<int>(r.m_Data.size()), r.m_nByteCount);
        if (unitHasModes && !modesSent)
        {
            // When the modes are not to be sent, no block may overlap their two registers, not
            // even partly.
            EXPECT_FALSE(r.m_nStart <= kPulseMode2 && last >= kPulseMode1) << r.m_nStart;
        }
    }

    // Reads the simulated unit's own state, not the device image, so this checks what actually
    // arrived.
    const OImages unit = m_pUnit->Snapshot();
    EXPECT_STREQ(unit.m_Config.m_General.m_szCompanyName, "File Co");
    EXPECT_EQ(unit.m_Config.m_Flow.m_fKFactor, 9.5f);
    EXPECT_EQ(unit.m_Config.m_IO.m_dwInstantMap[1], 0x55u);
    EXPECT_EQ(unit.m_Config.m_IO.m_Input.m_fLow, 3.25f);
    EXPECT_EQ(unit.m_Config.m_General.m_nFirmwareRevision, c.m_nUnit);
    if (unitHasModes)
    {
        // 0 when the file's modes were sent, 1 when the unit kept those set by SetUnitPulseModes.
        const uint32_t expected = modesSent ? 0 : 1;
        EXPECT_EQ(unit.m_Config.m_IO.m_nPulseMode[0], expected);
        EXPECT_EQ(unit.m_Config.m_IO.m_nPulseMode[1], expected);
    }
}

// Covers all four pairings of the two revisions, as unit and as file.
INSTANTIATE_TEST_SUITE_P(UnitAndFile, OUploadAcrossFirmwareTest,
                         ::testing::Values(OFirmwareCase{kRevision300, kRevision250},
                                           OFirmwareCase{kRevision250, kRevision300},
                                           OFirmwareCase{kRevision300, kRevision300},
                                           OFirmwareCase{kRevision250, kRevision250}),
                         [](const ::testing::TestParamInfo<OFirmwareCase>& info)
                         {
                             // Gives each case a readable name such as Unit300File250.
                             return "Unit" + std::to_string(info.param.m_nUnit) + "File" +
                                    std::to_string(info.param.m_nFile);
                         });

using OUploadReadBackTest = OFirmwareUnitFixture;

// A 2.50 file sent with the parameter-entry password (no weights and
// measures) to a 3.00 unit whose pulse output modes differ from the file's:
// only what was sent and not taken is a refusal.
TEST_F(OUploadReadBackTest, CountsOnlyWhatWasSent)
{
    Connect();
    SetUnitPulseModes();
    const OConfigImage file = FileFromUnit(kRevision250);
    // Logging on at a lower level after the download means the unit refuses writes that need
    // weights and measures.
    LogOnAs(LEVEL_PARAMETER_ENTRY);

    const int fileRevision = PrepareUpload(TestUnit(), file);
    ASSERT_EQ(UploadConfiguration(TestUnit(), RC_CONFIG, fileRevision), 1);
    // Copies what was sent before the read-back download overwrites the device image.
    const OConfigImage sent = TestUnit().Images().m_Config;
    // RefusedSettings compares the sent image with the read-back, limited to what the file's
    // revision holds.
    ASSERT_EQ(DownloadConfiguration(TestUnit(), RC_CONFIG), 1);
    std::vector<int> refused;
    for (const ORegisterDef* def :
         RefusedSettings(RC_CONFIG, sent, TestUnit().Images().m_Config, fileRevision))
        refused.push_back(def->m_nAddress);
    // The switched-outputs map and the weights-and-measures K-factor; not
    // the pulse output modes, which were not sent.
    EXPECT_EQ(refused, (std::vector<int>{1259, 5050}));
    // Settings that need no higher level were taken, and the pulse modes kept the unit's value 1.
    EXPECT_STREQ(TestUnit().Images().m_Config.m_General.m_szCompanyName, "File Co");
    EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_nPulseMode[0], 1u);
}

// One row for RefusedSettings: the two revisions, and a function that changes the read-back to
// stand for what the unit kept.
struct ORefusalCase
{
    const char* m_pszWhat;
    int m_nUnit;
    int m_nFile;
    void (*m_fnUnitKept)(OConfigImage&); // what the read-back differs in
    std::vector<int> m_refused;
};

TEST(ORefusedSettingsTest, ComparesWhatBothRevisionsHold)
{
    const ORefusalCase cases[] = {
        {"nothing differs", kRevision300, kRevision300, [](OConfigImage&) {}, {}},
        {"a setting both hold",
         kRevision250,
         kRevision250,
         [](OConfigImage& c) { c.m_Flow.m_fKFactor = 3.0f; },
         {5050}},
        {"a 3.00 setting both hold",
         kRevision300,
         kRevision300,
         [](OConfigImage& c) { c.m_IO.m_nPulseMode[1] = 1; },
         {kPulseMode2}},
        {"a 3.00 setting an older file lacks",
         kRevision300,
         kRevision250,
         [](OConfigImage& c) { c.m_IO.m_nPulseMode[0] = 1; },
         {}},
        {"a 3.00 setting an older unit lacks",
         kRevision250,
         kRevision300,
         [](OConfigImage& c) { c.m_IO.m_nPulseMode[0] = 1; },
         {}},
        {"both, in table order",
         kRevision300,
         kRevision300,
         [](OConfigImage& c)
         {
             c.m_Flow.m_fKFactor = 3.0f;
             c.m_IO.m_nPulseMode[0] = 1;
         },
         {kPulseMode1, 5050}},
    };
    for (const ORefusalCase& c : cases)
    {
        // A default image with only the unit's revision set, so any difference comes from
        // m_fnUnitKept.
        OConfigImage sent;
        sent.m_General.m_nFirmwareRevision = int16_t(c.m_nUnit);
        // The read-back starts as a copy of what was sent, so nothing is refused unless the row
        // changes it.
        OConfigImage readBack = sent;
        c.m_fnUnitKept(readBack);
        std::vector<int> refused;
        // The fourth argument is the file's revision: a pulse mode difference is ignored when
        // either the file or the unit is 2.50, as the rows show.
        for (const ORegisterDef* def : RefusedSettings(RC_CONFIG, sent, readBack, c.m_nFile))
            refused.push_back(def->m_nAddress);
        EXPECT_EQ(refused, c.m_refused) << c.m_pszWhat;
    }
}

} // namespace

// The image an upload leaves behind shows the unit's own values where the
// configuration's revision had none, never that file's defaults.
TEST(OPrepareUploadTest, KeepsTheUnitsValuesTheFileCannotHold)
{
    // TestUnit is shared across tests, so the images are reset here and again at the end so that
    // no other test sees these values.
    TestUnit().Images() = OImages{};
    TestUnit().Images().m_Config.m_General.m_nFirmwareRevision = kRevision300;
    TestUnit().Images().m_Config.m_IO.m_nPulseMode[0] = 1;
    TestUnit().Images().m_Config.m_Flow.m_fKFactor = 1.0f;
    OConfigImage file;
    file.m_General.m_nFirmwareRevision = kRevision250;
    file.m_Flow.m_fKFactor = 2.5f;
    // The return value is the file's revision, while the device image keeps the unit's 300 and its
    // pulse mode, and takes the K-factor from the file.
    EXPECT_EQ(PrepareUpload(TestUnit(), file), kRevision250);
    EXPECT_EQ(TestUnit().Images().m_Config.m_General.m_nFirmwareRevision, kRevision300);
    EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_nPulseMode[0], 1u);
    EXPECT_EQ(TestUnit().Images().m_Config.m_Flow.m_fKFactor, 2.5f);
    TestUnit().Images() = OImages{};
}
