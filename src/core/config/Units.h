#pragma once
// Engineering units. The unit keeps quantities in fixed base units (barrels
// per hour, degrees Celsius, kg/m3, cSt, inches, hundredths of a hertz); these
// functions convert them for display and back, and turn the unit's time
// stamps into dates.
#include <cstdint>
#include <string>

class OConfigImage;

// Flow rate between the display unit (volume index, time index) and barrels per hour.
double FlowToBase(float value, uint32_t volumeIndex, uint32_t timeIndex);
double FlowFromBase(float value, uint32_t volumeIndex, uint32_t timeIndex);
// "hr" for per hour, "min" for per minute.
const char* FlowTimeShortName(uint32_t timeIndex);

// Density between kg/m3 and the image's density unit.
float DensityFromBase(const OConfigImage& image, float kgPerM3);
float DensityToBase(const OConfigImage& image, float value);
// The converted density as "%.3f"; the unit's name through pUnitName.
std::string FormatDensity(const OConfigImage& image, float kgPerM3,
                          std::string* pUnitName = nullptr);

// The image's temperature unit: 0 C, 1 K, 2 F; anything else counts as C.
int TemperatureUnit(const OConfigImage& image);
// The display symbol in Windows-1252: degree byte 0xB0 + "C", "K", 0xB0 + "F".
std::string TemperatureSymbol(const OConfigImage& image);
std::string TemperatureSymbol(int unit);
float TemperatureFromBase(float celsius, int unit);
float TemperatureToBase(float value, int unit);

// Re = Q x 2213.78 / D / v, Q in barrels per hour, D in inches, v in cSt.
double ReynoldsNumber(double flowBblPerHour, double diameterInches, float viscosityCst);

struct ODate
{
    int m_nYear = 0;
    int m_nMonth = 0;
    int m_nDay = 0;
    int m_nWeekday = 0; // 1 Sunday .. 7 Saturday
    int m_nHour = 0;
    int m_nMinute = 0;
    int m_nSecond = 0;
};

// The unit's calendar: seconds since 1970-01-01 00:00:00, leap years every
// fourth year (exact from 1970 to 2038).
ODate SecondsToDate(uint32_t seconds);
uint32_t DateToSeconds(int year, int month, int day, int hour, int minute, int second);
// "MM/DD/YY" and "HH:MM:SS".
std::string FormatDate(uint32_t seconds);
std::string FormatTime(uint32_t seconds);
