#pragma once
// Reynolds number look-up points of one profile: ten low points, whose
// Reynolds numbers must lie between 0 and Re-Low, and one high point, between
// Re-High and Re-Fault. Calculating computes each point's Reynolds number,
// lists the low points outside their range, sorts the low points by Reynolds
// number (largest first) and checks the high point.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class OConfigImage;

constexpr int kLookupLowPoints = 10;
constexpr int kLookupAllPoints = 11; // the high point last

// The points as the dialog shows them: flow rates in display units.
struct OLookupPoints
{
    float m_fK[kLookupAllPoints] = {};
    float m_fVisc[kLookupAllPoints] = {};
    float m_fFlow[kLookupAllPoints] = {};
    double m_dRe[kLookupAllPoints] = {};
};

struct OLookupSetup
{
    float m_fDiameter = 0; // inches
    uint32_t m_nUnitVolume = 1;
    uint32_t m_nUnitTime = 0;
    double m_dReLow = 0;
    double m_dReHigh = 0;
    double m_dReFault = 0;

    static OLookupSetup FromConfig(const OConfigImage& config, int profile);
};

struct OLookupResult
{
    std::vector<int> m_lowOutOfRange; // row numbers 1..10, before the sort
    bool m_bHighOutOfRange = false;
    // For each low row after the sort, the row (1..10) it was before.
    std::array<int, kLookupLowPoints> m_nFrom = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
};

// Calculate Reynolds: fills m_dRe, sorts the low rows (largest Reynolds
// number first, equal ones keeping their order, empty rows last) and says
// which points are out of range.
OLookupResult CalculateLookupPoints(OLookupPoints& points, const OLookupSetup& setup);

// The warnings of a calculation, in the order they are shown.
std::vector<std::string> LookupMessages(const OLookupResult& result);
// What the sort did to the points typed, for the dialog to say: "The low
// points were put in order of Reynolds number, largest first, as the unit
// keeps them: row 1 was row 3, row 2 was row 1." Only rows that hold a point
// and moved are named; "" when none did.
std::string LookupOrderNote(const OLookupResult& result, const OLookupPoints& points);

// The profile's points in display units, and the way back (OK).
OLookupPoints LoadLookupPoints(const OConfigImage& config, int profile);
void StoreLookupPoints(OConfigImage& config, int profile, const OLookupPoints& points);
