// The value editor's logic: lists, buttons by access class, value
// text by type, parsing, and the raw read and write of one variable.
#include "config/OValueEditor.h"
#include "ModbusTestPeer.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

int IndexOfDescription(const std::string& text)
{
    for (int i = 0; i < OValueEditor::ItemCount(); ++i)
        if (OValueEditor::DescriptionItem(i) == text)
            return i;
    return -1;
}

class OValueEditorTest : public OModbusFixture
{
protected:
    void SetUp() override
    {
        OModbusFixture::SetUp();
        m_peer.Start();
        OpenLine(MODBUS_RTU);
        m_editor.Open();
    }
    // Selects the variable at an address through the address list.
    void Select(int address) { ASSERT_TRUE(m_editor.SelectAddress(address)) << address; }
    OPeerRequest LastRequest()
    {
        const auto requests = m_peer.Requests();
        return requests.empty() ? OPeerRequest{} : requests.back();
    }

    OValueEditor m_editor;
};

TEST_F(OValueEditorTest, ListsHoldEveryEntryInMapOrder)
{
    ASSERT_EQ(OValueEditor::ItemCount(), 677);
    EXPECT_EQ(OValueEditor::AddressItem(0), "1001");
    EXPECT_EQ(OValueEditor::DescriptionItem(0), "Security: Parameter entry password");
    EXPECT_EQ(OValueEditor::AddressItem(676), "5813");
}

TEST_F(OValueEditorTest, OpeningShowsNoSelectionButtonsForEntryZeroAndClearsTheAbort)
{
    g_App.SetAbortCount(3);
    OValueEditor editor;
    editor.Open();
    EXPECT_EQ(g_App.AbortCount(), 0);
    EXPECT_EQ(editor.m_Controls.m_nAddrSel, -1);
    EXPECT_EQ(editor.m_Controls.m_nDescSel, -1);
    EXPECT_FALSE(editor.m_Controls.m_bReadEnabled);
    EXPECT_TRUE(editor.m_Controls.m_bWriteEnabled);
    EXPECT_EQ(editor.m_Controls.m_strText, "");
    EXPECT_EQ(editor.m_nCurAddress, 1001);
}

TEST_F(OValueEditorTest, ButtonsFollowTheAccessClass)
{
    struct Case
    {
        int address;
        uint8_t access;
        bool read, write;
    };
    const Case cases[] = {
        {1001, RA_WRITE_ONLY, false, true},       // Security: Parameter entry password
        {1101, RA_READ_ONLY, true, false},        // firmware revision
        {1142, RA_PARAMETER, true, true},         // General: Meter ID
        {5050, RA_WEIGHTS_MEASURES, true, true},  // Flow: K-Factor
        {5064, RA_SWITCHED_INPUTS, false, false}, // IO: Input Map Configuration 1
        {1253, RA_SWITCHED_OUTPUTS, false, false} // IO: Latched Output Map Configuration 1
    };
    for (const Case& c : cases)
    {
        Select(c.address);
        ASSERT_EQ(ORegisterMap::FindByAddress(c.address)->m_nAccess, c.access);
        EXPECT_EQ(m_editor.m_Controls.m_bReadEnabled, c.read) << c.address;
        EXPECT_EQ(m_editor.m_Controls.m_bWriteEnabled, c.write) << c.address;
        EXPECT_EQ(m_editor.m_nCurAddress, c.address);
        EXPECT_EQ(m_editor.m_Controls.m_nAddrSel, m_editor.m_Controls.m_nDescSel);
    }
}

TEST_F(OValueEditorTest, SelectingThePasswordByDescriptionEnablesOnlyWrite)
{
    const int item = IndexOfDescription("Security: Parameter entry password");
    ASSERT_GE(item, 0);
    Select(5050); // from somewhere else
    ASSERT_TRUE(m_editor.OnDescriptionChanged(item));
    EXPECT_EQ(m_editor.m_nIndex, item);
    EXPECT_EQ(m_editor.m_Controls.m_nAddrSel, item);
    EXPECT_FALSE(m_editor.m_Controls.m_bReadEnabled);
    EXPECT_TRUE(m_editor.m_Controls.m_bWriteEnabled);
}

TEST_F(OValueEditorTest, MeterCoefficientAMovesTheAddressListTo2031)
{
    const int item = IndexOfDescription("Meter Profile: Meter Coefficient A (1)");
    ASSERT_GE(item, 0);
    ASSERT_TRUE(m_editor.OnDescriptionChanged(item));
    EXPECT_EQ(OValueEditor::AddressItem(m_editor.m_Controls.m_nAddrSel), "2031");
    EXPECT_EQ(m_editor.m_nCurAddress, 2031);
    EXPECT_EQ(m_editor.m_Controls.m_strText, "0.00000000e+000");
}

