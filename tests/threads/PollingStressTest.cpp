// Two documents polled by their line's thread while the user-interface thread
// pauses one document's polling around its own exchanges (and the program's
// polling as a whole), many times over. Built with ThreadSanitizer by the
// tsan.threads_and_gateway test.
#include "OTestUnit.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "comm/OCommSettings.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "config/OConfigTransfer.h"
#include "config/OImages.h"
#include "config/ORegisterDef.h"
#include "sim/OSimServer.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace
{

TEST(PollingStress, TwoDocumentsWhileCommandsSuspendAndResume)
{
    OSimServer server;
    OSimServer::OLine line;
    line.m_bAscii = false;
    line.m_nBaud = 19200;
    server.SetLine(line);
    server.AddUnit(1);
    server.AddUnit(2);
    ASSERT_TRUE(server.Open());
    ASSERT_TRUE(server.Start());

    TestUnit().Images() = OImages();
    TestSettings() = OCommSettings();
    TestSettings().m_nModbusType = OFraming::Rtu;
    TestSettings().m_nBaudIndex = 4;
    TestLine().SetDeviceOverride(server.DevicePath());

    OVORNDoc docs[2] = {OVORNDoc(&TestLine()), OVORNDoc(&TestLine())};
    for (int i = 0; i < 2; ++i)
    {
        OVORNDoc& d = docs[i];
        d.m_iPcUnitId = i + 1;
        d.Images().m_Config.m_Communication.m_nUnitId = static_cast<int16_t>(i + 1);
        d.m_nConnState = CONN_ONLINE;
        d.m_nPollState = POLL_POLLING;
        g_Documents.Add(&d);
    }
    TestSettings().m_nUnitId = 1;
    ASSERT_TRUE(g_App.Connect(TestUnit()));
    OLine& pollLine = TestLineObject();
    pollLine.Start();
    g_App.AddLine(&pollLine);
    for (OVORNDoc& d : docs)
        d.SetValuesJob(&pollLine, pollLine.AddValues(
                                      10,
                                      [&d](OModbusMaster&)
                                      {
                                          d.Poll();
                                          return false;
                                      },
                                      true));
    g_App.SuspendPolling(false);

    for (int round = 0; round < 200; ++round)
    {
        OVORNDoc& d = docs[round % 2];
        {
            // With its polling paused this thread owns the document's
            // session; the other document goes on being polled, and the
            // read goes to the line's thread between its cycles.
            OPollingPause pause(d);
            TestSettings().m_nUnitId = d.m_iPcUnitId;
            ASSERT_TRUE(d.Line().ReadRegisters(d, 1225, 1)) << round;
            EXPECT_EQ(d.Images().m_Config.m_Communication.m_nUnitId, d.m_iPcUnitId) << round;
        }
        // Nested brackets restore the outer state.
        bool outer = g_App.SuspendPolling(true);
        bool inner = g_App.SuspendPolling(true);
        g_App.SuspendPolling(inner);
        g_App.SuspendPolling(outer);
        OConfigImage config;
        OPresentValues pv;
        OCurrentBatch batch;
        d.Snapshot(config, pv, batch); // what a view does every second
        std::vector<OTrendSample> trend;
        d.m_Trend.CopyWindow(Clock().NowMs(), trend); // and its trend
        EXPECT_EQ(config.m_Communication.m_nUnitId, d.m_iPcUnitId);
        if (round % 20 == 19)
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // let polls run
    }

    g_App.SuspendPolling(true);
    for (OVORNDoc& d : docs)
        pollLine.RemoveValues(d.ValuesJob());
    g_App.RemoveLine(&pollLine);
    pollLine.Stop();
    for (OVORNDoc& d : docs)
    {
        EXPECT_EQ(d.m_nConnState.load(), CONN_ONLINE);
        EXPECT_EQ(d.Images().m_Config.m_Communication.m_nUnitId, d.m_iPcUnitId.load());
        EXPECT_NE(d.Images().m_PresentValues.m_tCurrentTime.m_nSeconds, 0u); // it was polled
        EXPECT_GT(d.m_Trend.Size(), 0u);                                     // and its trend fed
        g_Documents.Remove(&d);
    }
    TestLine().Disconnect();
    TestLine().SetDeviceOverride("");
    server.Stop();
}

} // namespace
