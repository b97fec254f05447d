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
#include "security/OControlActions.h"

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

OCommSettings OGatewayLine::LineSettings(const OGatewayLineConfig& config)
{
    OCommSettings settings;
    settings.m_nUnitId = config.m_units.empty() ? 1 : config.m_units.front();
    ApplyFramingDefaults(settings, config.m_nFraming);
    if (config.m_nFraming == OFraming::Ascii)
    {
        settings.m_nParity = config.m_nParity;
        // ASCII runs 7 data bits with parity, 8 without.
        settings.m_nDataBits = config.m_nParity == OParity::None ? 8 : 7;
    }
    settings.m_nBaudIndex = BaudIndex(config.m_nBaud);
    return settings;
}

OGatewayLine::OGatewayLine(const OGatewayLineConfig& config, const std::string& site,
                           int intervalMs, OGatewaySink& sink)
    : m_Config(config), m_strSite(site), m_nIntervalMs(intervalMs), m_Sink(sink),
      m_Line(LineSettings(config), m_Host)
{
    m_Line.Master().SetDeviceOverride(config.m_strDevice);
    m_Line.Master().SetTlsFilesOverride(config.m_Tls);
    // Its rests run on the clock service, as every wait of the gateway does.
    m_Line.SetRestOnClock(true);
    m_units.reserve(config.m_units.size());
    for (int address : config.m_units)
    {
        OUnit unit;
        unit.m_pSession = std::make_unique<OUnitSession>(address, &m_Line.Master());
        unit.m_strKey = UnitKey(config.m_strName, address);
        m_units.push_back(std::move(unit));
    }
}

OGatewayLine::~OGatewayLine()
{
    RequestStop();
    // Its jobs use this object: the thread ends first.
    m_Line.Stop();
}

void OGatewayLine::Start()
{
    m_nNextHealthMs = Clock().NowMs() + kHealthMs;
    // "line NAME" in top -H and in a debugger; first of all on its thread.
    const std::string name = ("line " + m_Config.m_strName).substr(0, 15);
    m_Line.Post(OLinePriority::Interactive,
                [name](OModbusMaster&)
                {
                    ::pthread_setname_np(::pthread_self(), name.c_str());
                    return false;
                });
    // The line first, so its units find it open; the health every minute.
    m_Line.AddValues(kLineRetryMs,
                     [this](OModbusMaster& master)
                     {
                         if (!m_bStop.load() && !master.m_bConnected.load())
                             EnsureLine();
                         return false;
                     });
    m_Line.AddValues(kHealthMs,
                     [this](OModbusMaster&)
                     {
                         Health(Clock().NowMs());
                         return false;
                     });
    for (OUnit& unit : m_units)
        unit.m_nValuesJob = m_Line.AddValues(m_nIntervalMs,
                                             [this, &unit](OModbusMaster&)
                                             {
                                                 ValuesCycle(unit);
                                                 return false;
                                             });
    m_Line.Start();
}

void OGatewayLine::Stop()
{
    RequestStop();
    {
        std::lock_guard<std::mutex> lock(m_PostMutex);
        m_bStopped = true;
    }
    // A transaction under way ends at once; a remote client's work still
    // queued runs with the line cancelled (each says so); the port closes.
    m_Line.Stop();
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
            m_Line.Post(OLinePriority::Interactive,
                        [work = std::move(work)](OModbusMaster& master)
                        {
                            work(master);
                            return false;
                        });
            return;
        }
    }
    work(m_Line.Master());
}

void OGatewayLine::ValuesCycle(OUnit& unit)
{
    if (m_bStop.load() || !EnsureLine())
        return;
    Poll(unit);
    m_nPendingReplies = m_Line.Master().PendingReplies();
    if (unit.m_bOnline && !m_bStop.load())
        StartCatchUp(unit, Clock().NowMs());
}

