// The value editor's logic: lists, buttons by access class, value
// text by type, parsing, and the raw read and write of one variable.
#include "config/OValueEditor.h"
#include "ModbusTestPeer.h"
#include "OTestUnit.h"
#include "comm/OUnitSession.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace
{

// Searches the description list for an exact text match and returns its list index, which the
// tests pass to OnDescriptionChanged. It returns -1 when no entry matches, so callers check it
// with ASSERT_GE before using it.
int IndexOfDescription(const std::string& text)
{
    for (int i = 0; i < OValueEditor::ItemCount(); ++i)
        if (OValueEditor::DescriptionItem(i) == text)
            return i;
    return -1;
}

// Each test gets a running simulated Modbus peer, an RTU line open to it, and an editor already
// opened. The peer records every request, so a test can check the function code, start register,
// register count and data bytes the editor sent.
class OValueEditorTest : public OModbusFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first because the peer and line helpers used next belong to the base
        // fixture.
        OModbusFixture::SetUp();
        // Tests that change what the peer holds stop it first, edit m_peer.m_Images and start it
        // again.
        m_peer.Start();
        OpenLine(MODBUS_RTU);
        m_editor.Open();
    }
    // Selects the variable at an address through the address list.
    void Select(int address) { ASSERT_TRUE(m_editor.SelectAddress(address)) << address; }
    // Takes a copy of the recorded requests and returns the newest one. With none recorded it
    // returns a default OPeerRequest, so a test that expected a request fails on its fields and
    // does not read from an empty vector.
    OPeerRequest LastRequest()
    {
        const auto requests = m_peer.Requests();
        return requests.empty() ? OPeerRequest{} : requests.back();
    }
    // The last write request (a write is followed by the read-back of the
    // value for the change history).
    OPeerRequest LastWrite()
    {
        const auto requests = m_peer.Requests();
        // Walks from newest to oldest and stops at the first function 16 (Write Multiple
        // Registers). This skips the function 3 read-back that follows a write.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->m_nFunction == 16)
                return *it;
        // A default request here means no write went out.
        return OPeerRequest{};
    }

    // The editor under test, opened in SetUp. Tests that need an unopened or independent editor
    // construct a local one instead.
    OValueEditor m_editor;
};

TEST_F(OValueEditorTest, ListsHoldEveryEntryInMapOrder)
{
    // There are 677 entries. Address 1001 is at index 0 and 5813 at index 676, so both lists
    // follow the register map's order and are not sorted by text.
    ASSERT_EQ(OValueEditor::ItemCount(), 677);
    EXPECT_EQ(OValueEditor::AddressItem(0), "1001");
    EXPECT_EQ(OValueEditor::DescriptionItem(0), "Security: Parameter entry password");
    EXPECT_EQ(OValueEditor::AddressItem(676), "5813");
}

TEST_F(OValueEditorTest, OpeningShowsNoSelectionNoButtonAndClearsTheAbort)
{
    // The abort count is preset to 3 so the check below can show that Open resets it to 0.
    g_App.SetAbortCount(3);
    OValueEditor editor;
    editor.Open();
    EXPECT_EQ(g_App.AbortCount(), 0);
    // An index of -1 in both lists means nothing is selected. The current address still starts at
    // the first entry's 1001, yet both buttons stay off.
    EXPECT_EQ(editor.m_Controls.m_nAddrSel, -1);
    EXPECT_EQ(editor.m_Controls.m_nDescSel, -1);
    // Entry 0 is write only, but nothing is picked yet.
    EXPECT_FALSE(editor.m_Controls.m_bReadEnabled);
    EXPECT_FALSE(editor.m_Controls.m_bWriteEnabled);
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
    // Each row ties an address to its access class and the expected buttons. Write-only enables
    // only Write, read-only only Read, parameter and weights-and-measures enable both, and
    // switched inputs and outputs enable neither.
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
        // This guards the table itself: if the map's class for an address changes, the test stops
        // here and does not blame the buttons.
        ASSERT_EQ(ORegisterMap::FindByAddress(c.address)->m_nAccess, c.access);
        EXPECT_EQ(m_editor.m_Controls.m_bReadEnabled, c.read) << c.address;
        EXPECT_EQ(m_editor.m_Controls.m_bWriteEnabled, c.write) << c.address;
        EXPECT_EQ(m_editor.m_nCurAddress, c.address);
        // Equal indices show that a pick in the address list moves the description list to the
        // same entry.
        EXPECT_EQ(m_editor.m_Controls.m_nAddrSel, m_editor.m_Controls.m_nDescSel);
    }
}

