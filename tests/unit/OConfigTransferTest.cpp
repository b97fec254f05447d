// Configuration download (unit to PC), upload (PC to unit) and the
// EEPROM commit, against a scripted peer that keeps its own images.
#include "config/OConfigTransfer.h"
#include "ModbusTestPeer.h"
#include "config/ORegisterMap.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

class OConfigTransferTest : public OModbusFixture
{
protected:
    // A configuration unlike the defaults, in the peer's images.
    void FillPeerConfiguration()
    {
        OConfigImage& c = m_peer.m_Images.m_Config;
        c.m_General.m_nFirmwareRevision = 301;
        std::snprintf(c.m_General.m_szCompanyName, sizeof c.m_General.m_szCompanyName,
                      "Quillon Meters");
        std::snprintf(c.m_General.m_szMeterId, sizeof c.m_General.m_szMeterId, "MTR-7");
        c.m_Flow.m_fKFactor = 2.5f;
        c.m_General.m_nUnitVolume = 3;
        c.m_Profile[2].m_dForward[7] = 1.0000123;
        c.m_AlarmLimits.m_fMaxFlow = 1234.5f;
        c.m_Communication.m_nUnitId = 7;
    }
};

TEST_F(OConfigTransferTest, DownloadWhenOfflineReturnsZeroAndSendsNothing)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    g_App.SetConnState(CONN_OFFLINE); // the line is open, the context is not online
    ORecordingProgress progress;
    EXPECT_EQ(DownloadConfiguration(RC_CONFIG, &progress), 0);
    EXPECT_FALSE(progress.m_bShown);
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST_F(OConfigTransferTest, DownloadWithTheLineUnavailableReturnsZero)
{
    g_Modbus.SetDeviceOverride("/dev/nonexistent-vorn-port");
    g_App.SetConnState(CONN_ONLINE);
    m_ui.m_connectAnswers = {CONNECT_OFFLINE};
    EXPECT_EQ(DownloadConfiguration(RC_CONFIG), 0);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].m_strText, kMsgNoDevice);
    EXPECT_EQ(Dialogs()[0].m_nLastError, ENOENT);
    EXPECT_EQ(g_App.ConnState(), CONN_OFFLINE);
}

TEST_F(OConfigTransferTest, DownloadReadsTheWholeConfigurationIntoTheDeviceImage)
{
    FillPeerConfiguration();
    m_peer.Start();
    OpenLine(MODBUS_ASCII);
    ORecordingProgress progress;
    EXPECT_EQ(DownloadConfiguration(RC_CONFIG, &progress), 1);
    EXPECT_TRUE(progress.m_bShown);
    EXPECT_EQ(progress.m_nLow, 0);
    EXPECT_EQ(progress.m_nHigh, 547);
    EXPECT_EQ(progress.m_positions.back(), 558);
    EXPECT_EQ(m_peer.RequestCount(), 12u);
    EXPECT_TRUE(g_DeviceImage.IsEqual(m_peer.m_Images.m_Config));
    EXPECT_EQ(g_DeviceImage.m_General.m_nFirmwareRevision, 301);
    EXPECT_STREQ(g_DeviceImage.m_General.m_szMeterId, "MTR-7");
    EXPECT_EQ(g_DeviceImage.m_Flow.m_fKFactor, 2.5f);
    EXPECT_EQ(g_DeviceImage.m_Profile[2].m_dForward[7], 1.0000123);
    EXPECT_EQ(g_App.ConnState(), CONN_ONLINE);
}

TEST_F(OConfigTransferTest, DownloadSizesItsBlocksByTheRevisionReadWhenConnecting)
{
    FillPeerConfiguration();
    m_peer.m_Images.m_Config.m_General.m_nFirmwareRevision = 250;
    m_peer.Start();
    g_CommSettings.m_nModbusType = MODBUS_RTU;
    ASSERT_TRUE(g_App.Connect());
    EXPECT_EQ(g_DeviceImage.m_General.m_nFirmwareRevision, 250);
    m_peer.ClearRequests();
    EXPECT_EQ(DownloadConfiguration(RC_CONFIG), 1);
    const auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(requests[0].m_nStart, 1101);
    EXPECT_EQ(requests[0].m_nCount, 229);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_TRUE(g_DeviceImage.IsEqual(m_peer.m_Images.m_Config));
}

