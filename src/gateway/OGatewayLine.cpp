#include "gateway/OGatewayLine.h"

#include "acquisition/OAlarmHistory.h"
#include "acquisition/OBatchHistory.h"
#include "acquisition/OPresentValues.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "config/ORegisterDef.h"
#include "gateway/OGatewayLog.h"
#include "gateway/OGatewayPayloads.h"
#include "gateway/OGatewaySink.h"
#include "gateway/OGatewayTopics.h"
#include "gateway/OOutbox.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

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
    for (OUnit& unit : m_units)
    {
        unit.m_bOnline = false;
        PublishStatus(unit);
    }
}

void OGatewayLine::Run()
{
    // "line NAME" in top -H and in a debugger.
    ::pthread_setname_np(::pthread_self(), ("line " + m_Config.m_strName).substr(0, 15).c_str());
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
            if (!m_Line.m_bConnected.load() && !OpenLine())
                break;
            Poll(unit);
            if (!unit.m_bOnline)
                nextTry = std::min(nextTry, unit.m_nNextTryMs);
        }
        // One unit's histories per round, after every unit's values: a first
        // catch-up (a hundred requests) delays the others' values by one
        // round, not by one round per unit. A unit that did not answer
        // leaves the line closed: opened again, or its neighbours' histories
        // would wait for as long as it is silent (and overflow meanwhile).
        if (!m_bStop.load() && (m_Line.m_bConnected.load() || OpenLine()))
            CatchUpNext(Clock().NowMs());
        m_nPendingReplies = m_Line.PendingReplies();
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
    // The port's own reason ("Permission denied: the device belongs to the
    // group 'dialout'; ..."), not the dialog's words for a person.
    const std::string dialog = m_Host.TakeFailure();
    LineDown(m_Line.LastError() != 0 || dialog.empty() ? m_Line.LastErrorText() : dialog);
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
    const int64_t now = Clock().NowMs();
    NoteTicket(unit, session.Images().m_CurrentBatch.m_Batch.m_nTicket, now);
    WatchAlarms(unit, now);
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

void OGatewayLine::NoteTicket(OUnit& unit, int ticket, int64_t now)
{
    if (unit.m_nTicket >= 0 && ticket != unit.m_nTicket)
    {
        unit.m_bCatchUp = true;
        // The pace of its batches, for the log when the outbox is full.
        const int64_t ended = ((ticket - unit.m_nTicket) % 65536 + 65536) % 65536;
        if (unit.m_nTicketMovedMs >= 0 && ended > 0 && ended < 32768)
        {
            const int64_t pace = (now - unit.m_nTicketMovedMs) / ended;
            unit.m_nBatchPaceMs =
                unit.m_nBatchPaceMs == 0 ? pace : (3 * unit.m_nBatchPaceMs + pace) / 4;
        }
        unit.m_nTicketMovedMs = now;
    }
    unit.m_nTicket = ticket;
}

int64_t OGatewayLine::AlarmProbeMs() const
{
    return std::max<int64_t>(int64_t(kAlarmProbeIntervals) * m_nIntervalMs, kAlarmProbeMinMs);
}

void OGatewayLine::WatchAlarms(OUnit& unit, int64_t now)
{
    const OBatchRecord& batch = unit.m_pSession->Images().m_CurrentBatch.m_Batch;
    // The status bits (no-flow excepted) come and go with no record filed.
    const uint32_t alarms = batch.m_dwAlarms & ~kLatchedAlarmExclusionMask;
    const uint32_t latched = batch.m_dwLatchedAlarms;
    if (unit.m_bAlarmsSeen && ((alarms & ~unit.m_dwAlarms) | (latched & ~unit.m_dwLatched)) != 0)
        unit.m_bAlarmProbe = true;
    if (now >= unit.m_nNextAlarmProbeMs)
        unit.m_bAlarmProbe = true;
    unit.m_dwAlarms = alarms;
    unit.m_dwLatched = latched;
    unit.m_bAlarmsSeen = true;
}

