#include "gateway/OGatewayLine.h"

#include "acquisition/OAlarmHistory.h"
#include "acquisition/OBatchHistory.h"
#include "acquisition/OPresentValues.h"
#include "app/OClock.h"
#include "config/ORegisterDef.h"
#include "gateway/OGatewayLog.h"
#include "gateway/OGatewayPayloads.h"
#include "gateway/OGatewaySink.h"
#include "gateway/OGatewayTopics.h"
#include "gateway/OOutbox.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace
{

int BaudIndex(int baud)
{
    for (int i = 0; i <= 4; ++i)
        if (BaudFromIndex(i) == baud)
            return i;
    return 4;
}

const char* ParityWord(OParity parity)
{
    return parity == OParity::Odd ? "odd" : parity == OParity::Even ? "even" : "none";
}

} // namespace

OGatewayLine::OGatewayLine(const OGatewayLineConfig& config, const std::string& site,
                           int intervalMs, OGatewaySink& sink)
    : m_Config(config), m_strSite(site), m_nIntervalMs(intervalMs), m_Sink(sink)
{
    m_Settings.m_nUnitId = config.m_units.empty() ? 1 : config.m_units.front();
    ApplyFramingDefaults(m_Settings, config.m_nFraming);
    if (config.m_nFraming == OFraming::Ascii)
    {
        m_Settings.m_nParity = config.m_nParity;
        // ASCII runs 7 data bits with parity, 8 without.
        m_Settings.m_nDataBits = config.m_nParity == OParity::None ? 8 : 7;
    }
    m_Settings.m_nBaudIndex = BaudIndex(config.m_nBaud);
    m_Line.SetDeviceOverride(config.m_strDevice);
    m_Line.SetTlsFilesOverride(config.m_Tls);
    for (int address : config.m_units)
    {
        OUnit unit;
        unit.m_pSession = std::make_unique<OUnitSession>(address, &m_Line);
        unit.m_strKey = UnitKey(config.m_strName, address);
        m_units.push_back(std::move(unit));
    }
}

OGatewayLine::~OGatewayLine()
{
    RequestStop();
    if (m_Thread.joinable())
        m_Thread.join();
}

void OGatewayLine::Start()
{
    m_Thread = std::thread([this] { Run(); });
}

void OGatewayLine::Stop()
{
    RequestStop();
    // A transaction under way (a history's fifty requests) ends at once.
    m_Line.Cancel();
    if (m_Thread.joinable())
        m_Thread.join();
    m_Line.Disconnect();
    {
        std::lock_guard<std::mutex> lock(m_PostMutex);
        m_bStopped = true;
    }
    RunPosted(); // with the line closed: each says so
    for (OUnit& unit : m_units)
    {
        unit.m_bOnline = false;
        PublishStatus(unit);
    }
}

void OGatewayLine::Post(std::function<void(OModbusMaster&)> work)
{
    {
        std::lock_guard<std::mutex> lock(m_PostMutex);
        if (!m_bStopped)
        {
            m_posted.push_back(std::move(work));
            return;
        }
    }
    work(m_Line);
}

void OGatewayLine::RunPosted()
{
    for (;;)
    {
        std::function<void(OModbusMaster&)> work;
        {
            std::lock_guard<std::mutex> lock(m_PostMutex);
            if (m_posted.empty())
                return;
            work = std::move(m_posted.front());
            m_posted.pop_front();
        }
        work(m_Line);
    }
}

void OGatewayLine::Run()
{
    m_nNextHealthMs = Clock().NowMs() + kHealthMs;
    while (!m_bStop.load())
    {
        const int64_t roundStart = Clock().NowMs();
        Health(roundStart);
        if (!OpenLine())
        {
            Wait(kLineRetryMs);
            continue;
        }
        int64_t nextTry = INT64_MAX;
        for (OUnit& unit : m_units)
        {
            if (m_bStop.load())
                break;
            if (!unit.m_bOnline && Clock().NowMs() < unit.m_nNextTryMs)
            {
                nextTry = std::min(nextTry, unit.m_nNextTryMs);
                continue;
            }
            RunPosted();
            if (!m_Line.m_bConnected.load() && !OpenLine())
                break;
            Poll(unit);
            if (!unit.m_bOnline)
                nextTry = std::min(nextTry, unit.m_nNextTryMs);
        }
        // One unit's histories per round, after every unit's values: a first
        // catch-up (a hundred requests) delays the others' values by one
        // round, not by one round per unit.
        if (!m_bStop.load() && m_Line.m_bConnected.load())
            CatchUpNext();
        // The line sets the pace, up to one round per interval; with every
        // unit offline it rests until the first is due again.
        const bool anyOnline =
            std::any_of(m_units.begin(), m_units.end(), [](const OUnit& u) { return u.m_bOnline; });
        int64_t until = roundStart + m_nIntervalMs;
        if (!anyOnline && nextTry != INT64_MAX)
            until = std::max(until, nextTry);
        const int64_t left = until - Clock().NowMs();
        if (left > 0)
            Wait(int(std::min<int64_t>(left, kUnitRetryMs)));
    }
}

