// Two configurations compared setting by setting: one line per difference in
// register order, values as the value editor shows them, variables one
// side's firmware does not hold named as such, passwords never shown, and
// what an upload changes.
#include "config/OConfigComparison.h"
#include "OScriptedInteraction.h"
#include "config/OConfigImage.h"
#include "config/ORegisterDef.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> Lines(const OConfigComparison& c, const std::string& a = "A",
                               const std::string& b = "B")
{
    std::vector<std::string> lines;
    for (const OConfigDifference& d : c.m_differences)
        lines.push_back(c.Line(d, a, b));
    return lines;
}

std::vector<std::string> JsonLines(const OConfigComparison& c)
{
    std::vector<std::string> lines;
    for (const OConfigDifference& d : c.m_differences)
        lines.push_back(c.Json(d));
    return lines;
}

using Strings = std::vector<std::string>;

TEST(OConfigComparisonTest, EqualConfigurationsHaveNoDifference)
{
    OConfigImage a, b;
    EXPECT_TRUE(OConfigComparison(a, b).Equal());
    CopyText(a.m_General.m_szCompanyName, "Quillon Meters");
    a.m_Profile[2].m_dForward[7] = 1.0000123;
    b = a;
    EXPECT_TRUE(OConfigComparison(a, b).Equal());
}

// One variable changed at a time, across the types the configuration holds.
TEST(OConfigComparisonTest, OneChangedVariableGivesOneLineInTheEditorsFormat)
{
    struct OCase
    {
        const char* m_pszName;
        std::function<void(OConfigImage&)> m_fnChange;
        const char* m_pszLine;
        const char* m_pszJson;
    };
    const OCase cases[] = {
        {"float", [](OConfigImage& c) { c.m_Flow.m_fKFactor = 12.5f; },
         R"(5050 "Flow: K-Factor": 1.00000000e+000 -> 1.25000000e+001)",
         R"({"address":5050,"description":"Flow: K-Factor","a":1,"b":12.5})"},
        {"enumeration", [](OConfigImage& c) { c.m_General.m_nUnitVolume = 3; },
         R"(5054 "General: Unit volume": 0 -> 3)",
         R"({"address":5054,"description":"General: Unit volume","a":0,"b":3})"},
        {"text", [](OConfigImage& c) { CopyText(c.m_General.m_szCompanyName, "Quillon"); },
         R"(1102 "General: Company name": "" -> "Quillon")",
         R"({"address":1102,"description":"General: Company name","a":"","b":"Quillon"})"},
        {"fixed point (hundredths of a hertz)",
         [](OConfigImage& c) { c.m_Flow.m_nMinFrequency = 125; },
         R"(1208 "Flow: Minimum Frequency": 50 -> 125)",
         R"({"address":1208,"description":"Flow: Minimum Frequency","a":50,"b":125})"},
        {"bool", [](OConfigImage& c) { c.m_General.m_bWMWriteProtect = 1; },
         R"(1149 "General: Weights and Measures wrtie protect": 0 -> 1)",
         R"({"address":1149,"description":"General: Weights and Measures wrtie protect","a":0,"b":1})"},
        {"double", [](OConfigImage& c) { c.m_Profile[0].m_dConstA = -0.125; },
         R"x(2019 "Meter Profile: Constant A in Compensation Equation (1)": 0.00000000e+000 -> -1.25000000e-001)x",
         R"x({"address":2019,"description":"Meter Profile: Constant A in Compensation Equation (1)","a":0,"b":-0.125})x"},
        {"signed 16 bits", [](OConfigImage& c) { c.m_Communication.m_nUnitId = 7; },
         R"(1225 "Comunication: Unit ID": 255 -> 7)",
         R"({"address":1225,"description":"Comunication: Unit ID","a":255,"b":7})"},
        {"text in code page 1252, quote and line break",
         [](OConfigImage& c) { CopyText(c.m_General.m_szMeterLocation, "Pier \"7\"\n\xE9"); },
         "1122 \"General: Meter location\": \"\" -> \"Pier \\\"7\\\"\\x0A\xC3\xA9\"",
         "{\"address\":1122,\"description\":\"General: Meter location\",\"a\":\"\","
         "\"b\":\"Pier \\\"7\\\"\\n\xC3\xA9\"}"},
    };
    for (const OCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        OConfigImage a, b;
        c.m_fnChange(b);
        const OConfigComparison diff(a, b);
        EXPECT_EQ(Lines(diff), Strings{c.m_pszLine});
        EXPECT_EQ(JsonLines(diff), Strings{c.m_pszJson});
        // The other way round: the values swap sides.
        const OConfigComparison back(b, a);
        ASSERT_EQ(back.m_differences.size(), 1u);
        EXPECT_EQ(back.m_differences[0].m_strA, diff.m_differences[0].m_strB);
        EXPECT_EQ(back.m_differences[0].m_strB, diff.m_differences[0].m_strA);
    }
}