TEST_F(OValueEditorTest, ReadingTheKFactorRequestsTwoRegistersAndShowsItInExponentForm)
{
    m_peer.Stop();
    m_peer.m_Images.m_Config.m_Flow.m_fKFactor = 1.0f;
    m_peer.Start();
    g_DeviceImage.m_Flow.m_fKFactor = 0.5f;
    Select(5050);
    ASSERT_TRUE(m_editor.ReadFromMeter()) << m_editor.LastError();
    const OPeerRequest req = LastRequest();
    EXPECT_EQ(req.m_nFunction, 3);
    EXPECT_EQ(req.m_nStart, 5050);
    EXPECT_EQ(req.m_nCount, 2);
    EXPECT_EQ(m_editor.m_fValue, 1.0f);
    EXPECT_EQ(m_editor.m_Controls.m_strText, "1.00000000e+000");
    // Bypasses the images.
    EXPECT_EQ(g_DeviceImage.m_Flow.m_fKFactor, 0.5f);
}

TEST_F(OValueEditorTest, ReadShowsEachTypeInItsForm)
{
    m_peer.Stop();
    OImages& i = m_peer.m_Images;
    i.m_Config.m_Communication.m_nRtsDelay = -5;                 // 1230 int16, "%ld"
    i.m_CurrentBatch.m_Batch.m_nTicket = 65535;                  // 5151 unsigned 16, "%lu"
    i.m_CurrentBatch.m_Batch.m_nForwardRaw = 4000000000u;        // 5165 unsigned 32
    std::snprintf(i.m_Config.m_General.m_szMeterId, 9, "MTR-7"); // 1142 string
    i.m_Config.m_General.m_bWMWriteProtect = 1;                  // 1149 bool, "%d"
    i.m_Config.m_General.m_nUnitVolume = 3;                      // 5054 enumeration
    i.m_Config.m_Profile[0].m_dForward[0] = -1234.5;             // 2031 double
    m_peer.Start();
    struct Case
    {
        int address;
        const char* text;
    };
    const Case cases[] = {
        {1230, "-5"}, {5151, "65535"}, {5165, "4000000000"},       {1142, "MTR-7"},
        {1149, "1"},  {5054, "3"},     {2031, "-1.23450000e+003"},
    };
    for (const Case& c : cases)
    {
        Select(c.address);
        ASSERT_TRUE(m_editor.ReadFromMeter()) << c.address << ": " << m_editor.LastError();
        EXPECT_EQ(m_editor.m_Controls.m_strText, c.text) << c.address;
    }
    EXPECT_EQ(m_editor.m_dValue, -1234.5);
}

TEST_F(OValueEditorTest, WritingNineToTheUnitVolumeSendsFourAndKeepsTheText)
{
    Select(5054);
    m_editor.SetText("9");
    ASSERT_TRUE(m_editor.WriteToMeter());
    const OPeerRequest req = LastRequest();
    EXPECT_EQ(req.m_nFunction, 16);
    EXPECT_EQ(req.m_nStart, 5054);
    EXPECT_EQ(req.m_nCount, 1);
    EXPECT_EQ(HexText(req.m_Data), "00 04");
    EXPECT_EQ(m_editor.m_nValue, 4);
    EXPECT_EQ(m_editor.m_Controls.m_strText, "9");
    EXPECT_TRUE(Traced("WriteReg: Try =  2, Success = 1,  Start =  5054, Num =   1\n"));
    m_editor.Display();
    EXPECT_EQ(m_editor.m_Controls.m_strText, "4");
}

TEST_F(OValueEditorTest, WritingOneToABooleanSends0100)
{
    Select(1149);
    m_editor.SetText("1");
    ASSERT_TRUE(m_editor.WriteToMeter());
    EXPECT_EQ(HexText(LastRequest().m_Data), "01 00");
}

TEST_F(OValueEditorTest, WritingTwelveCharactersToTheMeterIdSendsTheFirstEight)
{
    Select(1142);
    m_editor.SetText("ABCDEFGHIJKL");
    ASSERT_TRUE(m_editor.WriteToMeter());
    const OPeerRequest req = LastRequest();
    EXPECT_EQ(req.m_nCount, 4);
    EXPECT_EQ(std::string(req.m_Data.begin(), req.m_Data.end()), "ABCDEFGH");
}

TEST_F(OValueEditorTest, ShortTextIsPaddedWithNulBytes)
{
    Select(1142);
    m_editor.SetText("AB");
    ASSERT_TRUE(m_editor.WriteToMeter());
    EXPECT_EQ(HexText(LastRequest().m_Data), "41 42 00 00 00 00 00 00");
}

