/*
 * Converts quantities between the unit's fixed base units and the configured display units, and
 * converts the unit's seconds counter to and from a calendar date. Flow and temperature take
 * explicit unit indices, while density reads its index from the image's general section. Each
 * FromBase function is undone by the ToBase function of the same name for the same index. The date
 * functions use only integer day arithmetic, and FormatDate and FormatTime both go through
 * SecondsToDate.
 */
#include "config/Units.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"

namespace
{
constexpr double kGallonsPerBarrel = 42.0;
constexpr double kCubicFeetPerGallon = 0.13368;
constexpr double kCubicMetresPerGallon = 0.0037854;
constexpr double kLitresPerGallon = 3.7854;

constexpr float kWaterDensity = 999.012f;   // kg/m3, for specific gravity
constexpr float kApiConstant = 141360.198f; // 141.5 x water density
constexpr float kKgM3PerLbGal = 119.8264f;
constexpr float kKgM3PerLbFt3 = 16.01846f;

constexpr float kKelvinOffset = 273.16f;
} // namespace

double FlowToBase(float value, uint32_t volumeIndex, uint32_t timeIndex)
{
    // Index 0 divides by 42; indices 2, 3 and 4 first turn the volume into gallons and then
    // gallons into barrels. Example: 420 with volume 0 and time 1 gives 420 / 42 = 10, then 10 x
    // 60 = 600 barrels per hour.
    double v = value;
    switch (volumeIndex)
    {
    case 0:
        v /= kGallonsPerBarrel;
        break;
    case 2:
        v = v / kCubicFeetPerGallon / kGallonsPerBarrel;
        break;
    case 3:
        v = v / kCubicMetresPerGallon / kGallonsPerBarrel;
        break;
    case 4:
        v = v / kLitresPerGallon / kGallonsPerBarrel;
        break;
    default: // barrels, or an unknown unit: unchanged
        break;
    }
    // Any time index other than 1 is taken as per hour and left unscaled.
    if (timeIndex == 1)
        v *= 60.0;
    return v;
}

double FlowFromBase(float value, uint32_t volumeIndex, uint32_t timeIndex)
{
    // Inverse of FlowToBase for the same indices: 600 with volume 0 and time 1 gives 600 x 42 / 60
    // = 420.
    double v = value;
    switch (volumeIndex)
    {
    case 0:
        v *= kGallonsPerBarrel;
        break;
    case 2:
        v *= kCubicFeetPerGallon * kGallonsPerBarrel;
        break;
    case 3:
        v *= kCubicMetresPerGallon * kGallonsPerBarrel;
        break;
    case 4:
        v *= kLitresPerGallon * kGallonsPerBarrel;
        break;
    default:
        break;
    }
    if (timeIndex == 1)
        v /= 60.0;
    return v;
}

const char* FlowTimeShortName(uint32_t timeIndex)
{
    return timeIndex == 1 ? "min" : "hr";
}

float DensityFromBase(const OConfigImage& image, float kgPerM3)
{
    switch (image.m_General.m_nUnitDensity)
    {
    case 0:
        return kgPerM3;
    case 1:
        return kgPerM3 / kWaterDensity;
    case 2:
        // The guard keeps a zero or negative density from dividing by zero; such a density shows
        // as 0.
        return kgPerM3 > 0 ? kApiConstant / kgPerM3 - 131.5f : 0.0f;
    case 3:
        return kgPerM3 / kKgM3PerLbGal;
    case 4:
        return kgPerM3 / kKgM3PerLbFt3;
    case 5:
    case 6:
        return kgPerM3 / 1000.0f;
    // An unknown density index gives 0 here and in DensityToBase.
    default:
        return 0.0f;
    }
}

float DensityToBase(const OConfigImage& image, float value)
{
    switch (image.m_General.m_nUnitDensity)
    {
    case 0:
        return value;
    case 1:
        return value * kWaterDensity;
    case 2:
        // Only a positive API value is converted; zero or below gives 0 kg/m3.
        return value > 0 ? kApiConstant / (value + 131.5f) : 0.0f;
    case 3:
        return value * kKgM3PerLbGal;
    case 4:
        return value * kKgM3PerLbFt3;
    case 5:
    case 6:
        return value * 1000.0f;
    default:
        return 0.0f;
    }
}

std::string FormatDensity(const OConfigImage& image, float kgPerM3, std::string* pUnitName)
{
    if (pUnitName)
        *pUnitName = EnumName(g_szUnitDensityNames, image.m_General.m_nUnitDensity);
    return StrPrintf("%.3f", static_cast<double>(DensityFromBase(image, kgPerM3)));
}

int TemperatureUnit(const OConfigImage& image)
{
    uint32_t unit = image.m_General.m_nUnitTemperature;
    // Index 3 or above falls back to 0, so callers always get 0, 1 or 2.
    return unit <= 2 ? static_cast<int>(unit) : 0;
}