TEST(OConfigComparisonTest, DifferencesComeInRegisterOrder)
{
    OConfigImage a, b;
    b.m_Flow.m_fKFactor = 2;                  // 5050
    b.m_Profile[2].m_dReHigh = 4000;          // profile 3
    CopyText(b.m_General.m_szMeterId, "M-1"); // 1142
    b.m_Flow.m_nMinFrequency = 60;            // 1208
    const OConfigComparison diff(a, b);
    std::vector<int> addresses;
    for (const OConfigDifference& d : diff.m_differences)
        addresses.push_back(d.m_pDef->m_nAddress);
    EXPECT_EQ(addresses, (std::vector<int>{1142, 1208, 4103, 5050}));
}

// A float's nine digits tell every float apart; a double's do not, and the
// unit would compute with another coefficient: all seventeen digits then.
// Two NaNs are alike to a technician; 0 and -0 go to the unit as other bytes.
TEST(OConfigComparisonTest, RealsAreComparedByValueNotByTheirNineDigits)
{
    OConfigImage a, b;
    a.m_Profile[0].m_dForward[0] = 1.0000000001;
    b.m_Profile[0].m_dForward[0] = 1.0000000002;
    Strings lines = Lines(OConfigComparison(a, b));
    EXPECT_EQ(lines, Strings{R"x(2031 "Meter Profile: Meter Coefficient A (1)": )x"
                             R"(1.0000000001000000e+000 -> 1.0000000002000000e+000)"});
    EXPECT_EQ(JsonLines(OConfigComparison(a, b)),
              Strings{R"x({"address":2031,"description":"Meter Profile: Meter Coefficient A (1)",)x"
                      R"("a":1.0000000001,"b":1.0000000002})"});

    // The next float up is told apart by the editor's own text.
    a = b = OConfigImage();
    b.m_Flow.m_fKFactor = std::nextafter(1.0f, 2.0f);
    EXPECT_EQ(Lines(OConfigComparison(a, b)),
              Strings{R"(5050 "Flow: K-Factor": 1.00000000e+000 -> 1.00000012e+000)"});

    a = b = OConfigImage();
    const uint32_t nanA = 0x7FC00000, nanB = 0x7FC00001;
    std::memcpy(&a.m_AlarmLimits.m_fMaxFlow, &nanA, 4);
    std::memcpy(&b.m_AlarmLimits.m_fMaxFlow, &nanB, 4);
    EXPECT_TRUE(OConfigComparison(a, b).Equal());
    // A NaN against a number: a difference, null in JSON.
    b.m_AlarmLimits.m_fMaxFlow = 5;
    const OConfigComparison nan(a, b);
    ASSERT_EQ(nan.m_differences.size(), 1u);
    EXPECT_NE(nan.Json(nan.m_differences[0]).find("\"a\":null,\"b\":5}"), std::string::npos);

    a = b = OConfigImage();
    b.m_AlarmLimits.m_fMaxFlow = -0.0f;
    lines = Lines(OConfigComparison(a, b));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": 0.00000000e+000 -> -0.00000000e+000"), std::string::npos);
}

// What a 2.50 file holds against what a 3.00 file holds: the revision's own
// line, then the pulse output modes named as not held, whatever the older
// file's image says of them.
TEST(OConfigComparisonTest, VariablesOneRevisionLacksAreNamedNotCompared)
{
    OConfigImage older, newer;
    older.m_General.m_nFirmwareRevision = 250;
    older.m_IO.m_nPulseMode[0] = 1; // not held by 2.50: never compared
    newer.m_General.m_nFirmwareRevision = 300;
    newer.m_Flow.m_fKFactor = 3;

    const OConfigComparison forward(older, newer);
    EXPECT_EQ(Lines(forward),
              (Strings{R"(1101 "General: Firmware revision number": 250 -> 300)",
                       R"(1261 "IO: Pulse Output Configuration 1": not in A (firmware 2.50))",
                       R"(1262 "IO: Pulse Output Configuration 2": not in A (firmware 2.50))",
                       R"(5050 "Flow: K-Factor": 1.00000000e+000 -> 3.00000000e+000)"}));
    EXPECT_EQ(JsonLines(forward)[1],
              R"({"address":1261,"description":"IO: Pulse Output Configuration 1",)"
              R"("not_in":"a","firmware":"2.50","b":0})");
    EXPECT_EQ(forward.CellText(forward.m_differences[1], false), "not in firmware 2.50");
    EXPECT_EQ(forward.CellText(forward.m_differences[1], true), "0");

    const OConfigComparison backward(newer, older);
    EXPECT_EQ(
        Lines(backward, "the unit", "the file"),
        (Strings{R"(1101 "General: Firmware revision number": 300 -> 250)",
                 R"(1261 "IO: Pulse Output Configuration 1": not in the file (firmware 2.50))",
                 R"(1262 "IO: Pulse Output Configuration 2": not in the file (firmware 2.50))",
                 R"(5050 "Flow: K-Factor": 3.00000000e+000 -> 1.00000000e+000)"}));
    EXPECT_EQ(JsonLines(backward)[2],
              R"({"address":1262,"description":"IO: Pulse Output Configuration 2",)"
              R"("not_in":"b","firmware":"2.50","a":0})");
}