bool OGatewayLine::EnsureLine()
{
    if (m_Line.Master().m_bConnected.load())
        return true;
    // A line that could not be opened waits for its time; one a silent
    // unit left closed opens again at once, or its neighbours would wait.
    if (!m_bLineUp && !m_strLineFailure.empty() && Clock().NowMs() < m_nNextLineTryMs)
        return false;
    return OpenLine();
}

bool OGatewayLine::OpenLine()
{
    OModbusMaster& master = m_Line.Master();
    if (master.m_bConnected.load())
        return true;
    if (master.EnsureOpen())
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
                if (unit.m_nValuesJob != 0 && !unit.m_bOnline)
                {
                    unit.m_nRetryPauseMs = 0;
                    m_Line.SetValuesInterval(unit.m_nValuesJob, m_nIntervalMs);
                    m_Line.MakeDue(unit.m_nValuesJob);
                }
        }
        return true;
    }
    // The port's own reason ("Permission denied: the device belongs to the
    // group 'dialout'; ..."), not the dialog's words for a person.
    const std::string dialog = m_Host.TakeFailure();
    m_nNextLineTryMs = Clock().NowMs() + kLineRetryMs;
    LineDown(master.LastError() != 0 || dialog.empty() ? master.LastErrorText() : dialog);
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
    const OLineResult result = m_Line.Master().LastResult();
    if (result != OLineResult::Ok && result != OLineResult::Exception)
        reason += std::string(reason.empty() ? "" : " ") + "(" + LineResultText(result) + ")";
    return reason;
}

