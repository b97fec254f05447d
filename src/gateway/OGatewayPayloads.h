#pragma once
// The payloads the gateway publishes: JSON in UTF-8, one object per message,
// with the field names, units and ISO 8601 times of vornctl poll --json (the
// same encoders, acquisition/OJsonOutput.h and OHistoryJson.h).
#include <string>

class OConfigImage;
struct OAlarmRecord;
struct OBatchRecord;
struct OImages;
struct OLineCounts;
struct OOutboxHealth;
struct OTurnaround;

// vorn/SITE/LINE/UNIT/values: exactly vornctl poll --json's line.
std::string ValuesPayload(int unit, const OImages& images);
// vorn/SITE/LINE/UNIT/batch and .../alarm: one history record. The ticket in
// the payload lets a subscriber drop a record QoS 1 brought twice.
std::string BatchPayload(int unit, const OConfigImage& config, const OBatchRecord& record);
std::string AlarmPayload(int unit, const OConfigImage& config, const OAlarmRecord& record);
// vorn/SITE/LINE/UNIT/status: {"state":"online"|"offline","unit_id":N} and,
// when the unit's configuration has been read (pConfig), what identifies the
// unit and its configuration: meter ID, firmware revision ("3.00"), company
// name and meter location.
std::string UnitStatusPayload(bool online, int unit, const OConfigImage* pConfig);
// vorn/SITE/gateway/status: {"state":"online"} or, as the last will, "offline".
std::string GatewayStatusPayload(bool online);
// vorn/SITE/LINE/health: the line's counters and turnaround figures, and
// the gateway's outbox (which all its lines share): its records, the bytes
// they take, the age of the oldest in seconds (null when empty), its limit,
// whether it takes records, and how many the broker refused since start.
std::string LineHealthPayload(const std::string& line, const OLineCounts& counts,
                              const OTurnaround& turnaround, const OOutboxHealth& outbox);