TEST_F(OValueEditorTest, WritingFloatsAndDoublesSendsBigEndian)
{
    Select(5050);
    m_editor.SetText("1.5");
    ASSERT_TRUE(m_editor.WriteToMeter());
    EXPECT_EQ(HexText(LastRequest().m_Data), "3F C0 00 00");
    Select(2031);
    m_editor.SetText(" -2 ");
    ASSERT_TRUE(m_editor.WriteToMeter());
    EXPECT_EQ(HexText(LastRequest().m_Data), "C0 00 00 00 00 00 00 00");
}

TEST_F(OValueEditorTest, WriteRightAfterOpeningUsesTheVariableShown)
{
    m_editor.SetText("secret");
    ASSERT_TRUE(m_editor.WriteToMeter());
    const OPeerRequest req = LastRequest();
    EXPECT_EQ(req.m_nStart, 1001);
    EXPECT_EQ(req.m_nCount, 3);
    EXPECT_EQ(std::string(req.m_Data.begin(), req.m_Data.end()), "secret");
}

struct ParseCase
{
    int address;
    const char* text;
    const char* message;
};

TEST_F(OValueEditorTest, ParseFailuresKeepTheDialogOpenAndSendNothing)
{
    const ParseCase cases[] = {
        {5050, "abc", "Please enter a number."},
        {5050, "1e99", "Please enter a number."},
        {2031, "", "Please enter a number."},
        {5054, "12x", "Please enter an integer."},
        {1230, "99999999999", "Please enter an integer."},
        {5151, "-1", "Please enter a positive integer."},
    };
    for (const ParseCase& c : cases)
    {
        m_editor.Display(); // a valid text again, so the selection can change
        Select(c.address);
        m_peer.ClearRequests();
        m_editor.SetText(c.text);
        EXPECT_FALSE(m_editor.WriteToMeter()) << c.text;
        EXPECT_EQ(m_editor.LastError(), c.message) << c.text;
        EXPECT_FALSE(m_editor.ReadFromMeter()) << c.text;
        EXPECT_EQ(m_editor.LastError(), c.message) << c.text;
        EXPECT_EQ(m_peer.RequestCount(), 0u) << c.text;
        EXPECT_EQ(m_editor.m_Controls.m_strText, c.text);
    }
}

TEST_F(OValueEditorTest, ParseFailureOnSelectionChangeKeepsTheCurrentVariable)
{
    Select(5050);
    m_editor.SetText("not a number");
    EXPECT_FALSE(m_editor.OnAddressChanged(0));
    EXPECT_EQ(m_editor.m_nCurAddress, 5050);
    EXPECT_EQ(OValueEditor::AddressItem(m_editor.m_Controls.m_nAddrSel), "5050");
    EXPECT_EQ(m_editor.m_Controls.m_strText, "not a number");
}

TEST_F(OValueEditorTest, FailedReadLeavesTheValue)
{
    m_peer.Stop();
    m_peer.m_Handler = [](const OPeerRequest&) -> std::optional<OPeerReply>
    { return std::nullopt; };
    m_peer.Start();
    Select(5050);
    m_editor.SetText("2.5");
    EXPECT_FALSE(m_editor.ReadFromMeter());
    EXPECT_EQ(m_peer.RequestCount(), 1u); // one raw attempt, no retries
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(m_editor.m_fValue, 2.5f);
    EXPECT_EQ(m_editor.m_Controls.m_strText, "2.50000000e+000");
}

TEST_F(OValueEditorTest, OfflineNeitherButtonDoesAnything)
{
    g_Modbus.Disconnect();
    g_Modbus.SetDeviceOverride("/dev/nonexistent-vorn-port");
    m_ui.m_connectAnswers = {CONNECT_OFFLINE, CONNECT_OFFLINE};
    Select(5050);
    m_editor.SetText("3");
    EXPECT_FALSE(m_editor.ReadFromMeter());
    EXPECT_FALSE(m_editor.WriteToMeter());
    EXPECT_EQ(Dialogs().size(), 2u);
    EXPECT_EQ(m_peer.RequestCount(), 0u);
    EXPECT_EQ(m_editor.m_Controls.m_strText, "3");
}

TEST(OValueEditorFormat, ThreeDigitExponents)
{
    OValueEditor editor;
    const ORegisterDef& kFactor = *ORegisterMap::FindByAddress(5050);
    const ORegisterDef& coefficient = *ORegisterMap::FindByAddress(2031);
    editor.m_fValue = 1.0f;
    EXPECT_EQ(editor.FormatValue(kFactor), "1.00000000e+000");
    editor.m_fValue = 0.125f;
    EXPECT_EQ(editor.FormatValue(kFactor), "1.25000000e-001");
    editor.m_dValue = -0.000125;
    EXPECT_EQ(editor.FormatValue(coefficient), "-1.25000000e-004");
    editor.m_dValue = 6.02214076e123;
    EXPECT_EQ(editor.FormatValue(coefficient), "6.02214076e+123");
}

} // namespace
