/*
 * Turns batch and alarm history records into one-line JSON objects built by string concatenation.
 * Whose opens each object with unit_id and meter_id. Every later piece begins with a comma, and
 * each builder closes the object with "}". The pulse and alarm-status pieces are shared by both
 * record kinds, so the two carry the same field names.
 */
#include "acquisition/OHistoryJson.h"
#include "acquisition/OAlarmHistory.h"
#include "acquisition/OAlarmRecord.h"
#include "acquisition/OBatchRecord.h"
#include "acquisition/OJsonOutput.h"
#include "app/Cp1252.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"

#include <cstdint>

namespace
{
// The names of the set bits, as the history reports' alarm status lists them.
std::string AlarmNames(uint32_t bits)
{
    // The comma test uses size() > 1 because the string holds only "[" until the first name is
    // added. For bits 0b101, the names of bits 0 and 2 come out in bit order.
    std::string out = "[";
    for (int bit = 0; bit < 32; ++bit)
        if (bits & (1u << bit))
            out += (out.size() > 1 ? "," : "") + JsonString(Cp1252ToUtf8(g_szAlarmBitNames[bit]));
    return out + "]";
}

// Only the names list is masked: latched_alarm_bits still carries the whole latched word.
std::string AlarmStatus(uint32_t alarms, uint32_t latched)
{
    // The reports never list the state bits among the latched alarms.
    return ",\"alarms\":" + AlarmNames(alarms) +
           ",\"latched_alarms\":" + AlarmNames(latched & ~kLatchedAlarmExclusionMask) +
           ",\"alarm_bits\":" + std::to_string(alarms) +
           ",\"latched_alarm_bits\":" + std::to_string(latched);
}

std::string Pulses(uint32_t forwardRaw, uint32_t forwardComp, uint32_t reverseRaw,
                   uint32_t reverseComp, int32_t reverse)
{
    return ",\"forward_raw_pulses\":" + std::to_string(forwardRaw) +
           ",\"forward_compensated_pulses\":" + std::to_string(forwardComp) +
           ",\"reverse_raw_pulses\":" + std::to_string(reverseRaw) +
           ",\"reverse_compensated_pulses\":" + std::to_string(reverseComp) +
           ",\"direction\":" + JsonString(HistoryDirectionName(reverse));
}

// The object is left open here; the caller appends its fields and closes it.
std::string Whose(int unitId, const OConfigImage& config)
{
    return "{\"unit_id\":" + std::to_string(unitId) +
           ",\"meter_id\":" + JsonString(Cp1252ToUtf8(config.m_General.m_szMeterId.Str()));
}
} // namespace

std::string BatchRecordJson(int unitId, const OConfigImage& config, const OBatchRecord& r)
{
    // The units are worked out once per record and shared by every quantity in it.
    const OJsonUnits u = JsonUnits(config);
    return Whose(unitId, config) + ",\"ticket\":" + std::to_string(r.m_nTicket) +
           ",\"start_time\":" + JsonTime(r.m_tStart.m_nSeconds) +
           ",\"end_time\":" + JsonTime(r.m_tEnd.m_nSeconds) +
           Pulses(r.m_nForwardRaw, r.m_nForwardComp, r.m_nReverseRaw, r.m_nReverseComp,
                  r.m_bReverse) +
           ",\"average_raw_flow_rate\":" + JsonQuantity(r.m_fAvgRawFlow, u.m_strFlow) +
           ",\"average_compensated_flow_rate\":" + JsonQuantity(r.m_fAvgCompFlow, u.m_strFlow) +
           ",\"average_temperature\":" +
           JsonQuantity(TemperatureFromBase(r.m_fAvgTemperature, u.m_nTemperature),
                        u.m_strTemperature) +
           ",\"average_kinematic_viscosity\":" + JsonQuantity(r.m_fAvgViscosity, "cSt") +
           ",\"average_density\":" +
           JsonQuantity(DensityFromBase(config, r.m_fAvgDensity), u.m_strDensity) +
           AlarmStatus(r.m_dwAlarms, r.m_dwLatchedAlarms) + "}";
}

std::string AlarmRecordJson(int unitId, const OConfigImage& config, const OAlarmRecord& r)
{
    const OJsonUnits u = JsonUnits(config);
    return Whose(unitId, config) + ",\"ticket\":" + std::to_string(r.m_nTicket) +
           ",\"time\":" + JsonTime(r.m_tTime.m_nSeconds) +
           Pulses(r.m_nForwardRaw, r.m_nForwardComp, r.m_nReverseRaw, r.m_nReverseComp,
                  r.m_bReverse) +
           ",\"flow_rate\":" + JsonQuantity(r.m_nRawFlowRate / 100.0, u.m_strFlow) +
           ",\"compensated_flow_rate\":" + JsonQuantity(r.m_nFlowRate / 100.0, u.m_strFlow) +
           ",\"frequency\":" + JsonQuantity(r.m_nFrequency / 100.0, "Hz") +
           AlarmStatus(r.m_dwAlarms, r.m_dwLatchedAlarms) + "}";
}
