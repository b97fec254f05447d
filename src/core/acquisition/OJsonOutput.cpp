#include "acquisition/OJsonOutput.h"
#include "acquisition/OPresentValues.h"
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
    return StrPrintf("%.10g", value);
}

namespace
{
std::string Quantity(double value, const std::string& unit)
{
    return "{\"value\":" + JsonNumber(value) + ",\"unit\":" + JsonString(unit) + "}";
}
} // namespace

std::string PollCycleJson(int unitId, const OConfigImage& config, const OPresentValues& pv)
{
    const OCfgGeneral& g = config.m_General;
    const ODate d = SecondsToDate(pv.m_tCurrentTime.m_nSeconds);
    const std::string time = StrPrintf("%04d-%02d-%02dT%02d:%02d:%02d", d.m_nYear, d.m_nMonth,
                                       d.m_nDay, d.m_nHour, d.m_nMinute, d.m_nSecond);
    const std::string flowUnit = StrPrintf("%s/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume),
                                           FlowTimeShortName(g.m_nUnitTime));
    std::string densityUnit;
    FormatDensity(config, 0.0f, &densityUnit);
    const int temperatureUnit = TemperatureUnit(config);
    const double viscosity = config.m_Flow.m_nCompensation != 0 ? pv.m_fViscosity : 0.0;
    const double factor = pv.m_fViscosityCorrection;
    const double kFactor = factor != 0.0 ? config.m_Flow.m_fKFactor / factor : 0.0;
    const std::string kUnit =
        StrPrintf("pulses/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume));
    return "{\"unit_id\":" + std::to_string(unitId) + ",\"time\":" + JsonString(time) +
           ",\"flow_rate\":" + Quantity(pv.m_nFlowRate / 100.0, Cp1252ToUtf8(flowUnit)) +
           ",\"viscosity\":" + Quantity(viscosity, "cSt") + ",\"temperature\":" +
           Quantity(TemperatureFromBase(pv.m_fTemperature, temperatureUnit),
                    Cp1252ToUtf8(TemperatureSymbol(temperatureUnit))) +
           ",\"density\":" +
           Quantity(DensityFromBase(config, pv.m_fDensity), Cp1252ToUtf8(densityUnit)) +
           ",\"viscosity_correction_factor\":" + JsonNumber(factor) +
           ",\"calculated_k_factor\":" + Quantity(kFactor, Cp1252ToUtf8(kUnit)) + "}";
}
