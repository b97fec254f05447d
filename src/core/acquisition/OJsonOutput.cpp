/*
 * Provides the JSON building blocks shared by the poll-cycle and history output: escaped strings,
 * numbers, ISO times and quantities with their units. JsonUnits turns a configuration's unit names
 * into UTF-8 once per object. PollCycleJson computes the same viscosity and K-factor values as the
 * capture file's row, so the two outputs agree.
 */
#include "acquisition/OJsonOutput.h"
#include "acquisition/OPresentValues.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"

#include <cmath>

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += StrPrintf("\\u%04x", c);
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    // %.10g gives ten significant digits, so a float 0.1 widened to double prints as 0.1000000015.
    return StrPrintf("%.10g", value);
}

std::string JsonTime(uint32_t seconds)
{
    // The date fields are the unit's local time, and no zone is appended.
    const ODate d = SecondsToDate(seconds);
    return JsonString(StrPrintf("%04d-%02d-%02dT%02d:%02d:%02d", d.m_nYear, d.m_nMonth, d.m_nDay,
                                d.m_nHour, d.m_nMinute, d.m_nSecond));
}

std::string JsonQuantity(double value, const std::string& unit)
{
    return "{\"value\":" + JsonNumber(value) + ",\"unit\":" + JsonString(unit) + "}";
}

OJsonUnits JsonUnits(const OConfigImage& config)
{
    const OCfgGeneral& g = config.m_General;
    OJsonUnits u;
    // The unit names are stored as CP1252, so each one is converted before JSON escaping.
    u.m_strFlow = Cp1252ToUtf8(StrPrintf("%s/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume),
                                         FlowTimeShortName(g.m_nUnitTime)));
    // FormatDensity is called only to write the density unit into m_strDensity; the value 0 is
    // ignored.
    FormatDensity(config, 0.0f, &u.m_strDensity);
    u.m_strDensity = Cp1252ToUtf8(u.m_strDensity);
    u.m_nTemperature = TemperatureUnit(config);
    u.m_strTemperature = Cp1252ToUtf8(TemperatureSymbol(u.m_nTemperature));
    u.m_strKFactor =
        Cp1252ToUtf8(StrPrintf("pulses/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume)));
    return u;
}

std::string PollCycleJson(int unitId, const OConfigImage& config, const OPresentValues& pv)
{
    const OJsonUnits u = JsonUnits(config);
    // As in the capture row, viscosity is 0 without compensation, and a zero correction factor
    // gives a K-factor of 0.
    const double viscosity = config.m_Flow.m_nCompensation != 0 ? pv.m_fViscosity : 0.0;
    const double factor = pv.m_fViscosityCorrection;
    const double kFactor = factor != 0.0 ? config.m_Flow.m_fKFactor / factor : 0.0;
    return "{\"unit_id\":" + std::to_string(unitId) +
           ",\"time\":" + JsonTime(pv.m_tCurrentTime.m_nSeconds) +
           ",\"flow_rate\":" + JsonQuantity(pv.m_nFlowRate / 100.0, u.m_strFlow) +
           ",\"viscosity\":" + JsonQuantity(viscosity, "cSt") + ",\"temperature\":" +
           JsonQuantity(TemperatureFromBase(pv.m_fTemperature, u.m_nTemperature),
                        u.m_strTemperature) +
           ",\"density\":" + JsonQuantity(DensityFromBase(config, pv.m_fDensity), u.m_strDensity) +
           ",\"viscosity_correction_factor\":" + JsonNumber(factor) +
           ",\"calculated_k_factor\":" + JsonQuantity(kFactor, u.m_strKFactor) + "}";
}
