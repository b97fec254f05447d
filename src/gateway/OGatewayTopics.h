#pragma once
// The gateway's MQTT topics, all under vorn/SITE/:
//
//   vorn/SITE/LINE/UNIT/values   present values, QoS 0
//   vorn/SITE/LINE/UNIT/batch    one completed batch, QoS 1
//   vorn/SITE/LINE/UNIT/alarm    one alarm history record, QoS 1
//   vorn/SITE/LINE/UNIT/status   the unit online or offline, retained
//   vorn/SITE/LINE/health        the line's counters
//   vorn/SITE/gateway/status     the gateway online, or its last will offline
//
// SITE and LINE are checked to be single topic levels when the configuration
// is read (OGatewayConfig::IsTopicLevel); UNIT is the unit's address.
#include <string>

enum class OUnitTopic
{
    Values,
    Batch,
    Alarm,
    Status,
};

std::string UnitTopic(const std::string& site, const std::string& line, int unit, OUnitTopic kind);
std::string LineHealthTopic(const std::string& site, const std::string& line);
std::string GatewayStatusTopic(const std::string& site);
// "LINE/UNIT": a unit's key in the outbox and in the gateway's logs.
std::string UnitKey(const std::string& line, int unit);