TEST_F(OConfigTransferTest, DownloadStopsAtAFailedBlockAndStillReportsAnAttempt)
{
    FillPeerConfiguration();
    std::atomic<int> answered{0};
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
    EXPECT_EQ(DownloadConfiguration(RC_CONFIG), 1);
    EXPECT_EQ(answered.load(), 2);
    EXPECT_EQ(m_peer.RequestCount(), 2u + 4u);
    EXPECT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(g_App.ConnState(), CONN_OFFLINE);
    // The blocks before the failure were taken; the rest is unchanged.
    EXPECT_STREQ(g_DeviceImage.m_General.m_szMeterId, "MTR-7");
    EXPECT_NE(g_DeviceImage.m_Profile[2].m_dForward[7], 1.0000123);
}

TEST_F(OConfigTransferTest, UploadThenCommitWritesTheConfigurationAnd0001To5803)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    std::snprintf(g_DeviceImage.m_General.m_szMeterId, sizeof g_DeviceImage.m_General.m_szMeterId,
                  "NEW-ID");
    g_DeviceImage.m_Flow.m_fKFactor = 7.25f;
    g_DeviceImage.m_General.m_nUnitVolume = 9; // beyond the five names: clamped when sent
    ORecordingProgress progress;
    ASSERT_EQ(UploadConfiguration(RC_CONFIG, &progress), 1);
    EXPECT_EQ(progress.m_nHigh, 547);
    const int64_t before = m_clock.NowMs();
    EXPECT_TRUE(CommitToEeprom());
    EXPECT_GE(m_clock.NowMs() - before, 100);

    const auto requests = m_peer.Requests();
    ASSERT_EQ(requests.size(), 14u);
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(requests[i].m_nFunction, 16);
    const OPeerRequest& commit = requests.back();
    EXPECT_EQ(commit.m_nStart, 5803);
    EXPECT_EQ(commit.m_nCount, 1);
    EXPECT_EQ(HexText(commit.m_Data), "00 01");

    EXPECT_EQ(g_DeviceImage.m_General.m_nUnitVolume, 4u);
    EXPECT_EQ(m_peer.m_Images.m_Config.m_General.m_nUnitVolume, 4u);
    EXPECT_STREQ(m_peer.m_Images.m_Config.m_General.m_szMeterId, "NEW-ID");
    EXPECT_EQ(m_peer.m_Images.m_Config.m_Flow.m_fKFactor, 7.25f);
    EXPECT_TRUE(m_peer.m_Images.m_Config.IsEqual(g_DeviceImage));
    EXPECT_EQ(g_App.ConnState(), CONN_ONLINE);
}

TEST_F(OConfigTransferTest, UploadOnlyWhenOnline)
{
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    for (int state : {CONN_OFFLINE, CONN_CONNECTING})
    {
        g_App.SetConnState(state);
        EXPECT_EQ(UploadConfiguration(RC_CONFIG), 0) << state;
    }
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST_F(OConfigTransferTest, UploadDialogSequenceSkipsTheCommitWhenOffline)
{
    // The upload dialog: upload, and commit only when the upload was attempted.
    m_peer.Start();
    OpenLine(MODBUS_RTU);
    g_App.SetConnState(CONN_OFFLINE);
    if (UploadConfiguration(RC_CONFIG))
        CommitToEeprom();
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST(OConfigTransferRange, ConfigurationHas548Entries)
{
    EXPECT_EQ(ORegisterMap::CountInCategory(RC_CONFIG), 548);
}

} // namespace
