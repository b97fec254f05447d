/*
 * Unit tests for OConfigImage, the configuration record, and for OFixedText, its fixed-width text
 * field. Most tests build a default image, apply one change from a table of lambdas, and check the
 * outcome of IsValid, IsEqual or CopyFrom against an expected flag. Each table row gets its own
 * fresh image, so one change never carries into another case. The last tests check the name tables
 * read through EnumName and g_szAlarmBitNames.
 */
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

// A newly constructed image must carry the listed defaults and must also pass its own IsValid
// check.
TEST(OConfigImage, FreshImageHoldsTheDefaults)
{
    OConfigImage image;
    EXPECT_EQ(image.m_General.m_nFirmwareRevision, 9999);
    EXPECT_EQ(image.m_Communication.m_nUnitId, 255);
    EXPECT_EQ(image.m_Communication.m_nProtocol, 1u);
    EXPECT_EQ(image.m_Communication.m_nBaudRate, 4u);
    EXPECT_EQ(image.m_Communication.m_nParity, 1u);
    EXPECT_EQ(image.m_Flow.m_fKFactor, 1.0f);
    EXPECT_EQ(image.m_Flow.m_fPulseResolution, 1.0f);
    EXPECT_EQ(image.m_Flow.m_nMinFrequency, 50);
    EXPECT_EQ(image.m_General.m_fMeterDiameter, 1.0f);
    EXPECT_EQ(image.m_General.m_nBlades, 2);
    EXPECT_STREQ(EnumName(g_szUnitTimeNames, image.m_General.m_nUnitTime), "Per minute");
    EXPECT_STREQ(image.m_Security.m_szSecurityId, "000000000000000000000000");
    // Look-up tables in every profile start zeroed; entry 10 of profile 2 is one sample of that.
    EXPECT_EQ(image.m_Profile[2].m_Lookup[10].m_fKFactor, 0.0f);
    EXPECT_TRUE(image.IsValid());
}

// One row of the validity table: the name is printed on failure, the change is applied to a
// default image, and valid is the result IsValid should give.
struct ValidityCase
{
    const char* name;
    std::function<void(OConfigImage&)> change;
    bool valid;
};

// Each ranged field is set to its highest accepted value or one past it, so volume 4 passes and 5
// fails. Fields that IsValid does not check are listed as valid even with large values.
TEST(OConfigImage, IsValidChecksEveryRangedField)
{
    const ValidityCase cases[] = {
        {"volume 4", [](OConfigImage& c) { c.m_General.m_nUnitVolume = 4; }, true},
        {"volume 5", [](OConfigImage& c) { c.m_General.m_nUnitVolume = 5; }, false},
        {"time 2", [](OConfigImage& c) { c.m_General.m_nUnitTime = 2; }, false},
        {"temperature 3", [](OConfigImage& c) { c.m_General.m_nUnitTemperature = 3; }, false},
        {"density 6", [](OConfigImage& c) { c.m_General.m_nUnitDensity = 6; }, true},
        {"density 7", [](OConfigImage& c) { c.m_General.m_nUnitDensity = 7; }, false},
        {"length 7 is not checked", [](OConfigImage& c) { c.m_General.m_nUnitLength = 7; }, true},
        {"compensation 4", [](OConfigImage& c) { c.m_Flow.m_nCompensation = 4; }, false},
        {"bidirectional 3", [](OConfigImage& c) { c.m_Flow.m_nBidirectional = 3; }, false},
        {"pickup coils 2", [](OConfigImage& c) { c.m_Flow.m_nPickupCoils = 2; }, false},
        {"pulse source 6", [](OConfigImage& c) { c.m_IO.m_nPulseSource[1] = 6; }, false},
        {"pulse mode is not checked", [](OConfigImage& c) { c.m_IO.m_nPulseMode[0] = 9; }, true},
        {"input map 5", [](OConfigImage& c) { c.m_IO.m_nInputMap[2] = 5; }, false},
        {"analog output mode is not checked",
         [](OConfigImage& c) { c.m_IO.m_Output[0].m_nMode = 8; }, true},
        {"sensor type 4", [](OConfigImage& c) { c.m_Temperature.m_nSensorType = 4; }, false},
        {"protocol 2", [](OConfigImage& c) { c.m_Communication.m_nProtocol = 2; }, false},
        {"baud 5", [](OConfigImage& c) { c.m_Communication.m_nBaudRate = 5; }, false},
        {"parity 3", [](OConfigImage& c) { c.m_Communication.m_nParity = 3; }, false},
        {"negative compensation",
         [](OConfigImage& c) { c.m_Flow.m_nCompensation = static_cast<uint32_t>(-1); }, false},
        {"compensation and sensor both 4 to 20",
         [](OConfigImage& c)
         {
             // Compensation 3 and sensor type 3 are each the highest accepted value, and setting
             // both together is still valid.
             c.m_Flow.m_nCompensation = 3;
             c.m_Temperature.m_nSensorType = 3;
         },
         true},
    };
    // The uint32_t cast of -1 in the negative row wraps to 4294967295, far above the range, so
    // that row must be rejected.
    for (const ValidityCase& c : cases)
    {
        // A fresh image per row keeps one row's change from hiding or causing another row's
        // failure.
        OConfigImage image;
        c.change(image);
        EXPECT_EQ(image.IsValid(), c.valid) << c.name;
    }
}

