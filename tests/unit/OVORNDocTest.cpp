#include "acquisition/OVORNDoc.h"
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"
#include "config/OImages.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

namespace
{

class OVORNDocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestUnit().Images() = OImages();
        g_CommSettings = OCommSettings();
        TestUnit().m_nConnState = 0;
    }
    void TearDown() override
    {
        for (OVORNDoc* d : std::vector<OVORNDoc*>(g_Documents.Documents()))
            g_Documents.Remove(d);
        TestUnit().Images() = OImages();
    }
};

// A command on a document works on the document's own session: nothing of
// it passes through another session's images or state, and the PC Unit ID
// in force is the document's.
TEST_F(OVORNDocTest, ACommandOnADocumentSharesNothingWithAnotherSession)
{
    TestUnit().Images().m_PresentValues.m_nFlowRate = 111;
    TestUnit().m_nConnState = CONN_ONLINE;
    g_CommSettings.m_nUnitId = 1;
    OVORNDoc doc;
    doc.m_iPcUnitId = 5;
    doc.Images().m_PresentValues.m_nFlowRate = 222;
    doc.m_nConnState = CONN_OFFLINE;
    g_App.OverridePollingAck(1);
    {
        ODocCommandBracket bracket(doc);
        EXPECT_EQ(g_CommSettings.m_nUnitId, 5);
        EXPECT_EQ(TestUnit().Images().m_PresentValues.m_nFlowRate, 111);
        OUnitSession& unit = bracket.Document();
        unit.Images().m_PresentValues.m_nFlowRate = 333; // what a dialog changed
        unit.m_nConnState = CONN_ONLINE;
        doc.m_iPcUnitId = 6; // the sheet's PC Unit ID confirmed
    }
    EXPECT_EQ(doc.Images().m_PresentValues.m_nFlowRate, 333);
    EXPECT_EQ(TestUnit().Images().m_PresentValues.m_nFlowRate, 111);
    EXPECT_EQ(TestUnit().m_nConnState.load(), CONN_ONLINE);
    EXPECT_EQ(g_CommSettings.m_nUnitId, 6);
}

TEST_F(OVORNDocTest, CountOnlineDocumentsFirstDocumentCase)
{
    OVORNDoc a, b;
    g_Documents.Add(&a);
    EXPECT_EQ(g_Documents.CountOnlineDocuments(), -1);
    g_Documents.Add(&b);
    EXPECT_EQ(g_Documents.CountOnlineDocuments(), 0);
    b.m_nConnState = 1;
    EXPECT_EQ(g_Documents.CountOnlineDocuments(), 1);
    EXPECT_EQ(g_Documents.FindOnlineDocument(), &b);
}

// A new document while another is online takes its configuration and unit,
// and asks for a password although Auto Logon is off: once its unit has
// answered, never for a unit that is not there.
class OVORNDocLogonTest : public OSimUnitFixture
{
protected:
    void TearDown() override
    {
        SetLogonPrompt(nullptr);
        g_App.SetAutoLogon(1);
        for (OVORNDoc* d : std::vector<OVORNDoc*>(g_Documents.Documents()))
            g_Documents.Remove(d);
        OSimUnitFixture::TearDown();
    }
};

TEST_F(OVORNDocLogonTest, NewDocumentWhileAnotherIsOnlineTakesItsConfigurationAndUnit)
{
    OVORNDoc online;
    online.m_nConnState = 1;
    online.m_iPcUnitId = 1;
    std::strcpy(online.Images().m_Config.m_General.m_szCompanyName, "Quillon");
    g_Documents.Add(&online);
    int prompts = 0;
    bool answered = false;
    OVORNDoc fresh;
    SetLogonPrompt(
        [&](OUnitSession& unit, const std::string& prompt)
        {
            EXPECT_EQ(&unit, &fresh); // the prompt is for the new document's unit
            EXPECT_EQ(prompt, "\n Please enter password:");
            answered = unit.IsOnline(); // it answered before anyone typed
            ++prompts;
            return true;
        });
    g_App.SetAutoLogon(0);
    g_Documents.Add(&fresh);
    ASSERT_TRUE(fresh.OnNewDocument());
    EXPECT_EQ(prompts, 1); // prompted although Auto Logon is off
    EXPECT_TRUE(answered);
    EXPECT_EQ(fresh.m_iPcUnitId.load(), 1);
    EXPECT_STREQ(fresh.Images().m_Config.m_General.m_szCompanyName, "Quillon");
    EXPECT_EQ(fresh.m_nConnState.load(), 1);

    // A unit that does not answer is asked no password: the window stays offline.
    online.m_iPcUnitId = 9;
    OVORNDoc nobody;
    g_Documents.Add(&nobody);
    ASSERT_TRUE(nobody.OnNewDocument());
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(nobody.m_nConnState.load(), 0);
}