TEST_F(OValueEditorTest, SelectingThePasswordByDescriptionEnablesOnlyWrite)
{
    const int item = IndexOfDescription("Security: Parameter entry password");
    ASSERT_GE(item, 0);
    // 5050 enables both buttons, so switching to the write-only password changes both flags
    // visibly.
    Select(5050); // from somewhere else
    // Picking by description sets m_nIndex and moves the address list to the same index.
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
    // A freshly opened editor holds zero for this double, shown in the exponent form with eight
    // decimals and a three-digit exponent.
    EXPECT_EQ(m_editor.m_Controls.m_strText, "0.00000000e+000");
}

TEST_F(OValueEditorTest, ReadingTheKFactorRequestsTwoRegistersAndShowsItInExponentForm)
{
    m_peer.Stop();
    m_peer.m_Images.m_Config.m_Flow.m_fKFactor = 1.0f;
    m_peer.Start();
    // The local session's image holds 0.5 while the peer holds 1.0, so a result of 1.0 proves the
    // value came over the wire.
    TestUnit().Images().m_Config.m_Flow.m_fKFactor = 0.5f;
    Select(5050);
    ASSERT_TRUE(m_editor.ReadFromMeter(TestUnit())) << m_editor.LastError();
    const OPeerRequest req = LastRequest();
    EXPECT_EQ(req.m_nFunction, 3);
    EXPECT_EQ(req.m_nStart, 5050);
    // A float spans two 16-bit registers, so one function 3 read of count 2 fetches it.
    EXPECT_EQ(req.m_nCount, 2);
    EXPECT_EQ(m_editor.m_fValue, 1.0f);
    EXPECT_EQ(m_editor.m_Controls.m_strText, "1.00000000e+000");
    // Bypasses the images.
    EXPECT_EQ(TestUnit().Images().m_Config.m_Flow.m_fKFactor, 0.5f);
}

TEST_F(OValueEditorTest, ReadShowsEachTypeInItsForm)
{
    m_peer.Stop();
    OImages& i = m_peer.m_Images;
    i.m_Config.m_Communication.m_nRtsDelay = -5;                 // 1230 int16, "%ld"
    i.m_CurrentBatch.m_Batch.m_nTicket = 65535;                  // 5151 unsigned 16, "%lu"
    i.m_CurrentBatch.m_Batch.m_nForwardRaw = 4000000000u;        // 5165 unsigned 32
    // The write is bounded at 9 bytes: the 8 characters the Meter ID registers carry plus the
    // terminator.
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
        ASSERT_TRUE(m_editor.ReadFromMeter(TestUnit()))
            << c.address << ": " << m_editor.LastError();
        EXPECT_EQ(m_editor.m_Controls.m_strText, c.text) << c.address;
    }
    // The loop ends on 2031, so the parsed double left in m_dValue is checked as well as its text.
    EXPECT_EQ(m_editor.m_dValue, -1234.5);
}

TEST_F(OValueEditorTest, WritingTheUnitVolumeSendsItsIndex)
{
    Select(5054);
    // 4 is the largest index the enumeration accepts; 9 is refused further down.
    m_editor.SetText("4");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit()));
    const OPeerRequest req = LastWrite();
    EXPECT_EQ(req.m_nFunction, 16);
    EXPECT_EQ(req.m_nStart, 5054);
    EXPECT_EQ(req.m_nCount, 1);
    // One register carries the index, high byte first.
    EXPECT_EQ(HexText(req.m_Data), "00 04");
    EXPECT_EQ(m_editor.m_Controls.m_strText, "4");
    // The trace line records the write's start register and count in the form the session logs it.
    EXPECT_TRUE(Traced("WriteReg: Try =  2, Success = 1,  Start =  5054, Num =   1\n"));
}