struct EqualityCase
{
    const char* name;
    std::function<void(OConfigImage&)> change;
    bool equal;
};

// Curve-fit data, firmware revision, version, diameter thousandths and old pulse resolution are
// expected to be ignored by IsEqual; any other setting, including text and coefficients, must make
// the images differ.
TEST(OConfigImage, IsEqualIgnoresOnlyTheUnitsOwnAndWorkingFields)
{
    const EqualityCase cases[] = {
        {"curve-fit point", [](OConfigImage& c) { c.m_Profile[1].m_fFitKFactor[1][14] = 3; }, true},
        {"fit flow rate", [](OConfigImage& c) { c.m_Profile[0].m_fFitFlowRate[0][0] = 3; }, true},
        {"firmware revision", [](OConfigImage& c) { c.m_General.m_nFirmwareRevision = 250; }, true},
        {"version", [](OConfigImage& c) { c.m_nVersion = CFG_VERSION_1; }, true},
        {"diameter thousandths", [](OConfigImage& c) { c.m_General.m_nDiameterThousandths = 7; },
         true},
        {"old pulse resolution", [](OConfigImage& c) { c.m_Flow.m_nPulseResolutionOld = 7; }, true},
        {"look-up point", [](OConfigImage& c) { c.m_Profile[2].m_Lookup[10].m_fViscosity = 1; },
         false},
        {"profile name", [](OConfigImage& c) { std::strcpy(c.m_Profile[0].m_szName, "X"); }, false},
        {"password", [](OConfigImage& c) { std::strcpy(c.m_Security.m_szSupervisor, "abc"); },
         false},
        {"security id", [](OConfigImage& c) { c.m_Security.m_szSecurityId[23] = '1'; }, false},
        {"company", [](OConfigImage& c) { std::strcpy(c.m_General.m_szCompanyName, "Q"); }, false},
        {"K-factor", [](OConfigImage& c) { c.m_Flow.m_fKFactor = 2; }, false},
        {"input label", [](OConfigImage& c) { std::strcpy(c.m_IO.m_Input.m_szLabel, "L"); }, false},
        {"output gain", [](OConfigImage& c) { c.m_IO.m_Output[1].m_fGain = 1; }, false},
        {"viscometer V2", [](OConfigImage& c) { c.m_Viscometer.m_fV2[3] = 1; }, false},
        {"sensor", [](OConfigImage& c) { c.m_Temperature.m_nSensorType = 1; }, false},
        {"alarm limit", [](OConfigImage& c) { c.m_AlarmLimits.m_fMax4To20 = 1; }, false},
        {"RTS delay", [](OConfigImage& c) { c.m_Communication.m_nRtsDelay = 1; }, false},
        {"coefficient", [](OConfigImage& c) { c.m_Profile[2].m_dReverse[7] = 1; }, false},
        // Bytes after a text's terminator are not part of the text.
        {"bytes after terminator", [](OConfigImage& c) { c.m_General.m_szMeterId[5] = 'Z'; }, true},
    };
    for (const EqualityCase& c : cases)
    {
        // Only b is changed, so the row's expected result reflects that single field.
        OConfigImage a, b;
        c.change(b);
        EXPECT_EQ(a.IsEqual(b), c.equal) << c.name;
        // Comparing in both directions checks that IsEqual gives the same answer whichever image
        // it is called on.
        EXPECT_EQ(b.IsEqual(a), c.equal) << c.name;
    }
}