bool OGatewayLine::OpenLine()
{
    if (m_Line.m_bConnected.load())
        return true;
    if (m_Line.EnsureOpen())
    {
        if (!m_bLineUp)
        {
            GatewayLog(Tag() + ": opened " + m_Config.m_strDevice + " (" +
                       (m_Config.m_nFraming == OFraming::Ascii ? "ascii" : "rtu") + ", " +
                       std::to_string(m_Config.m_nBaud) + " baud, parity " +
                       ParityWord(m_Config.m_nParity) + ")");
            m_bLineUp = true;
            m_strLineFailure.clear();
            // The units wait for no retry time of their own: the line was the trouble.
            for (OUnit& unit : m_units)
                unit.m_nNextTryMs = 0;
        }
        return true;
    }
    std::string reason = m_Host.TakeFailure();
    if (reason.empty())
        reason = m_Line.LastErrorText();
    LineDown(reason);
    return false;
}

void OGatewayLine::LineDown(const std::string& reason)
{
    if (m_bLineUp || reason != m_strLineFailure)
        GatewayLog(Tag() + ": cannot open " + m_Config.m_strDevice + ": " + reason +
                   "; trying again every " + std::to_string(kLineRetryMs / 1000) + " s");
    m_bLineUp = false;
    m_strLineFailure = reason;
    for (OUnit& unit : m_units)
        if (unit.m_bOnline || !unit.m_bStatusKnown)
            Offline(unit, "the line is down");
}

std::string OGatewayLine::UnitFailure()
{
    std::string reason = m_Host.TakeFailure();
    const OLineResult result = m_Line.LastResult();
    if (result != OLineResult::Ok && result != OLineResult::Exception)
        reason += std::string(reason.empty() ? "" : " ") + "(" + LineResultText(result) + ")";
    return reason;
}

void OGatewayLine::Poll(OUnit& unit)
{
    OUnitSession& session = *unit.m_pSession;
    if (!unit.m_bConfigured)
    {
        if (!m_Line.ReadGroup(session, RC_CONFIG) || !session.IsOnline())
        {
            Offline(unit, UnitFailure());
            return;
        }
        unit.m_bConfigured = true;
        Online(unit);
    }
    if (!m_Line.EnsureOpen(session) || !m_Line.ReadGroup(session, RC_PRESENT) ||
        !session.IsOnline())
    {
        Offline(unit, UnitFailure());
        return;
    }
    const int ticket = session.Images().m_CurrentBatch.m_Batch.m_nTicket;
    if (unit.m_nTicket >= 0 && ticket != unit.m_nTicket)
        unit.m_bCatchUp = true;
    unit.m_nTicket = ticket;
    const int64_t now = Clock().NowMs();
    if (!unit.m_bValuesSent || now - unit.m_nLastValuesMs >= m_nIntervalMs)
    {
        std::string payload;
        {
            const auto lock = session.Lock();
            payload = ValuesPayload(session.m_iPcUnitId, session.Images());
        }
        m_Sink.PublishNow(
            UnitTopic(m_strSite, m_Config.m_strName, session.m_iPcUnitId, OUnitTopic::Values),
            payload);
        unit.m_nLastValuesMs = now;
        unit.m_bValuesSent = true;
    }
}

void OGatewayLine::CatchUpNext()
{
    for (size_t i = 0; i < m_units.size(); ++i)
    {
        const size_t index = (m_nNextCatchUp + i) % m_units.size();
        OUnit& unit = m_units[index];
        if (unit.m_bOnline && unit.m_bCatchUp)
        {
            m_nNextCatchUp = index + 1;
            CatchUp(unit);
            return;
        }
    }
}

void OGatewayLine::Online(OUnit& unit)
{
    unit.m_bOnline = true;
    unit.m_bIdentity = true;
    unit.m_bCatchUp = true;
    unit.m_nTicket = -1;
    const OConfigImage& config = unit.m_pSession->Images().m_Config;
    const int revision = config.m_General.m_nFirmwareRevision;
    GatewayLog(Tag() + ": unit " + std::to_string(unit.m_pSession->m_iPcUnitId) +
               " online (meter ID \"" + OneLine(config.m_General.m_szMeterId.Str()) +
               "\", firmware " + std::to_string(revision / 100) + "." +
               (revision % 100 < 10 ? "0" : "") + std::to_string(revision % 100) + ")");
    PublishStatus(unit);
}

