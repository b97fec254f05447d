#pragma once
// The unit's batch and alarm history records as JSON, with the field names,
// units and times of the poll cycle's JSON (OJsonOutput.h).
#include <string>

class OConfigImage;
struct OAlarmRecord;
struct OBatchRecord;

// One record of the batch history as the batch history report shows it:
// ticket, start and end times, the four pulse counts, direction, average flow
// rates, temperature, kinematic viscosity and density in the configuration's
// units, and the alarm status as the names of the instantaneous and latched
// alarms (with their bit words). unit_id and meter_id say whose it is.
std::string BatchRecordJson(int unitId, const OConfigImage& config, const OBatchRecord& record);
// One record of the alarm history likewise: ticket, time, pulse counts,
// direction, flow rate, compensated flow rate, frequency and alarm status.
std::string AlarmRecordJson(int unitId, const OConfigImage& config, const OAlarmRecord& record);