TEST(OConfigImage, CopyFromCopiesSettingsButNotLoadOnlyFieldsOrVersion)
{
    OConfigImage source;
    std::strcpy(source.m_General.m_szCompanyName, "Quillon Metering");
    source.m_General.m_nFirmwareRevision = 300;
    source.m_General.m_nDiameterThousandths = 2500;
    source.m_Flow.m_nPulseResolutionOld = 3;
    source.m_Profile[2].m_fFitViscosity[1][3] = 4.5f;
    source.m_IO.m_Input.m_bCalibrating = 1;
    source.m_nVersion = CFG_VERSION_2;

    OConfigImage target;
    // The target starts with a different version and a location filled with 'x' up to the width
    // minus one, leaving the terminator. This shows whether CopyFrom keeps the version and clears
    // stale bytes.
    target.m_nVersion = CFG_VERSION_4;
    std::memset(target.m_General.m_szMeterLocation, 'x',
                sizeof target.m_General.m_szMeterLocation - 1);
    target.CopyFrom(source);

    // The fit data and firmware revision were copied, while the skipped fields differ; IsEqual
    // still holds because it ignores those fields.
    EXPECT_TRUE(target.IsEqual(source));
    EXPECT_EQ(target.m_General.m_nFirmwareRevision, 300);
    EXPECT_EQ(target.m_Profile[2].m_fFitViscosity[1][3], 4.5f);
    // Although the source's values were 2500 and 3, these load-only fields come out zero in the
    // target rather than copied.
    EXPECT_EQ(target.m_General.m_nDiameterThousandths, 0);
    EXPECT_EQ(target.m_Flow.m_nPulseResolutionOld, 0);
    EXPECT_EQ(target.m_nVersion, CFG_VERSION_4);
    // A shorter text leaves no stale bytes behind its terminator.
    for (char c : target.m_General.m_szMeterLocation)
        EXPECT_EQ(c, '\0');
}

// A text field is its characters up to the terminator: compared, copied and
// shown as such, never by the bytes behind it or by its address.
TEST(OFixedText, IsItsTextNotItsBytes)
{
    // The width is 7, so "abc" leaves four bytes after the terminator.
    OFixedText<7> a{"abc"};
    OFixedText<7> b = a;
    // The byte written past the terminator does not change equality, comparison with text, or the
    // streamed output.
    b.m_sz[5] = 'Z';
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == "abc");
    EXPECT_FALSE(b == "abcd");
    EXPECT_FALSE(b == "ab");
    // A null pointer compares unequal rather than matching an empty text.
    EXPECT_FALSE(b == nullptr);
    const OFixedText<7> copy = b;
    // The copy zeros every byte after the terminator instead of carrying over the 'Z'.
    EXPECT_EQ(std::string(copy.m_sz, 7), std::string("abc\0\0\0\0", 7));
    std::ostringstream shown;
    shown << b;
    EXPECT_EQ(shown.str(), "abc");

    // Without a terminator the text ends at the width; a copy ends one short.
    OFixedText<4> full;
    // All four bytes are filled, so no terminator remains inside the field.
    std::memcpy(full.m_sz, "wxyz", 4);
    EXPECT_TRUE(full == "wxyz");
    EXPECT_EQ(full.Str(), "wxyz");
    OFixedText<4> copied = full;
    // The copy keeps room for a terminator, so "wxyz" becomes "wxy".
    EXPECT_TRUE(copied == "wxy");
}

TEST(OConfigImage, AlarmBitNames)
{
    // Entries are indexed by alarm bit number; entry 20 keeps its trailing space.
    EXPECT_STREQ(g_szAlarmBitNames[0], "Missing Pulse A");
    EXPECT_STREQ(g_szAlarmBitNames[20], "Future ");
    EXPECT_STREQ(g_szAlarmBitNames[30], "Batch End");
    // Parity 3 is rejected by IsValid, and EnumName gives an empty string for it.
    EXPECT_STREQ(EnumName(g_szParityNames, 3), "");
}

} // namespace