void OGatewayLine::Offline(OUnit& unit, const std::string& reason)
{
    const bool wasOnline = unit.m_bOnline;
    unit.m_bOnline = false;
    unit.m_bConfigured = false;
    unit.m_nNextTryMs = Clock().NowMs() + kUnitRetryMs;
    if (m_bStop.load())
        return; // Stop says offline itself
    if (wasOnline || !unit.m_bStatusKnown)
    {
        GatewayLog(Tag() + ": unit " + std::to_string(unit.m_pSession->m_iPcUnitId) + " offline" +
                   (reason.empty() ? std::string() : ": " + reason) + "; trying again every " +
                   std::to_string(kUnitRetryMs / 1000) + " s");
        PublishStatus(unit);
    }
}

void OGatewayLine::PublishStatus(OUnit& unit)
{
    OUnitSession& session = *unit.m_pSession;
    std::string payload;
    {
        const auto lock = session.Lock();
        // The identity read at the last connection stays with an offline unit.
        const bool read = unit.m_bIdentity;
        payload = UnitStatusPayload(unit.m_bOnline, session.m_iPcUnitId,
                                    read ? &session.Images().m_Config : nullptr);
    }
    m_Sink.SetRetained(
        UnitTopic(m_strSite, m_Config.m_strName, session.m_iPcUnitId, OUnitTopic::Status), payload);
    unit.m_bStatusKnown = true;
}

void OGatewayLine::OutboxFailed(const std::string& error)
{
    // Tried again every round: said once until it changes.
    if (error != m_strOutboxError)
        GatewayLog(Tag() + ": " + error + "; the records stay in the unit until it works again");
    m_strOutboxError = error;
}

bool OGatewayLine::CatchUp(OUnit& unit)
{
    const bool ok = QueueBatches(unit) && QueueAlarms(unit);
    if (ok)
        m_strOutboxError.clear();
    if (!unit.m_pSession->IsOnline())
    {
        Offline(unit, UnitFailure());
        return false;
    }
    unit.m_bCatchUp = !ok; // an outbox that failed, or a unit that did not answer: next round
    return ok;
}

bool OGatewayLine::TicketIsNewer(int64_t ticket, int64_t last)
{
    const int64_t ahead = ((ticket - last) % 65536 + 65536) % 65536;
    return ahead != 0 && ahead < 32768;
}

std::vector<int64_t> OGatewayLine::AlarmKeys(const std::vector<OAlarmRecord>& oldestFirst)
{
    std::vector<int64_t> keys;
    std::map<int64_t, int> sameTime;
    for (const OAlarmRecord& r : oldestFirst)
    {
        const int64_t ms = int64_t(r.m_tTime.m_nSeconds) * 1000 + r.m_tTime.m_nMilliseconds;
        keys.push_back(ms * 16 + std::min(sameTime[ms]++, 15));
    }
    return keys;
}

bool OGatewayLine::QueueBatches(OUnit& unit)
{
    OUnitSession& session = *unit.m_pSession;
    OPresentValues& pv = session.Images().m_PresentValues;
    OOutbox& outbox = m_Sink.Outbox();
    std::optional<int64_t> last = outbox.LastAdded(unit.m_strKey, OOutboxKind::Batch);
    std::vector<OBatchRecord> newestFirst;
    bool reachedLast = false;
    for (int code = 1; code <= OBatchHistory::kRecords; ++code)
    {
        if (!RequestHistoryRecord(session, pv.m_nBatchRequest, OBatchHistory::kRequestAddress,
                                  OBatchHistory::kReadCount, code))
            return false;
        const OBatchRecord r = pv.m_BatchHistory;
        if (r.m_tStart.m_nSeconds == 0 && r.m_tEnd.m_nSeconds == 0)
            break; // an empty slot: a unit with fewer batches
        if (last && code == 1 && r.m_nTicket != *last && !TicketIsNewer(r.m_nTicket, *last))
        {
            // Its newest batch lies behind the last one queued: another unit at
            // the address, or its tickets started again. Its history is new.
            GatewayLog(Tag() + ": unit " + std::to_string(session.m_iPcUnitId) +
                       ": its newest batch (ticket " + std::to_string(r.m_nTicket) +
                       ") lies behind the last one queued (ticket " + std::to_string(*last) +
                       "); its tickets started again, its whole history is queued");
            last.reset();
        }
        if (last && !TicketIsNewer(r.m_nTicket, *last))
        {
            reachedLast = true;
            break;
        }
        // Brought again: batches ended meanwhile moved the records older by
        // as many codes (no two batches share a ticket, a start and an end).
        if (std::any_of(newestFirst.begin(), newestFirst.end(),
                        [&r](const OBatchRecord& seen)
                        {
                            return seen.m_nTicket == r.m_nTicket && seen.m_tStart == r.m_tStart &&
                                   seen.m_tEnd == r.m_tEnd;
                        }))
            continue;
        newestFirst.push_back(r);
    }
    if (last && !reachedLast && !newestFirst.empty())
        GatewayLog(Tag() + ": unit " + std::to_string(session.m_iPcUnitId) +
                   ": the batches after ticket " + std::to_string(*last) + " before ticket " +
                   std::to_string(newestFirst.back().m_nTicket) +
                   " are no longer in the unit's history");
    std::vector<OQueued> records;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        records.push_back(
            {it->m_nTicket, BatchPayload(session.m_iPcUnitId, session.Images().m_Config, *it)});
    return Enqueue(unit, OUnitTopic::Batch, OOutboxKind::Batch, records, "batch", "batches");
}