// Every value the configuration sheet (and vornctl mtr set) refuses is
// refused with its words, before the line is touched: not even opened.
TEST_F(OValueEditorTest, ValuesTheSheetRefusesAreNotSent)
{
    const struct
    {
        int address;
        const char* text;
        const char* message;
    } cases[] = {
        {5052, "50", "Invalid value!\n\nPlease enter a value between 0.0 and 10.0."},
        {5052, "-0.1", "Invalid value!\n\nPlease enter a value between 0.0 and 10.0."},
        {5068, "1000.5", "Invalid value!\n\nPlease enter a value between 0.0 and 1000.0."},
        {1208, "49", "Invalid value!\nPlease enter a value greater than or equal to 0.50"},
        {1148, "0", "Please enter an integer between 1 and 99."},
        {1148, "-3", "Please enter an integer between 1 and 99."},
        {1230, "40000", "Please enter an integer between 0 and 100."},
        {1225, "256", "Please enter an integer between 1 and 255."},
        {5054, "9", "Please enter a value between 0 and 4."}, // never clamped to 4
        {1149, "2", "Please enter 0 or 1."},
        {5151, "65536", "Please enter an integer between 0 and 65535."},
        {5707, "-1", "Please enter an integer between 0 and 65535."},
    };
    // The line is closed first. A refused value that got through would then show up as an opening
    // attempt, a dialog or a request, and all three are checked after the loop.
    g_Modbus.Disconnect();
    for (const auto& c : cases)
    {
        Select(c.address);
        // Requests are cleared per case, so each refusal is checked on its own.
        m_peer.ClearRequests();
        m_editor.SetText(c.text);
        EXPECT_FALSE(m_editor.WriteToMeter(TestUnit())) << c.address << " " << c.text;
        EXPECT_EQ(m_editor.LastError(), c.message) << c.address << " " << c.text;
        EXPECT_TRUE(m_editor.ValueRefused());
        EXPECT_EQ(m_editor.m_Controls.m_strText, c.text);
        // The same check without the dialog (vornctl write, mtr set).
        OValueEditor other;
        // A fresh editor with no selection or line, given the entry and the text directly, refuses
        // with the same words. This is the path used without the dialog.
        EXPECT_FALSE(other.CheckValue(m_editor.CurrentEntry(), c.text));
        EXPECT_EQ(other.LastError(), c.message);
    }
    // Across all twelve cases nothing reached the peer and the line was never opened.
    EXPECT_EQ(m_peer.RequestCount(), 0u);
    EXPECT_TRUE(Dialogs().empty()); // no connection was even tried
    EXPECT_FALSE(g_Modbus.IsOpen());
    // The bounds themselves go out.
    OpenLine(MODBUS_RTU);
    // Once the line is reopened, the upper bound 10 itself is accepted, so the range is inclusive.
    Select(5052);
    m_editor.SetText("10");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit())) << m_editor.LastError();
    EXPECT_EQ(HexText(LastWrite().m_Data), "41 20 00 00");
    // ValueRefused goes back to false after a successful write.
    EXPECT_FALSE(m_editor.ValueRefused());
}

TEST_F(OValueEditorTest, WritingOneToABooleanSends0100)
{
    Select(1149);
    m_editor.SetText("1");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit()));
    // The boolean fills one register with the 1 in its first byte.
    EXPECT_EQ(HexText(LastWrite().m_Data), "01 00");
}

TEST_F(OValueEditorTest, WritingTwelveCharactersToTheMeterIdSendsTheFirstEight)
{
    Select(1142);
    m_editor.SetText("ABCDEFGHIJKL");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit()));
    const OPeerRequest req = LastWrite();
    // The Meter ID holds four registers, which is eight bytes. The extra four characters are
    // dropped, not refused.
    EXPECT_EQ(req.m_nCount, 4);
    EXPECT_EQ(std::string(req.m_Data.begin(), req.m_Data.end()), "ABCDEFGH");
}

