// Reynolds number look-up points: the range checks and their messages, the
// sort of the low points, and the flow units of the stored points.
#include "calibration/OLookupPoints.h"
#include "config/OConfigImage.h"
#include "config/Units.h"

#include <gtest/gtest.h>

namespace
{

// Diameter 2213.78 in and viscosity 1 cSt in bbl/hr: the Reynolds number
// is the flow rate typed (give or take the float diameter), and the limits
// are those of flows 5000, 400000 and 900000 exactly.
OLookupSetup PlainSetup()
{
    OLookupSetup s;
    s.m_fDiameter = 2213.78f;
    s.m_nUnitVolume = 1;
    s.m_nUnitTime = 0;
    s.m_dReLow = ReynoldsNumber(5000.0, s.m_fDiameter, 1.0f);
    s.m_dReHigh = ReynoldsNumber(400000.0, s.m_fDiameter, 1.0f);
    s.m_dReFault = ReynoldsNumber(900000.0, s.m_fDiameter, 1.0f);
    return s;
}

void SetRow(OLookupPoints& p, int row, float flow, float k = 100.0f)
{
    p.m_fFlow[row] = flow;
    p.m_fVisc[row] = 1.0f;
    p.m_fK[row] = k;
}

const std::string kHighMessage =
    "The calculated high point Reynolds Number does not fall between the Re-High and Re-Fault "
    "configuration!\n\nPlease verify that the Re-High and Re-Fault configurations are set "
    "properly.";

} // namespace

TEST(OReynoldsLookup, LowPointsAboveReLowAreListed)
{
    OLookupPoints p;
    SetRow(p, 0, 6000.0f); // above Re-Low
    SetRow(p, 1, 5000.0f); // exactly Re-Low: inside
    const OLookupResult r = CalculateLookupPoints(p, PlainSetup());
    EXPECT_EQ(r.m_lowOutOfRange, std::vector<int>{1});
    EXPECT_FALSE(r.m_bHighOutOfRange) << "an empty high row is not checked";
    ASSERT_EQ(LookupMessages(r).size(), 1u);
    EXPECT_EQ(LookupMessages(r)[0],
              "The calculated Reynolds Number for the following point does not fall between\n0 "
              "and the Re-Low configuration:  Point 1\n\nPlease verify that the Re-Low "
              "configuration is set properly.");

    OLookupPoints several;
    SetRow(several, 2, 7000.0f);
    SetRow(several, 6, -10.0f); // below 0
    SetRow(several, 9, 9000.0f);
    EXPECT_EQ(LookupMessages(CalculateLookupPoints(several, PlainSetup()))[0],
              "The calculated Reynolds Number for the following points does not fall "
              "between\n0 and the Re-Low configuration:  Points 3, 7, 10\n\nPlease verify that "
              "the Re-Low configuration is set properly.");
}

TEST(OReynoldsLookup, LowPointsAreSortedLargestFirstWithEmptyRowsLast)
{
    OLookupPoints p;
    SetRow(p, 0, 100.0f, 1.0f);
    SetRow(p, 2, 900.0f, 3.0f);
    CalculateLookupPoints(p, PlainSetup());
    EXPECT_NEAR(p.m_dRe[0], 900.0, 1e-3);
    EXPECT_EQ(p.m_fK[0], 3.0f) << "the K-factor moves with its Reynolds number";
    EXPECT_EQ(p.m_fFlow[0], 900.0f);
    EXPECT_NEAR(p.m_dRe[1], 100.0, 1e-3);
    EXPECT_EQ(p.m_fK[1], 1.0f);
    EXPECT_EQ(p.m_dRe[2], 0.0);
    EXPECT_EQ(p.m_fK[2], 0.0f);

    // Equal Reynolds numbers keep their order.
    OLookupPoints eq;
    SetRow(eq, 3, 500.0f, 1.0f);
    SetRow(eq, 5, 500.0f, 2.0f);
    SetRow(eq, 8, 800.0f, 3.0f);
    CalculateLookupPoints(eq, PlainSetup());
    EXPECT_EQ(eq.m_fK[0], 3.0f);
    EXPECT_EQ(eq.m_fK[1], 1.0f);
    EXPECT_EQ(eq.m_fK[2], 2.0f);
}