// The passwords are no configuration variables: different passwords make no
// difference, and no output ever carries one.
TEST(OConfigComparisonTest, PasswordsAreNeverComparedOrShown)
{
    OConfigImage a, b;
    CopyText(a.m_Security.m_szSupervisor, "SUPRA1");
    CopyText(b.m_Security.m_szSupervisor, "SUPRB2");
    CopyText(b.m_Security.m_szParameterEntry, "PARAM9");
    EXPECT_TRUE(OConfigComparison(a, b).Equal());

    b.m_General.m_nFirmwareRevision = 250;
    CopyText(b.m_General.m_szCompanyName, "Co");
    const OConfigComparison diff(a, b);
    ASSERT_FALSE(diff.Equal());
    for (const OConfigDifference& d : diff.m_differences)
        for (const std::string& out : {diff.Line(d, "A", "B"), diff.Json(d),
                                       diff.CellText(d, false), diff.CellText(d, true)})
            for (const char* secret : {"SUPRA1", "SUPRB2", "PARAM9"})
                EXPECT_EQ(out.find(secret), std::string::npos) << out;
}

// An upload sends what both revisions hold; what it changes is compared with
// the unit's configuration as last read, the read-only revision aside.
TEST(OConfigComparisonTest, UploadChangesListsOnlyWhatGoesAndDiffers)
{
    OConfigImage unit;
    unit.m_General.m_nFirmwareRevision = 300;
    unit.m_IO.m_nPulseMode[0] = 1;
    OConfigImage sent = unit; // as PrepareUpload leaves it: the unit's revision
    EXPECT_TRUE(OConfigComparison::UploadChanges(unit, sent, 250).Equal());

    sent.m_IO.m_nPulseMode[0] = 0; // a 2.50 file's: not sent
    sent.m_Flow.m_fKFactor = 8;
    const OConfigComparison fromOlder = OConfigComparison::UploadChanges(unit, sent, 250);
    EXPECT_EQ(Lines(fromOlder),
              Strings{R"(5050 "Flow: K-Factor": 1.00000000e+000 -> 8.00000000e+000)"});

    const OConfigComparison fromSame = OConfigComparison::UploadChanges(unit, sent, 300);
    EXPECT_EQ(Lines(fromSame),
              (Strings{R"(1261 "IO: Pulse Output Configuration 1": 1 -> 0)",
                       R"(5050 "Flow: K-Factor": 1.00000000e+000 -> 8.00000000e+000)"}));
}

// The preview asks; nobody to ask (the silent stand-in) sends nothing.
TEST(OConfigComparisonTest, ConfirmUploadChangesAsksWithTheRows)
{
    OConfigImage unit, sent;
    sent.m_Flow.m_fKFactor = 8;
    OScriptedInteraction ui;
    SetUI(&ui);
    ui.m_listAnswers = {IDCANCEL, IDOK};
    EXPECT_FALSE(ConfirmUploadChanges(unit, sent, 9999));
    // Each setting as its page shows it, the register beside it.
    EXPECT_EQ(ui.LastListRows(),
              (std::vector<Strings>{{"Flow", "K-Factor", "1.00000 pulses/gal", "8.00000 pulses/gal",
                                     "5050 Flow: K-Factor"}}));
    EXPECT_EQ(ui.ShownOfKind("list").at(0).m_strText,
              "This setting of the VORN will change (against its configuration as last read "
              "from it):");
    EXPECT_TRUE(ConfirmUploadChanges(unit, unit, 9999));
    EXPECT_TRUE(ui.LastListRows().empty());
    SetUI(nullptr);
    EXPECT_FALSE(ConfirmUploadChanges(unit, sent, 9999));
}

TEST(OConfigComparisonTest, RevisionText)
{
    EXPECT_EQ(OConfigComparison::RevisionText(250), "2.50");
    EXPECT_EQ(OConfigComparison::RevisionText(301), "3.01");
    EXPECT_EQ(OConfigComparison::RevisionText(9999), "99.99");
}

} // namespace