std::string TemperatureSymbol(int unit)
{
    switch (unit)
    {
    case 1:
        return "K";
    case 2:
        // The literal is split so the hex escape ends at B0; written as one literal, the F would
        // be read as part of the escape.
        return "\xB0"
               "F";
    default:
        return "\xB0"
               "C";
    }
}

std::string TemperatureSymbol(const OConfigImage& image)
{
    return TemperatureSymbol(TemperatureUnit(image));
}

float TemperatureFromBase(float celsius, int unit)
{
    switch (unit)
    {
    case 1:
        return celsius + kKelvinOffset;
    case 2:
        return celsius * 1.8f + 32.0f;
    default:
        return celsius;
    }
}

float TemperatureToBase(float value, int unit)
{
    switch (unit)
    {
    case 1:
        return value - kKelvinOffset;
    case 2:
        // The factor 5/9 is applied in double and the result rounded to float: 212 gives 180 x 5/9
        // = 100.
        return static_cast<float>((value - 32.0f) * 0.5555555555555556);
    default:
        return value;
    }
}

double ReynoldsNumber(double flowBblPerHour, double diameterInches, float viscosityCst)
{
    return flowBblPerHour * 2213.78 / diameterInches / viscosityCst;
}

ODate SecondsToDate(uint32_t seconds)
{
    // Signed arithmetic with truncating division, on a value below 2^31.
    long s = static_cast<long>(seconds & 0x7FFFFFFFu);
    ODate d;
    long inDay = s % 86400;
    d.m_nHour = static_cast<int>(inDay / 3600);
    long r = inDay % 3600;
    d.m_nMinute = static_cast<int>(r / 60);
    d.m_nSecond = static_cast<int>(r % 60);

    // Worked case: 0 seconds gives days 25203 and years 25203000 / 365251 = 69, so the year is
    // 1970. Then dayNumber = 25203 - 25202 + 30 = 31, month 3100 / 3057 = 1, day 31 - 30 = 1, and
    // weekday 25203 % 7 = 3, plus 2 = 5, a Thursday.
    long days = s / 86400 + 25203; // days counted from the end of 1900
    long years = days * 1000 / 365251;
    d.m_nYear = static_cast<int>(years + 1901);

    long dayNumber = days - years * 36525 / 100 + 30;
    // dayNumber is the day of the year plus 30. In a leap year 90 (29 February) stays and later
    // days gain 1; in other years days from 90 on gain 2, so 90 becomes 92, which the division
    // below turns into month 3, day 1.
    if (dayNumber >= 90)
    {
        if ((years + 1) % 4 != 0)
            dayNumber += 2;
        else if (dayNumber != 90)
            dayNumber += 1;
    }
    long month = dayNumber * 100 / 3057;
    d.m_nMonth = static_cast<int>(month);
    d.m_nDay = static_cast<int>(dayNumber - month * 3057 / 100);

    // A remainder of 0 is mapped to 7 before the shift of 2, and the wrap keeps the result within
    // 1 to 7.
    long weekday = days % 7;
    if (weekday == 0)
        weekday = 7;
    weekday += 2;
    if (weekday > 7)
        weekday -= 7;
    d.m_nWeekday = static_cast<int>(weekday);
    return d;
}

uint32_t DateToSeconds(int year, int month, int day, int hour, int minute, int second)
{
    long days = static_cast<long>(year) * 365 + (year - 1901) / 4 + month * 30 + month * 145 / 256 +
                day - 693895;
    // After February a non-leap year loses 2 days and a leap year (year divisible by 4) loses 1.
    if (month > 2)
        days -= (year % 4 != 0) ? 2 : 1;
    // The sum is unsigned and wraps: 1970-01-01 00:00:00 gives days 25203 and a result of 0, the
    // same date SecondsToDate gives for 0.
    uint32_t result = static_cast<uint32_t>(second) + static_cast<uint32_t>(hour) * 3600u +
                      static_cast<uint32_t>(days) * 86400u + static_cast<uint32_t>(minute) * 60u +
                      2117428096u;
    return result;
}

std::string FormatDate(uint32_t seconds)
{
    ODate d = SecondsToDate(seconds);
    int yy = d.m_nYear - 1900;
    // Two-digit year: 1999 gives 99, and 2005 gives 105 and then 5, printed as "05".
    if (yy >= 100)
        yy -= 100;
    return StrPrintf("%02d/%02d/%02d", d.m_nMonth, d.m_nDay, yy);
}

std::string FormatTime(uint32_t seconds)
{
    ODate d = SecondsToDate(seconds);
    return StrPrintf("%02d:%02d:%02d", d.m_nHour, d.m_nMinute, d.m_nSecond);
}