TEST_F(OValueEditorTest, ShortTextIsPaddedWithNulBytes)
{
    Select(1142);
    m_editor.SetText("AB");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit()));
    // Two characters fill two bytes, and the other six of the four registers are zero.
    EXPECT_EQ(HexText(LastWrite().m_Data), "41 42 00 00 00 00 00 00");
}

// The field shows characters; the unit gets and keeps its Windows-1252 bytes.
TEST_F(OValueEditorTest, TextsGoAsTheUnitsBytesAndShowAsCharacters)
{
    Select(1102);
    m_editor.SetText("Café €uro");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit())) << m_editor.LastError();
    // Each of the ten characters goes as one byte. Ten bytes of two hex digits joined by spaces
    // make 10 × 3 − 1 = 29 characters, so substr(0, 29) compares exactly those.
    EXPECT_EQ(HexText(LastWrite().m_Data).substr(0, 29), "43 61 66 E9 20 80 75 72 6F 00");
    ASSERT_TRUE(m_editor.ReadFromMeter(TestUnit()));
    EXPECT_EQ(m_editor.m_Controls.m_strText, "Café €uro");

    // A byte the code page leaves undefined shows as U+FFFD and, the text
    // left as shown, goes back as it came.
    m_peer.Stop();
    // The Meter ID is written into the peer's image directly, so the undefined byte reaches the
    // editor only by a read.
    CopyText(m_peer.m_Images.m_Config.m_General.m_szMeterId, "A\x81\x42"); // A, 0x81, B
    m_peer.Start();
    Select(1142);
    ASSERT_TRUE(m_editor.ReadFromMeter(TestUnit()));
    EXPECT_EQ(m_editor.m_Controls.m_strText, "A\uFFFDB");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit())) << m_editor.LastError();
    // The U+FFFD in the field maps back to the byte 0x81 it came from, not to a replacement byte.
    EXPECT_EQ(HexText(LastWrite().m_Data), "41 81 42 00 00 00 00 00");

    // One the unit cannot hold is refused by name, and nothing is sent.
    m_peer.ClearRequests();
    m_editor.SetText("Zażółć");
    EXPECT_FALSE(m_editor.WriteToMeter(TestUnit()));
    EXPECT_TRUE(m_editor.ValueRefused());
    // The message gives the address, the description, the first character the code page lacks and
    // its code point.
    EXPECT_EQ(m_editor.LastError(), "1142 \"General: Meter ID\": the unit cannot hold \"ż\" "
                                    "(U+017C); its texts are Windows-1252.");
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST_F(OValueEditorTest, WritingFloatsAndDoublesSendsBigEndian)
{
    Select(5050);
    m_editor.SetText("1.5");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit()));
    // The float goes as four bytes, high byte first.
    EXPECT_EQ(HexText(LastWrite().m_Data), "3F C0 00 00");
    Select(2031);
    // Spaces around the number are accepted, and the double goes as eight bytes.
    m_editor.SetText(" -2 ");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit()));
    EXPECT_EQ(HexText(LastWrite().m_Data), "C0 00 00 00 00 00 00 00");
}

TEST_F(OValueEditorTest, NothingIsReadOrWrittenBeforeAVariableIsPicked)
{
    // With no variable picked, both buttons refuse before parsing or touching the line.
    m_editor.SetText("secret");
    EXPECT_FALSE(m_editor.WriteToMeter(TestUnit()));
    EXPECT_FALSE(m_editor.ReadFromMeter(TestUnit()));
    EXPECT_EQ(m_editor.LastError(), "Pick a variable by its address or description first.");
    EXPECT_EQ(m_peer.RequestCount(), 0u);
    // Picked, the password goes out.
    Select(1001);
    m_editor.SetText("secret");
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit()));
    const OPeerRequest req = LastWrite();
    EXPECT_EQ(req.m_nStart, 1001);
    // Six characters fill three registers exactly, so no padding is added.
    EXPECT_EQ(req.m_nCount, 3);
    EXPECT_EQ(std::string(req.m_Data.begin(), req.m_Data.end()), "secret");
}

