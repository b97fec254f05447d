/*
 * Builds the JSON texts the gateway publishes. The values, batch and alarm payloads are handed
 * straight to the shared encoders PollCycleJson, BatchRecordJson and AlarmRecordJson. The unit
 * status, gateway status and line health payloads are put together here by string concatenation.
 * Strings read from a unit are Cp1252, so they are turned into UTF-8 before they are quoted. State
 * opens an object with its "state" field and leaves it open, so each caller appends its own fields
 * and then the closing brace.
 */
#include "gateway/OGatewayPayloads.h"

#include "acquisition/OHistoryJson.h"
#include "acquisition/OJsonOutput.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "comm/OLineStats.h"
#include "config/OConfigImage.h"
#include "config/OImages.h"
#include "config/Units.h"
#include "gateway/OGatewaySink.h"

namespace
{
// Returns an object with no closing brace, for example {"state":"online", so the caller can add
// fields after it.
std::string State(bool online)
{
    return std::string("{\"state\":") + (online ? "\"online\"" : "\"offline\"");
}

// A unit's strings are Cp1252; they become UTF-8 first and are then quoted and escaped as a JSON
// string.
std::string Text(const std::string& cp1252)
{
    return JsonString(Cp1252ToUtf8(cp1252));
}
} // namespace

std::string ValuesPayload(int unit, const OImages& images)
{
    return PollCycleJson(unit, images.m_Config, images.m_PresentValues);
}

std::string BatchPayload(int unit, const OConfigImage& config, const OBatchRecord& record)
{
    return BatchRecordJson(unit, config, record);
}

std::string AlarmPayload(int unit, const OConfigImage& config, const OAlarmRecord& record)
{
    return AlarmRecordJson(unit, config, record);
}

std::string UnitStatusPayload(bool online, int unit, const OConfigImage* pConfig)
{
    std::string json = State(online) + ",\"unit_id\":" + std::to_string(unit);
    // Without a configuration only the state and the address go out, for example
    // {"state":"offline","unit_id":5}.
    if (pConfig)
    {
        const OCfgGeneral& g = pConfig->m_General;
        // The revision is kept in hundredths: 300 gives "3.00" and 412 gives "4.12", using the
        // quotient by 100 and the remainder padded to two digits.
        const int revision = g.m_nFirmwareRevision;
        json += ",\"meter_id\":" + Text(g.m_szMeterId.Str()) + ",\"firmware\":" +
                JsonString(StrPrintf("%d.%02d", revision / 100, revision % 100)) +
                ",\"company_name\":" + Text(g.m_szCompanyName.Str()) +
                ",\"meter_location\":" + Text(g.m_szMeterLocation.Str());
    }
    return json + "}";
}

std::string GatewayStatusPayload(bool online)
{
    return State(online) + "}";
}

std::string LineHealthPayload(const std::string& line, const OLineCounts& c, const OTurnaround& t,
                              const OOutboxHealth& o)
{
    // Without answers there is no turnaround to tell: null, not 0 ms.
    auto ms = [&t](double v) { return t.m_nSamples > 0 ? JsonNumber(v) : std::string("null"); };
    // The outbox figures sit in a nested object, so the text ends with two braces. A negative
    // oldest age is sent as null instead of as a number.
    return "{\"line\":" + JsonString(line) + ",\"requests\":" + std::to_string(c.m_nRequests) +
           ",\"answered\":" + std::to_string(c.m_nAnswered) +
           ",\"timeouts\":" + std::to_string(c.m_nTimeouts) +
           ",\"check_errors\":" + std::to_string(c.m_nCheckErrors) +
           ",\"exceptions\":" + std::to_string(c.m_nExceptions) +
           ",\"late_replies\":" + std::to_string(c.m_nLateReplies) +
           ",\"retries\":" + std::to_string(c.m_nRetries) +
           ",\"turnaround_p95_ms\":" + ms(t.m_fP95Ms) +
           ",\"turnaround_median_ms\":" + ms(t.m_fMedianMs) +
           ",\"turnaround_max_ms\":" + ms(t.m_fMaxMs) +
           ",\"outbox\":{\"records\":" + std::to_string(o.m_Figures.m_nRecords) +
           ",\"bytes\":" + std::to_string(o.m_Figures.m_nBytes) + ",\"oldest_age_s\":" +
           (o.m_Figures.m_nOldestAgeSeconds < 0 ? std::string("null")
                                                : std::to_string(o.m_Figures.m_nOldestAgeSeconds)) +
           ",\"limit_bytes\":" + std::to_string(o.m_nLimitBytes) +
           ",\"taking\":" + (o.m_bTaking ? "true" : "false") +
           ",\"refused\":" + std::to_string(o.m_nRefused) + "}}";
}