void OGatewayLine::CatchUpNext(int64_t now)
{
    if (!OutboxTakes(now))
        return;
    for (size_t i = 0; i < m_units.size(); ++i)
    {
        const size_t index = (m_nNextCatchUp + i) % m_units.size();
        OUnit& unit = m_units[index];
        if (unit.m_bOnline && (unit.m_bCatchUp || unit.m_bAlarmProbe))
        {
            m_nNextCatchUp = index + 1;
            CatchUp(unit, now);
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

void OGatewayLine::OutboxFailed(const std::string& error, int64_t now)
{
    // Tried again after a growing pause: said once until its cause changes.
    if (OOutbox::Cause(error) != m_strOutboxError)
        GatewayLog(Tag() + ": " + error +
                   "; the records stay in the unit until the outbox takes them again");
    m_strOutboxError = OOutbox::Cause(error);
    m_nOutboxRetryMs = now + m_nOutboxPauseMs;
    m_nOutboxPauseMs = std::min<int64_t>(2 * m_nOutboxPauseMs, kOutboxRetryMaxMs);
}

bool OGatewayLine::OutboxTakes(int64_t now)
{
    if (now < m_nOutboxRetryMs)
        return false;
    const bool full = m_Sink.Outbox().IsFull();
    if (full)
    {
        // Said once per unit that has records to queue, for as long as it lasts.
        for (OUnit& unit : m_units)
            if (unit.m_bOnline && unit.m_bCatchUp && !unit.m_bToldFull)
                TellFull(unit);
    }
    else if (m_bOutboxFull)
        for (OUnit& unit : m_units)
            unit.m_bToldFull = false;
    m_bOutboxFull = full;
    return !full;
}

void OGatewayLine::TellFull(OUnit& unit)
{
    unit.m_bToldFull = true;
    const std::optional<int64_t> last =
        m_Sink.Outbox().LastAdded(unit.m_strKey, OOutboxKind::Batch);
    std::string text = Tag() + ": unit " + std::to_string(unit.m_pSession->m_iPcUnitId) +
                       ": the outbox is full (outbox_limit): ";
    const int history = OBatchHistory::kRecords;
    if (last)
    {
        // The unit keeps its last 50 batches: ticket T+1 is gone once T+51 has ended.
        const int64_t first = (*last + 1) % 65536, gone = (*last + 1 + history) % 65536;
        const int64_t left = ((gone - unit.m_nTicket + 1) % 65536 + 65536) % 65536;
        text += "the batches after ticket " + std::to_string(*last) +
                " stay in the unit, which keeps its last " + std::to_string(history) +
                "; from ticket " + std::to_string(first) + " on they are lost once ticket " +
                std::to_string(gone) + " has ended";
        if (unit.m_nBatchPaceMs > 0 && left < 32768)
            text += StrPrintf(" (in about %.1f h at its pace of a batch every %.0f s)",
                              double(left * unit.m_nBatchPaceMs) / 3600000.0,
                              double(unit.m_nBatchPaceMs) / 1000.0);
    }
    else
        text += "its batches stay in the unit, which keeps its last " + std::to_string(history);
    GatewayLog(text + "; its alarm records likewise, once " +
               std::to_string(OAlarmHistory::kRecords) + " newer ones were raised");
}

void OGatewayLine::CatchUp(OUnit& unit, int64_t now)
{
    // A probe of the alarm history alone, unless the batches moved too.
    OQueued result = unit.m_bCatchUp ? QueueBatches(unit) : OQueued::Done;
    if (result == OQueued::Done)
        result = QueueAlarms(unit);
    if (!unit.m_pSession->IsOnline())
    {
        Offline(unit, UnitFailure());
        return;
    }
    switch (result)
    {
    case OQueued::Done:
        unit.m_bCatchUp = false;
        unit.m_bAlarmProbe = false;
        unit.m_nNextAlarmProbeMs = now + AlarmProbeMs();
        m_strOutboxError.clear();
        m_nOutboxPauseMs = kOutboxRetryMinMs;
        break;
    case OQueued::Failed:
        OutboxFailed(m_Sink.Outbox().Error(), now);
        break;
    case OQueued::Full:
        if (!unit.m_bToldFull)
            TellFull(unit);
        break;
    case OQueued::UnitFailed:
        break; // next round
    }
}

bool OGatewayLine::TicketIsNewer(int64_t ticket, int64_t last)
{
    const int64_t ahead = ((ticket - last) % 65536 + 65536) % 65536;
    return ahead != 0 && ahead < 32768;
}

int64_t OGatewayLine::AlarmKey(const OAlarmRecord& record)
{
    // FNV-1a over the record as the unit gave it; its check value and padding
    // are not the unit's.
    OAlarmRecord r = record;
    r.m_nCheck = 0;
    r.m_nPad0 = r.m_nPad1 = 0;
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return kAlarmKeyFlag | int64_t(hash & uint64_t(kAlarmKeyFlag - 1));
}

OGatewayLine::OQueued OGatewayLine::QueueBatches(OUnit& unit)
{
    OUnitSession& session = *unit.m_pSession;
    OPresentValues& pv = session.Images().m_PresentValues;
    OOutbox& outbox = m_Sink.Outbox();
    const std::optional<int64_t> lastAdded = outbox.LastAdded(unit.m_strKey, OOutboxKind::Batch);
    bool haveLast = lastAdded.has_value();
    const int64_t last = lastAdded.value_or(0);
    std::vector<OBatchRecord> newestFirst;
    bool reachedLast = false;
    for (int code = 1; code <= OBatchHistory::kRecords; ++code)
    {
        if (!RequestHistoryRecord(session, pv.m_nBatchRequest, OBatchHistory::kRequestAddress,
                                  OBatchHistory::kReadCount, code))
            return OQueued::UnitFailed;
        const OBatchRecord r = pv.m_BatchHistory;
        if (r.m_tStart.m_nSeconds == 0 && r.m_tEnd.m_nSeconds == 0)
            break; // an empty slot: a unit with fewer batches
        if (haveLast && code == 1 && r.m_nTicket != last && !TicketIsNewer(r.m_nTicket, last))
        {
            // Its newest batch lies behind the last one queued: another unit at
            // the address, or its tickets started again. Its history is new.
            GatewayLog(Tag() + ": unit " + std::to_string(session.m_iPcUnitId) +
                       ": its newest batch (ticket " + std::to_string(r.m_nTicket) +
                       ") lies behind the last one queued (ticket " + std::to_string(last) +
                       "); its tickets started again, its whole history is queued");
            haveLast = false;
        }
        if (haveLast && !TicketIsNewer(r.m_nTicket, last))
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
    if (haveLast && !reachedLast && !newestFirst.empty())
        GatewayLog(Tag() + ": unit " + std::to_string(session.m_iPcUnitId) +
                   ": the batches after ticket " + std::to_string(last) + " before ticket " +
                   std::to_string(newestFirst.back().m_nTicket) +
                   " are no longer in the unit's history");
    std::vector<ORecord> records;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        records.push_back(
            {it->m_nTicket, BatchPayload(session.m_iPcUnitId, session.Images().m_Config, *it)});
    return Enqueue(unit, OUnitTopic::Batch, OOutboxKind::Batch, records, "batch", "batches");
}

OGatewayLine::OQueued OGatewayLine::QueueAlarms(OUnit& unit)
{
    OUnitSession& session = *unit.m_pSession;
    OPresentValues& pv = session.Images().m_PresentValues;
    OOutbox& outbox = m_Sink.Outbox();
    const std::optional<int64_t> last = outbox.LastAdded(unit.m_strKey, OOutboxKind::Alarm);
    // An earlier gateway keyed records by their time (milliseconds times 16):
    // back to that time, once; from then on the contents tell.
    const bool byTime = last && *last < kAlarmKeyFlag;
    auto timeKey = [](const OAlarmRecord& r)
    { return (int64_t(r.m_tTime.m_nSeconds) * 1000 + r.m_tTime.m_nMilliseconds) * 16; };
    std::vector<OAlarmRecord> newestFirst;
    bool reachedLast = false;
    for (int code = 1; code <= OAlarmHistory::kRecords; ++code)
    {
        if (!RequestHistoryRecord(session, pv.m_nAlarmRequest, OAlarmHistory::kRequestAddress,
                                  OAlarmHistory::kReadCount, code))
            return OQueued::UnitFailed;
        const OAlarmRecord r = pv.m_AlarmHistory;
        if (r.m_tTime.m_nSeconds == 0)
            break; // an empty slot
        if (last && (byTime ? timeKey(r) <= (*last / 16) * 16 : AlarmKey(r) == *last))
        {
            reachedLast = true;
            break;
        }
        // Brought again: alarms filed meanwhile moved the records older.
        if (std::any_of(newestFirst.begin(), newestFirst.end(),
                        [&r](const OAlarmRecord& seen)
                        { return std::memcmp(&seen, &r, sizeof r) == 0; }))
            continue;
        newestFirst.push_back(r);
    }
    if (last && !reachedLast && !byTime && !newestFirst.empty())
        GatewayLog(Tag() + ": unit " + std::to_string(session.m_iPcUnitId) +
                   ": the alarm record last queued is no longer in the unit's history: alarm "
                   "records raised between it and the oldest one there are lost");
    std::vector<ORecord> records;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        records.push_back(
            {AlarmKey(*it), AlarmPayload(session.m_iPcUnitId, session.Images().m_Config, *it)});
    return Enqueue(unit, OUnitTopic::Alarm, OOutboxKind::Alarm, records, "alarm record",
                   "alarm records");
}

OGatewayLine::OQueued OGatewayLine::Enqueue(OUnit& unit, OUnitTopic which, OOutboxKind kind,
                                            const std::vector<ORecord>& oldestFirst,
                                            const char* one, const char* many)
{
    const int address = unit.m_pSession->m_iPcUnitId;
    const std::string topic = UnitTopic(m_strSite, m_Config.m_strName, address, which);
    OOutbox& outbox = m_Sink.Outbox();
    int added = 0;
    OQueued result = OQueued::Done;
    for (const ORecord& r : oldestFirst)
    {
        const OOutbox::OAdded outcome =
            outbox.Add(topic, r.m_strPayload, 1, unit.m_strKey, kind, r.m_nKey);
        if (outcome == OOutbox::OAdded::Failed || outcome == OOutbox::OAdded::Full)
        {
            result = outcome == OOutbox::OAdded::Full ? OQueued::Full : OQueued::Failed;
            break;
        }
        added += outcome == OOutbox::OAdded::Added ? 1 : 0;
    }
    if (added > 0)
    {
        GatewayLog(Tag() + ": unit " + std::to_string(address) + ": " + std::to_string(added) +
                   " " + (added == 1 ? one : many) + " queued");
        m_Sink.RecordsQueued();
    }
    return result;
}

void OGatewayLine::Health(int64_t now)
{
    if (now < m_nNextHealthMs)
        return;
    m_nNextHealthMs = now + kHealthMs;
    m_Sink.PublishNow(LineHealthTopic(m_strSite, m_Config.m_strName),
                      LineHealthPayload(m_Config.m_strName, m_Line.Stats().Counts(),
                                        m_Line.Stats().Turnaround(), m_Sink.OutboxHealth()));
}

bool OGatewayLine::Wait(int ms)
{
    const int64_t until = Clock().NowMs() + ms;
    for (int64_t left = ms; left > 0 && !m_bStop.load(); left = until - Clock().NowMs())
    {
        Health(Clock().NowMs());
        Clock().SleepMs(int(std::min<int64_t>(left, kIdleSliceMs)));
    }
    return !m_bStop.load();
}