// A parse-failure case: the address to select, the typed text, and the message both buttons must
// give.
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
        {5050, "0x10", "Please enter a number."}, // decimal only, as the integers
        {5050, "nan", "Please enter a number."},
        {5050, "-inf", "Please enter a number."},
        {5050, "1e99",
         "The number is too large: this variable holds at most "
         "3.40282347e+038 either side of 0."},
        {5050, "1e-50",
         "The number is too small: this variable holds 0 or at least "
         "1.17549435e-038 either side of 0."}, // never stored as 0
        {1230, "0x10", "Please enter an integer."},
        {2031, "", "Please enter a number."},
        {5054, "12x", "Please enter an integer."},
        {1230, "99999999999", "Please enter an integer."},
        {5151, "-1", "Please enter a positive integer."},
    };
    for (const ParseCase& c : cases)
    {
        // Select refuses to change the variable while the text does not parse (see the next test),
        // so the text is reset to a valid display first.
        m_editor.Display(); // a valid text again, so the selection can change
        Select(c.address);
        m_peer.ClearRequests();
        m_editor.SetText(c.text);
        EXPECT_FALSE(m_editor.WriteToMeter(TestUnit())) << c.text;
        EXPECT_EQ(m_editor.LastError(), c.message) << c.text;
        // Read refuses too, so it parses the field before touching the line.
        EXPECT_FALSE(m_editor.ReadFromMeter(TestUnit())) << c.text;
        EXPECT_EQ(m_editor.LastError(), c.message) << c.text;
        EXPECT_EQ(m_peer.RequestCount(), 0u) << c.text;
        EXPECT_EQ(m_editor.m_Controls.m_strText, c.text);
    }
}

TEST_F(OValueEditorTest, ParseFailureOnSelectionChangeKeepsTheCurrentVariable)
{
    Select(5050);
    m_editor.SetText("not a number");
    // The change is refused with the selection, the address list and the typed text all kept, so
    // the user loses no input.
    EXPECT_FALSE(m_editor.OnAddressChanged(0));
    EXPECT_EQ(m_editor.m_nCurAddress, 5050);
    EXPECT_EQ(OValueEditor::AddressItem(m_editor.m_Controls.m_nAddrSel), "5050");
    EXPECT_EQ(m_editor.m_Controls.m_strText, "not a number");
}

TEST_F(OValueEditorTest, NumbersUpToTheTypesLargestAreSent)
{
    const struct
    {
        int address;
        const char* text;
        const char* bytes;
    } cases[] = {
        {1280, "3.4028235e38", "7F 7F FF FF"}, // the largest float as printed
        {1280, "-1.17549435e-38", "80 80 00 00"},
        {1280, " 16 ", "41 80 00 00"},
        {2031, "3.4028235e38", "47 EF FF FF E5 4D AF F8"},
        {2031, "1e-300", "01 A5 6E 1F C2 F8 F3 59"},
    };
    for (const auto& c : cases)
    {
        // 1280 is a float entry and 2031 a double. The same text for the largest float is parsed
        // at each type's own precision.
        Select(c.address);
        m_editor.SetText(c.text);
        ASSERT_TRUE(m_editor.WriteToMeter(TestUnit())) << c.text << ": " << m_editor.LastError();
        EXPECT_EQ(HexText(LastWrite().m_Data), c.bytes) << c.text;
    }
}

