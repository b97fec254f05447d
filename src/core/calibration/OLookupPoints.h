#pragma once
// Reynolds number look-up points of one profile: ten low points, whose
// Reynolds numbers must lie between 0 and Re-Low, and one high point, between
// Re-High and Re-Fault. Calculating computes each point's Reynolds number,
// lists the low points outside their range, sorts the low points by Reynolds
// number (largest first) and checks the high point.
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
};

// Calculate Reynolds: fills m_dRe, sorts the low rows (largest Reynolds
// number first, equal ones keeping their order, empty rows last) and says
// which points are out of range.
OLookupResult CalculateLookupPoints(OLookupPoints& points, const OLookupSetup& setup);

// The warnings of a calculation, in the order they are shown.
std::vector<std::string> LookupMessages(const OLookupResult& result);

// The profile's points in display units, and the way back (OK).
OLookupPoints LoadLookupPoints(const OConfigImage& config, int profile);
void StoreLookupPoints(OConfigImage& config, int profile, const OLookupPoints& points);
