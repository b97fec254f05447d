/*
 * Works out the Reynolds number of each look-up point, lists the points outside their ranges,
 * sorts the ten low rows by Reynolds number and converts the points between the configuration's
 * units and the display units. CalculateLookupPoints writes m_dRe into the points it is given and
 * returns a result whose m_nFrom permutation LookupOrderNote later reads against those same sorted
 * points. LookupMessages turns the range lists into warnings. LoadLookupPoints and
 * StoreLookupPoints convert only the flow rate, both with the configuration's own units, so a load
 * followed by a store keeps the values up to float rounding.
 */
#include "calibration/OLookupPoints.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/Units.h"

#include <utility>

namespace
{

// A zero diameter or viscosity gives 0 before any unit conversion, so an empty row (viscosity 0)
// counts as inside 0..Re-Low and sorts to the end of the low rows.
double PointReynolds(const OLookupPoints& points, int i, const OLookupSetup& setup)
{
    if (setup.m_fDiameter == 0 || points.m_fVisc[i] == 0)
        return 0;
    const double flowBase = FlowToBase(points.m_fFlow[i], setup.m_nUnitVolume, setup.m_nUnitTime);
    return ReynoldsNumber(flowBase, setup.m_fDiameter, points.m_fVisc[i]);
}

// All four arrays are swapped together so that a row's K-factor, viscosity, flow rate and Reynolds
// number stay in one row.
void SwapRows(OLookupPoints& points, int a, int b)
{
    std::swap(points.m_fK[a], points.m_fK[b]);
    std::swap(points.m_fVisc[a], points.m_fVisc[b]);
    std::swap(points.m_fFlow[a], points.m_fFlow[b]);
    std::swap(points.m_dRe[a], points.m_dRe[b]);
}

} // namespace

// The profile index is not checked; it must be a valid index into m_Profile.
OLookupSetup OLookupSetup::FromConfig(const OConfigImage& config, int profile)
{
    OLookupSetup setup;
    setup.m_fDiameter = config.m_General.m_fMeterDiameter;
    setup.m_nUnitVolume = config.m_General.m_nUnitVolume;
    setup.m_nUnitTime = config.m_General.m_nUnitTime;
    setup.m_dReLow = config.m_Profile[profile].m_dReLow;
    setup.m_dReHigh = config.m_Profile[profile].m_dReHigh;
    setup.m_dReFault = config.m_Profile[profile].m_dReFault;
    return setup;
}

OLookupResult CalculateLookupPoints(OLookupPoints& points, const OLookupSetup& setup)
{
    OLookupResult result;
    // The range check runs before the sort, so the numbers in m_lowOutOfRange are the rows as
    // typed.
    for (int i = 0; i < kLookupLowPoints; ++i)
    {
        points.m_dRe[i] = PointReynolds(points, i, setup);
        // Written as "not inside" so that a result that is not a number is listed too.
        if (!(points.m_dRe[i] >= 0 && points.m_dRe[i] <= setup.m_dReLow))
            result.m_lowOutOfRange.push_back(i + 1);
    }

    // Largest first; a bubble sort keeps equal rows in their order.
    for (int i = 1; i <= kLookupLowPoints; ++i)
        for (int j = kLookupLowPoints; j >= i + 1; --j)
            if (points.m_dRe[j - 2] < points.m_dRe[j - 1])
            {
                // The strict "<" leaves equal rows unswapped. Example: Reynolds numbers 5, 9 in
                // rows 1 and 2: j = 2 compares 5 < 9 and swaps, so row 1 now holds 9 and m_nFrom
                // starts {2, 1, ...}. The index j - 2 is never negative because j stays at least i
                // + 1, which is at least 2.
                SwapRows(points, j - 2, j - 1);
                std::swap(result.m_nFrom[size_t(j - 2)], result.m_nFrom[size_t(j - 1)]);
            }

    // The high point is the last entry and takes no part in the sort; it is reset to 0 first, and
    // with no diameter or viscosity no flag is raised for it.
    const int high = kLookupAllPoints - 1;
    points.m_dRe[high] = 0;
    if (setup.m_fDiameter != 0 && points.m_fVisc[high] != 0)
    {
        points.m_dRe[high] = PointReynolds(points, high, setup);
        const double re = points.m_dRe[high];
        // Both bounds are exclusive: with Re-High 1000 and Re-Fault 5000, a Reynolds number of
        // exactly 1000 is flagged.
        result.m_bHighOutOfRange = !(setup.m_dReHigh < re && re < setup.m_dReFault);
    }
    return result;
}

