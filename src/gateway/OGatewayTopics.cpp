/*
 * Builds MQTT topic strings by joining the "vorn/" root, the site, the line, the unit and the kind
 * of topic with slashes; UnitKey gives the "LINE/UNIT" part those topics share. For example, site
 * "s1", line "a", unit 7 and Status give "vorn/s1/a/7/status".
 */
#include "gateway/OGatewayTopics.h"

namespace
{
const char* const kRoot = "vorn/";

const char* TopicName(OUnitTopic kind)
{
    switch (kind)
    {
    case OUnitTopic::Values:
        return "values";
    case OUnitTopic::Batch:
        return "batch";
    case OUnitTopic::Alarm:
        return "alarm";
    case OUnitTopic::Status:
        break;
    }
    // Status, and any value outside the four listed, ends up as "status".
    return "status";
}
} // namespace

std::string UnitKey(const std::string& line, int unit)
{
    return line + "/" + std::to_string(unit);
}

std::string UnitTopic(const std::string& site, const std::string& line, int unit, OUnitTopic kind)
{
    return kRoot + site + "/" + UnitKey(line, unit) + "/" + TopicName(kind);
}

std::string LineHealthTopic(const std::string& site, const std::string& line)
{
    return kRoot + site + "/" + line + "/health";
}

std::string GatewayStatusTopic(const std::string& site)
{
    return kRoot + site + "/gateway/status";
}