bool OGatewayLine::QueueAlarms(OUnit& unit)
{
    OUnitSession& session = *unit.m_pSession;
    OPresentValues& pv = session.Images().m_PresentValues;
    OOutbox& outbox = m_Sink.Outbox();
    const std::optional<int64_t> last = outbox.LastAdded(unit.m_strKey, OOutboxKind::Alarm);
    // Keys are times: back to the first record older than the last one
    // queued, so that records sharing its time are all there to number.
    std::vector<OAlarmRecord> newestFirst;
    for (int code = 1; code <= OAlarmHistory::kRecords; ++code)
    {
        if (!RequestHistoryRecord(session, pv.m_nAlarmRequest, OAlarmHistory::kRequestAddress,
                                  OAlarmHistory::kReadCount, code))
            return false;
        const OAlarmRecord r = pv.m_AlarmHistory;
        if (r.m_tTime.m_nSeconds == 0)
            break; // an empty slot
        if (last && AlarmKeys({r}).front() < (*last / 16) * 16)
            break;
        // Brought again: alarms filed meanwhile moved the records older.
        if (std::any_of(newestFirst.begin(), newestFirst.end(),
                        [&r](const OAlarmRecord& seen)
                        { return std::memcmp(&seen, &r, sizeof r) == 0; }))
            continue;
        newestFirst.push_back(r);
    }
    const std::vector<OAlarmRecord> oldestFirst(newestFirst.rbegin(), newestFirst.rend());
    const std::vector<int64_t> keys = AlarmKeys(oldestFirst);
    std::vector<OQueued> records;
    for (size_t i = 0; i < oldestFirst.size(); ++i)
        if (!last || keys[i] > *last)
            records.push_back({keys[i], AlarmPayload(session.m_iPcUnitId, session.Images().m_Config,
                                                     oldestFirst[i])});
    return Enqueue(unit, OUnitTopic::Alarm, OOutboxKind::Alarm, records, "alarm record",
                   "alarm records");
}

bool OGatewayLine::Enqueue(OUnit& unit, OUnitTopic which, OOutboxKind kind,
                           const std::vector<OQueued>& oldestFirst, const char* one,
                           const char* many)
{
    const int address = unit.m_pSession->m_iPcUnitId;
    const std::string topic = UnitTopic(m_strSite, m_Config.m_strName, address, which);
    OOutbox& outbox = m_Sink.Outbox();
    int added = 0;
    for (const OQueued& r : oldestFirst)
    {
        const OOutbox::OAdded result =
            outbox.Add(topic, r.m_strPayload, 1, unit.m_strKey, kind, r.m_nKey);
        if (result == OOutbox::OAdded::Failed)
        {
            OutboxFailed(outbox.Error());
            return false;
        }
        added += result == OOutbox::OAdded::Added ? 1 : 0;
    }
    if (added > 0)
    {
        GatewayLog(Tag() + ": unit " + std::to_string(address) + ": " + std::to_string(added) +
                   " " + (added == 1 ? one : many) + " queued");
        m_Sink.RecordsQueued();
    }
    return true;
}

void OGatewayLine::Health(int64_t now)
{
    if (now < m_nNextHealthMs)
        return;
    m_nNextHealthMs = now + kHealthMs;
    m_Sink.PublishNow(LineHealthTopic(m_strSite, m_Config.m_strName),
                      LineHealthPayload(m_Config.m_strName, m_Line.Stats().Counts(),
                                        m_Line.Stats().Turnaround()));
}

bool OGatewayLine::Wait(int ms)
{
    const int64_t until = Clock().NowMs() + ms;
    for (int64_t left = ms; left > 0 && !m_bStop.load(); left = until - Clock().NowMs())
    {
        RunPosted();
        Health(Clock().NowMs());
        Clock().SleepMs(int(std::min<int64_t>(left, kIdleSliceMs)));
    }
    return !m_bStop.load();
}
