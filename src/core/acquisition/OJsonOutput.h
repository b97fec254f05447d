#pragma once
// JSON for scripts and data collectors: one object per value, search result
// or poll cycle, each on one line, with named fields and their units. Texts
// are UTF-8; a number that is not finite is null.
#include <cstdint>
#include <string>

class OConfigImage;
struct OPresentValues;

// A JSON string literal (quotes included) of UTF-8 text.
std::string JsonString(const std::string& text);
// A JSON number, or null when the value is not finite.
std::string JsonNumber(double value);

// A unit time stamp as ISO 8601: "2026-12-13T05:00:00", the unit's local
// time, no zone.
std::string JsonTime(uint32_t seconds);
// {"value": ..., "unit": "..."}; the unit is UTF-8.
std::string JsonQuantity(double value, const std::string& unit);

// The units a configuration shows its quantities in, as JSON names them
// (UTF-8): "gal/min", "°C", "kg/m3", "pulses/gal".
struct OJsonUnits
{
    std::string m_strFlow;
    std::string m_strTemperature;
    std::string m_strDensity;
    std::string m_strKFactor;
    int m_nTemperature = 0; // the temperature unit to convert to (TemperatureFromBase)
};
OJsonUnits JsonUnits(const OConfigImage& config);

// One poll cycle of the unit at `unitId`: its clock as ISO 8601
// ("2026-12-13T05:00:00", the unit's local time, no zone) and the capture
// file's values, each as {"value": ..., "unit": "..."} in the units of the
// unit's configuration.
std::string PollCycleJson(int unitId, const OConfigImage& config, const OPresentValues& pv);