void OGatewayLine::Poll(OUnit& unit)
{
    OUnitSession& session = *unit.m_pSession;
    OModbusMaster& master = m_Line.Master();
    if (!unit.m_bConfigured)
    {
        if (!master.ReadGroup(session, RC_CONFIG) || !session.IsOnline())
        {
            Offline(unit, UnitFailure());
            return;
        }
        unit.m_bConfigured = true;
        Online(unit);
    }
    if (!master.EnsureOpen(session) || !master.ReadGroup(session, RC_PRESENT) ||
        !session.IsOnline())
    {
        Offline(unit, UnitFailure());
        return;
    }
    const int64_t now = Clock().NowMs();
    NoteTicket(unit, session.Images().m_CurrentBatch.m_Batch.m_nTicket, now);
    WatchAlarms(unit, now);
    // Once a cycle: the line runs the cycles at the interval.
    std::string payload;
    {
        const auto lock = session.Lock();
        payload = ValuesPayload(session.m_iPcUnitId, session.Images());
    }
    m_Sink.PublishNow(
        UnitTopic(m_strSite, m_Config.m_strName, session.m_iPcUnitId, OUnitTopic::Values), payload);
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

void OGatewayLine::StartCatchUp(OUnit& unit, int64_t now)
{
    if (unit.m_bReadQueued || (!unit.m_pRead && !unit.m_bCatchUp && !unit.m_bAlarmProbe))
        return;
    if (!OutboxTakes(now))
        return;
    unit.m_bReadQueued = true;
    m_Line.Post(OLinePriority::Background,
                [this, &unit](OModbusMaster&) { return CatchUpStep(unit); });
}

void OGatewayLine::Online(OUnit& unit)
{
    unit.m_bOnline = true;
    unit.m_bIdentity = true;
    unit.m_bCatchUp = true;
    unit.m_nTicket = -1;
    unit.m_nRetryPauseMs = 0;
    if (unit.m_nValuesJob != 0)
        m_Line.SetValuesInterval(unit.m_nValuesJob, m_nIntervalMs);
    const OConfigImage& config = unit.m_pSession->Images().m_Config;
    const int revision = config.m_General.m_nFirmwareRevision;
    GatewayLog(Tag() + ": unit " + std::to_string(unit.m_pSession->m_iPcUnitId) +
               " online (meter ID \"" + OneLine(config.m_General.m_szMeterId.Str()) +
               "\", firmware " + std::to_string(revision / 100) + "." +
               (revision % 100 < 10 ? "0" : "") + std::to_string(revision % 100) + ")");
    PublishStatus(unit);
}

int OGatewayLine::RetryCapMs() const
{
    return std::max(m_nIntervalMs, kUnitRetryMs);
}

void OGatewayLine::Offline(OUnit& unit, const std::string& reason)
{
    const bool wasOnline = unit.m_bOnline;
    unit.m_bOnline = false;
    unit.m_bConfigured = false;
    // Nothing of a catch-up under way was queued: the unit, once back,
    // has its histories read afresh.
    unit.m_pRead.reset();
    // Tried again after a pause that doubles from the interval up to the cap.
    const int cap = RetryCapMs();
    unit.m_nRetryPauseMs = wasOnline || unit.m_nRetryPauseMs == 0
                               ? std::min(m_nIntervalMs, cap)
                               : std::min(2 * unit.m_nRetryPauseMs, cap);
    if (unit.m_nValuesJob != 0)
        m_Line.SetValuesInterval(unit.m_nValuesJob, unit.m_nRetryPauseMs);
    if (m_bStop.load())
        return; // Stop says offline itself
    if (wasOnline || !unit.m_bStatusKnown)
    {
        GatewayLog(Tag() + ": unit " + std::to_string(unit.m_pSession->m_iPcUnitId) + " offline" +
                   (reason.empty() ? std::string() : ": " + reason) + "; trying again every " +
                   std::to_string(cap / 1000) + " s");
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

bool OGatewayLine::CatchUpStep(OUnit& unit)
{
    if (m_bStop.load() || !unit.m_bOnline)
    {
        unit.m_bReadQueued = false;
        return false;
    }
    if (!unit.m_pRead)
    {
        if (!unit.m_bCatchUp && !unit.m_bAlarmProbe)
        {
            unit.m_bReadQueued = false;
            return false;
        }
        // A probe of the alarm history alone, unless the batches moved too.
        // What moves meanwhile asks for another catch-up after this one.
        unit.m_pRead = std::make_unique<OHistoryRead>();
        unit.m_pRead->m_bBatches = unit.m_bCatchUp;
        unit.m_pRead->m_bAlarmStage = !unit.m_bCatchUp;
        unit.m_bCatchUp = false;
        unit.m_bAlarmProbe = false;
    }
    if (!EnsureLine())
    {
        unit.m_bReadQueued = false; // the unit's next values queue it again
        return false;
    }
    OHistoryRead& read = *unit.m_pRead;
    const OQueued result = read.m_bAlarmStage ? ReadAlarm(unit, read) : ReadBatch(unit, read);
    const int64_t now = Clock().NowMs();
    switch (result)
    {
    case OQueued::More:
        return true;
    case OQueued::UnitFailed:
        // Tried again at its place once the unit's next values came (a
        // unit that does not answer them goes offline, and its catch-up
        // with it). The failure's words go with those of the values.
        UnitFailure();
        unit.m_bReadQueued = false;
        return false;
    case OQueued::Done:
        if (!read.m_bAlarmStage)
        {
            read.m_bAlarmStage = true;
            read.m_bStarted = false;
            read.m_nCode = 1;
            read.m_bAgain = false;
            read.m_bReachedLast = false;
            return true;
        }
        unit.m_pRead.reset();
        unit.m_bReadQueued = false;
        unit.m_nNextAlarmProbeMs = now + AlarmProbeMs();
        m_strOutboxError.clear();
        m_nOutboxPauseMs = kOutboxRetryMinMs;
        return false;
    case OQueued::Failed:
    case OQueued::Full:
        // Read again once the outbox takes records.
        if (read.m_bAlarmStage)
            unit.m_bAlarmProbe = true;
        else
            unit.m_bCatchUp = true;
        unit.m_pRead.reset();
        unit.m_bReadQueued = false;
        if (result == OQueued::Failed)
            OutboxFailed(m_Sink.Outbox().Error(), now);
        else if (!unit.m_bToldFull)
            TellFull(unit);
        return false;
    }
    return false;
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

OGatewayLine::OQueued OGatewayLine::ReadBatch(OUnit& unit, OHistoryRead& read)
{
    OUnitSession& session = *unit.m_pSession;
    OModbusMaster& master = m_Line.Master();
    OPresentValues& pv = session.Images().m_PresentValues;
    if (!read.m_bStarted)
    {
        const std::optional<int64_t> last =
            m_Sink.Outbox().LastAdded(unit.m_strKey, OOutboxKind::Batch);
        read.m_bHaveLast = last.has_value();
        read.m_nLast = last.value_or(0);
        read.m_bStarted = true;
    }
    if (!RequestHistoryRecord(session, pv.m_nBatchRequest, OBatchHistory::kRequestAddress,
                              OBatchHistory::kReadCount, read.m_nCode))
        return OQueued::UnitFailed;
    const OBatchRecord r = pv.m_BatchHistory;
    if (r.m_tStart.m_nSeconds == 0 && r.m_tEnd.m_nSeconds == 0)
        return QueueBatches(unit, read); // an empty slot: a unit with fewer batches
    auto same = [&r](const OBatchRecord& other)
    {
        return other.m_nTicket == r.m_nTicket && other.m_tStart == r.m_tStart &&
               other.m_tEnd == r.m_tEnd;
    };
    // Its newest batch lies behind the last one queued: another unit at the
    // address, or its tickets started again.
    const bool behind = read.m_bHaveLast && read.m_nCode == 1 && r.m_nTicket != read.m_nLast &&
                        !TicketIsNewer(r.m_nTicket, read.m_nLast);
    // Brought again: batches ended meanwhile moved the records older by as
    // many codes (no two batches share a ticket, a start and an end); or a
    // reply that came late to an earlier request. The unit's ticket tells:
    // a record read again stands for a batch that ended since the newest
    // one read, or it is read again at its place.
    const bool seen = std::any_of(read.m_batches.begin(), read.m_batches.end(), same);
    if (seen)
    {
        if (!master.ReadRegisters(session, REG_TICKET_NUMBER, 1) || !session.IsOnline())
            return OQueued::UnitFailed;
        const int current = session.Images().m_CurrentBatch.m_Batch.m_nTicket;
        NoteTicket(unit, current, Clock().NowMs());
        const int64_t ended =
            ((current - 1 - read.m_batches.front().m_nTicket) % 65536 + 65536) % 65536;
        if ((ended >= 32768 || ended <= read.m_nShifts) && ++read.m_nStale < kStaleReads)
            return OQueued::More;
        ++read.m_nShifts;
        read.m_nStale = 0;
        read.m_bAgain = false;
        return ++read.m_nCode > OBatchHistory::kRecords ? QueueBatches(unit, read) : OQueued::More;
    }
    read.m_nStale = 0;
    // The next older ticket follows the one before it.
    const bool follows =
        !behind && (read.m_batches.empty() ||
                    (read.m_batches.back().m_nTicket + 65535) % 65536 == r.m_nTicket);
    // A record that does not follow may be a reply that came late to a
    // request of an earlier catch-up: read again at its place; the same
    // answer twice is the unit's own (a unit whose tickets were set).
    if (!follows && !(read.m_bAgain && same(read.m_OddBatch)))
    {
        read.m_bAgain = true;
        read.m_OddBatch = r;
        return OQueued::More;
    }
    read.m_bAgain = false;
    if (behind)
    {
        GatewayLog(Tag() + ": unit " + std::to_string(session.m_iPcUnitId) +
                   ": its newest batch (ticket " + std::to_string(r.m_nTicket) +
                   ") lies behind the last one queued (ticket " + std::to_string(read.m_nLast) +
                   "); its tickets started again, its whole history is queued");
        read.m_bHaveLast = false;
    }
    if (read.m_bHaveLast && !TicketIsNewer(r.m_nTicket, read.m_nLast))
    {
        read.m_bReachedLast = true;
        return QueueBatches(unit, read);
    }
    read.m_batches.push_back(r);
    if (++read.m_nCode > OBatchHistory::kRecords)
        return QueueBatches(unit, read);
    return OQueued::More;
}

OGatewayLine::OQueued OGatewayLine::QueueBatches(OUnit& unit, OHistoryRead& read)
{
    const OUnitSession& session = *unit.m_pSession;
    const std::vector<OBatchRecord>& newestFirst = read.m_batches;
    if (read.m_bHaveLast && !read.m_bReachedLast && !newestFirst.empty())
        GatewayLog(Tag() + ": unit " + std::to_string(session.m_iPcUnitId) +
                   ": the batches after ticket " + std::to_string(read.m_nLast) +
                   " before ticket " + std::to_string(newestFirst.back().m_nTicket) +
                   " are no longer in the unit's history");
    std::vector<ORecord> records;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        records.push_back(
            {it->m_nTicket, BatchPayload(session.m_iPcUnitId, session.Images().m_Config, *it)});
    return Enqueue(unit, OUnitTopic::Batch, OOutboxKind::Batch, records, "batch", "batches");
}

OGatewayLine::OQueued OGatewayLine::ReadAlarm(OUnit& unit, OHistoryRead& read)
{
    OUnitSession& session = *unit.m_pSession;
    OPresentValues& pv = session.Images().m_PresentValues;
    if (!read.m_bStarted)
    {
        read.m_nLastAlarm = m_Sink.Outbox().LastAdded(unit.m_strKey, OOutboxKind::Alarm);
        read.m_bStarted = true;
    }
    const std::optional<int64_t>& last = read.m_nLastAlarm;
    // An earlier gateway keyed records by their time (milliseconds times 16):
    // back to that time, once; from then on the contents tell.
    const bool byTime = last && *last < kAlarmKeyFlag;
    auto timeKey = [](const OAlarmRecord& r)
    { return (int64_t(r.m_tTime.m_nSeconds) * 1000 + r.m_tTime.m_nMilliseconds) * 16; };
    if (!RequestHistoryRecord(session, pv.m_nAlarmRequest, OAlarmHistory::kRequestAddress,
                              OAlarmHistory::kReadCount, read.m_nCode))
        return OQueued::UnitFailed;
    const OAlarmRecord r = pv.m_AlarmHistory;
    if (r.m_tTime.m_nSeconds == 0)
        return QueueAlarms(unit, read); // an empty slot
    if (last && (byTime ? timeKey(r) <= (*last / 16) * 16 : AlarmKey(r) == *last))
    {
        read.m_bReachedLast = true;
        return QueueAlarms(unit, read);
    }
    // Brought again: alarms filed meanwhile moved the records older; or a
    // reply that came late to an earlier request: read again at its place,
    // the same answer twice is the unit's own.
    auto same = [&r](const OAlarmRecord& other) { return std::memcmp(&other, &r, sizeof r) == 0; };
    const bool seen = std::any_of(read.m_alarms.begin(), read.m_alarms.end(), same);
    if (seen && !(read.m_bAgain && same(read.m_OddAlarm)))
    {
        read.m_bAgain = true;
        read.m_OddAlarm = r;
        return OQueued::More;
    }
    read.m_bAgain = false;
    if (!seen)
        read.m_alarms.push_back(r);
    if (++read.m_nCode > OAlarmHistory::kRecords)
        return QueueAlarms(unit, read);
    return OQueued::More;
}

OGatewayLine::OQueued OGatewayLine::QueueAlarms(OUnit& unit, OHistoryRead& read)
{
    const OUnitSession& session = *unit.m_pSession;
    const std::optional<int64_t>& last = read.m_nLastAlarm;
    const bool byTime = last && *last < kAlarmKeyFlag;
    const std::vector<OAlarmRecord>& newestFirst = read.m_alarms;
    if (last && !read.m_bReachedLast && !byTime && !newestFirst.empty())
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
                      LineHealthPayload(m_Config.m_strName, m_Line.Master().Stats().Counts(),
                                        m_Line.Master().Stats().Turnaround(),
                                        m_Sink.OutboxHealth()));
}