std::vector<std::string> LookupMessages(const OLookupResult& result)
{
    std::vector<std::string> messages;
    const std::vector<int>& low = result.m_lowOutOfRange;
    if (!low.empty())
    {
        std::string list;
        for (size_t i = 0; i < low.size(); ++i)
            list += (i == 0 ? StrPrintf("%d", low[i]) : StrPrintf(", %d", low[i]));
        // One row takes the singular wording, several take the plural; the text is otherwise the
        // same.
        const char* format =
            low.size() == 1 ? "The calculated Reynolds Number for the following point does not "
                              "fall between\n0 and the Re-Low configuration:  Point %s\n\nPlease "
                              "verify that the Re-Low configuration is set properly."
                            : "The calculated Reynolds Number for the following points does not "
                              "fall between\n0 and the Re-Low configuration:  Points %s\n\nPlease "
                              "verify that the Re-Low configuration is set properly.";
        messages.push_back(StrPrintf(format, list.c_str()));
    }
    if (result.m_bHighOutOfRange)
        messages.push_back("The calculated high point Reynolds Number does not fall between the "
                           "Re-High and Re-Fault configuration!\n\nPlease verify that the Re-High "
                           "and Re-Fault configurations are set properly.");
    return messages;
}

// The points must be the ones CalculateLookupPoints sorted, because row i is tested for emptiness
// after the sort while m_nFrom[i] names its row before it. Example: m_nFrom {3, 1, 2, ...} gives
// "row 1 was row 3, row 2 was row 1, row 3 was row 2".
std::string LookupOrderNote(const OLookupResult& result, const OLookupPoints& points)
{
    std::string moved;
    for (int i = 0; i < kLookupLowPoints; ++i)
    {
        const bool empty = points.m_fK[i] == 0 && points.m_fVisc[i] == 0 && points.m_fFlow[i] == 0;
        const int from = result.m_nFrom[size_t(i)];
        if (empty || from == i + 1)
            continue;
        moved += StrPrintf("%srow %d was row %d", moved.empty() ? "" : ", ", i + 1, from);
    }
    if (moved.empty())
        return std::string();
    return "The low points were put in order of Reynolds number, largest first, as the unit "
           "keeps them: " +
           moved + ".";
}

// All eleven points, the high one included, are read; K-factors and viscosities are copied as they
// are.
OLookupPoints LoadLookupPoints(const OConfigImage& config, int profile)
{
    const OCfgProfile& p = config.m_Profile[profile];
    OLookupPoints points;
    for (int i = 0; i < kLookupAllPoints; ++i)
    {
        points.m_fK[i] = p.m_Lookup[i].m_fKFactor;
        points.m_fVisc[i] = p.m_Lookup[i].m_fViscosity;
        points.m_fFlow[i] =
            float(FlowFromBase(p.m_Lookup[i].m_fFlowRate, config.m_General.m_nUnitVolume,
                               config.m_General.m_nUnitTime));
    }
    return points;
}

void StoreLookupPoints(OConfigImage& config, int profile, const OLookupPoints& points)
{
    OCfgProfile& p = config.m_Profile[profile];
    for (int i = 0; i < kLookupAllPoints; ++i)
    {
        p.m_Lookup[i].m_fKFactor = points.m_fK[i];
        p.m_Lookup[i].m_fViscosity = points.m_fVisc[i];
        p.m_Lookup[i].m_fFlowRate = float(FlowToBase(
            points.m_fFlow[i], config.m_General.m_nUnitVolume, config.m_General.m_nUnitTime));
    }
}