// The sort is said: which typed rows moved where; rows already in order and
// empty rows pushed down are not named, and a second calculation moves none.
TEST(OReynoldsLookup, OrderNoteNamesTheRowsThatMoved)
{
    const char* lead = "The low points were put in order of Reynolds number, largest first, as "
                       "the unit keeps them: ";
    OLookupPoints p;
    SetRow(p, 0, 100.0f, 1.0f);
    SetRow(p, 2, 900.0f, 3.0f);
    OLookupResult r = CalculateLookupPoints(p, PlainSetup());
    EXPECT_EQ(r.m_nFrom[0], 3);
    EXPECT_EQ(r.m_nFrom[1], 1);
    EXPECT_EQ(LookupOrderNote(r, p), std::string(lead) + "row 1 was row 3, row 2 was row 1.");
    r = CalculateLookupPoints(p, PlainSetup());
    EXPECT_EQ(LookupOrderNote(r, p), "");

    // In order already, with an empty row between: the point below it moves
    // up and is named; the empty row is not.
    OLookupPoints gap;
    SetRow(gap, 0, 900.0f, 1.0f);
    SetRow(gap, 2, 100.0f, 2.0f);
    r = CalculateLookupPoints(gap, PlainSetup());
    EXPECT_EQ(LookupOrderNote(r, gap), std::string(lead) + "row 2 was row 3.");

    OLookupPoints none;
    EXPECT_EQ(LookupOrderNote(CalculateLookupPoints(none, PlainSetup()), none), "");
}

TEST(OReynoldsLookup, HighPointMustLieStrictlyBetweenReHighAndReFault)
{
    struct
    {
        float flow;
        bool listed;
    } cases[] = {{400000.0f, true}, {900000.0f, true}, {500000.0f, false}, {100.0f, true}};
    for (const auto& c : cases)
    {
        OLookupPoints p;
        SetRow(p, 10, c.flow);
        const OLookupResult r = CalculateLookupPoints(p, PlainSetup());
        EXPECT_EQ(r.m_bHighOutOfRange, c.listed) << c.flow;
        EXPECT_EQ(LookupMessages(r),
                  c.listed ? std::vector<std::string>{kHighMessage} : std::vector<std::string>{});
    }
}

TEST(OReynoldsLookup, ZeroDiameterMakesEveryReynoldsNumberZeroWithoutMessages)
{
    OLookupPoints p;
    SetRow(p, 0, 9000.0f);
    SetRow(p, 10, 100.0f);
    OLookupSetup s = PlainSetup();
    s.m_fDiameter = 0;
    const OLookupResult r = CalculateLookupPoints(p, s);
    EXPECT_TRUE(LookupMessages(r).empty());
    for (double re : p.m_dRe)
        EXPECT_EQ(re, 0.0);
}

TEST(OReynoldsLookup, FlowsAreStoredInBarrelsPerHour)
{
    OConfigImage config;
    config.m_General.m_nUnitVolume = 0; // gal
    config.m_General.m_nUnitTime = 0;   // per hour
    OLookupPoints p;
    p.m_fFlow[4] = 42.0f;
    p.m_fVisc[4] = 2.0f;
    p.m_fK[4] = 12.5f;
    p.m_fFlow[10] = 84.0f;
    StoreLookupPoints(config, 2, p);
    EXPECT_FLOAT_EQ(config.m_Profile[2].m_Lookup[4].m_fFlowRate, 1.0f);
    EXPECT_EQ(config.m_Profile[2].m_Lookup[4].m_fViscosity, 2.0f);
    EXPECT_EQ(config.m_Profile[2].m_Lookup[4].m_fKFactor, 12.5f);
    EXPECT_FLOAT_EQ(config.m_Profile[2].m_Lookup[10].m_fFlowRate, 2.0f);
    EXPECT_EQ(LoadLookupPoints(config, 2).m_fFlow[4], 42.0f);

    config.m_Profile[2].m_dReLow = 123;
    EXPECT_EQ(OLookupSetup::FromConfig(config, 2).m_dReLow, 123.0);
}