// A value the unit sends that no text gives back is shown as sent and stops
// nothing: the next variable is picked and read as usual.
TEST_F(OValueEditorTest, NonFiniteValuesFromTheUnitStopNothing)
{
    m_peer.Stop();
    OImages& i = m_peer.m_Images;
    // NaN and −inf are set in the peer's image, values that typed text cannot produce because such
    // text is refused.
    i.m_PresentValues.m_fTemperature = std::numeric_limits<float>::quiet_NaN(); // 5321
    i.m_CurrentBatch.m_nForwardTotal = 123456;                                  // 5161
    i.m_Config.m_IO.m_Input.m_fLow = -std::numeric_limits<float>::infinity();   // 1280
    i.m_Config.m_Profile[0].m_dForward[0] = 0.12345678901234567;                // 2031
    m_peer.Start();
    const struct
    {
        int address;
        const char* text;
    } reads[] = {{5321, "nan"}, {5161, "123456"}, {1280, "-inf"}, {5321, "nan"}, {2031, nullptr}};
    // 5321 is read twice to show that a NaN read does not block picking and reading later
    // variables. 2031's text is left unchecked because it shows fewer digits than the double
    // holds.
    for (const auto& r : reads)
    {
        Select(r.address);
        ASSERT_TRUE(m_editor.ReadFromMeter(TestUnit()))
            << r.address << ": " << m_editor.LastError();
        if (r.text)
            EXPECT_EQ(m_editor.m_Controls.m_strText, r.text) << r.address;
    }
    // Written back untouched, the double keeps the digits the text leaves out.
    m_peer.ClearRequests();
    // The text was left as read, so the write sends the full double held from the read, not the
    // shorter displayed value.
    ASSERT_TRUE(m_editor.WriteToMeter(TestUnit())) << m_editor.LastError();
    uint8_t sent[8] = {};
    OValueEditor encoder;
    encoder.m_dValue = 0.12345678901234567;
    // A separate editor encodes the same double to give the expected eight bytes.
    encoder.ToWire(*ORegisterMap::FindByAddress(2031), sent);
    EXPECT_EQ(LastWrite().m_Data, std::vector<uint8_t>(sent, sent + 8));
    // A non-finite value is never sent back.
    Select(1280);
    // After the −inf read at 1280, the shown text does not parse, so Write refuses with no
    // request.
    ASSERT_TRUE(m_editor.ReadFromMeter(TestUnit()));
    m_peer.ClearRequests();
    EXPECT_FALSE(m_editor.WriteToMeter(TestUnit()));
    EXPECT_EQ(m_editor.LastError(), "Please enter a number.");
    EXPECT_EQ(m_peer.RequestCount(), 0u);
}

TEST_F(OValueEditorTest, FailedReadLeavesTheValue)
{
    m_peer.Stop();
    // A handler returning nullopt makes the peer never answer, so the read times out.
    m_peer.m_Handler = [](const OPeerRequest&) -> std::optional<OPeerReply>
    { return std::nullopt; };
    m_peer.Start();
    Select(5050);
    m_editor.SetText("2.5");
    EXPECT_FALSE(m_editor.ReadFromMeter(TestUnit()));
    EXPECT_EQ(m_peer.RequestCount(), 1u); // one raw attempt, no retries
    EXPECT_TRUE(Dialogs().empty());
    // Read parsed the typed 2.5 before the failed attempt. That value is kept and redisplayed in
    // the float's exponent form.
    EXPECT_EQ(m_editor.m_fValue, 2.5f);
    EXPECT_EQ(m_editor.m_Controls.m_strText, "2.50000000e+000");
}

TEST_F(OValueEditorTest, OfflineNeitherButtonDoesAnything)
{
    g_Modbus.Disconnect();
    // The device is pointed at a port that does not exist, so reconnecting fails.
    g_Modbus.SetDeviceOverride("/dev/nonexistent-vorn-port");
    // The UI answers both connect prompts, one per button, with offline. This is why exactly two
    // dialogs appear below.
    m_ui.m_connectAnswers = {CONNECT_OFFLINE, CONNECT_OFFLINE};
    Select(5050);
    m_editor.SetText("3");
    EXPECT_FALSE(m_editor.ReadFromMeter(TestUnit()));
    EXPECT_FALSE(m_editor.WriteToMeter(TestUnit()));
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
    // FormatValue needs no line: the float shows eight decimals and a three-digit exponent.
    EXPECT_EQ(editor.FormatValue(kFactor), "1.00000000e+000");
    editor.m_fValue = 0.125f;
    EXPECT_EQ(editor.FormatValue(kFactor), "1.25000000e-001");
    editor.m_dValue = -0.000125;
    EXPECT_EQ(editor.FormatValue(coefficient), "-1.25000000e-004");
    // An exponent that already has three digits is printed unchanged.
    editor.m_dValue = 6.02214076e123;
    EXPECT_EQ(editor.FormatValue(coefficient), "6.02214076e+123");
}

} // namespace