TEST_F(OVORNDocTest, FirstDocumentWithoutAutoLogonStaysOfflineUnprompted)
{
    int prompts = 0;
    SetLogonPrompt([&](OUnitSession&, const std::string&) { return ++prompts, true; });
    g_App.SetAutoLogon(0);
    OVORNDoc doc;
    g_Documents.Add(&doc);
    ASSERT_TRUE(doc.OnNewDocument());
    SetLogonPrompt(nullptr);
    g_App.SetAutoLogon(1);
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(doc.m_nConnState.load(), 0);
}

TEST_F(OVORNDocTest, PollSkipsDocumentsNotPollingAndAcknowledgesClosing)
{
    OVORNDoc doc;
    doc.m_nConnState = 1;
    g_App.OverridePollingRequest(0);
    doc.m_nPollState = POLL_CREATED;
    EXPECT_FALSE(doc.Poll());
    doc.m_nPollState = POLL_CLOSING;
    doc.Poll();
    EXPECT_EQ(doc.m_nPollState.load(), POLL_CLOSED);
    g_App.OverridePollingRequest(1);
}

// A title says what is known, and nothing in place of what is not.
TEST_F(OVORNDocTest, Titles)
{
    const struct
    {
        const char* company;
        const char* location;
        const char* title;
    } cases[] = {
        {"Quillon", "Dock 4", "7 : Quillon <Dock 4>"},
        {"Quillon", "", "7 : Quillon"},
        {"", "Dock 4", "7 : <Dock 4>"},
        {"", "", "Unit 7"},
    };
    for (const auto& c : cases)
    {
        OConfigImage config;
        config.m_Communication.m_nUnitId = 7;
        std::strcpy(config.m_General.m_szCompanyName, c.company);
        std::strcpy(config.m_General.m_szMeterLocation, c.location);
        EXPECT_EQ(OVORNDoc::TitleFor(config), c.title) << c.company << "/" << c.location;
    }
    // The defaults came from no unit and no file.
    EXPECT_EQ(OVORNDoc::TitleFor(OConfigImage()), "New configuration");
    EXPECT_EQ(OVORNDoc::TitleForUnit(7), "Unit 7");
}

TEST_F(OVORNDocTest, FileNameLeavesTheFolderOut)
{
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"", ""},
        {"rack.mtr", "rack.mtr"},
        {"/home/tech/jobs/rack 7.mtr", "rack 7.mtr"},
    };
    for (const auto& c : cases)
    {
        OVORNDoc doc;
        doc.m_strPathName = c.path;
        EXPECT_EQ(doc.FileName(), c.name) << c.path;
    }
}

// Only an offline document that has read values once shows them as stale;
// one that never read any says it is not connected.
TEST_F(OVORNDocTest, StaleSuffixNamesTheLastGoodPoll)
{
    const char* tz = std::getenv("TZ");
    const std::string savedTz = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t at = 1765602723; // 05:12:03 UTC
    const struct
    {
        int state;
        std::time_t lastGood;
        const char* suffix;
    } cases[] = {
        {CONN_ONLINE, at, ""},
        {CONN_ONLINE, 0, ""},
        {CONN_OFFLINE, 0, " (not connected)"},
        {CONN_OFFLINE, at, " (offline, last values 05:12:03)"},
    };
    for (const auto& c : cases)
    {
        OVORNDoc doc;
        doc.m_nConnState = c.state;
        doc.m_tLastGoodPoll = c.lastGood;
        EXPECT_EQ(doc.StaleSuffix(), c.suffix) << c.state << " " << c.lastGood;
    }
    if (tz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
