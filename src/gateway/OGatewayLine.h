#pragma once
// One line of the gateway: its own settings, host, line (OLine, with a
// thread of its own) and a session per unit, so lines never wait for each
// other.
//
// Each unit's present values are a values job of the line, run every
// interval: its configuration once per (re)connection, then its values,
// published, its ticket and alarm bits noted. A unit that stops answering
// is marked offline (its retained status) and tried again after a pause
// that doubles from the interval up to kUnitRetryMs (or the interval when
// longer), so it costs its neighbours at most one failed attempt per that
// time. A device that cannot be opened is retried every kLineRetryMs with
// its reason logged when it changes.
//
// Batches and alarms: at start-up, when a unit comes back and whenever its
// ticket (5151) moves, the unit's batch and alarm histories are read (up to
// 50 records each, newest first, back to the last one queued) as background
// work of the line, one record a step, so every unit's values keep their
// interval meanwhile; once read, every newer record goes into the outbox,
// oldest first, before anything publishes it. A record that does not follow
// those read before it (a duplicate, a batch not older than the one before)
// is read again at its place, and a read that fails is tried again at its
// place after the unit's next values: a later ticket is never queued before
// an earlier one still to be read. An alarm is filed without a batch
// ending, so the alarm history alone is looked at again (its newest record,
// and back from there only what is new) as soon as the unit shows an alarm
// bit it did not show before, and every kAlarmProbeIntervals values
// intervals (at least kAlarmProbeMinMs) in case an alarm came and went
// between two polls. Alarm records are known by their contents, never by
// their time: a unit whose clock was set back files records that are older
// by their time and new all the same.
//
// An outbox that cannot take records (full to its limit, a full disk, not
// open) leaves them in the unit: the histories are read again once it can,
// after a growing pause; the log says once which tickets are at risk and
// when the unit's history will have lost them.
#include "comm/OCommSettings.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "gateway/OGatewayConfig.h"
#include "gateway/OGatewayLineHost.h"
#include "gateway/OGatewayTopics.h"
#include "gateway/OOutbox.h"

#include "acquisition/OAlarmRecord.h"
#include "acquisition/OBatchRecord.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class OGatewaySink;

class OGatewayLine
{
public:
    static constexpr int kUnitRetryMs = 10000;
    static constexpr int kLineRetryMs = 5000;
    static constexpr int kHealthMs = 60000;
    static constexpr int kAlarmProbeIntervals = 5;
    static constexpr int kAlarmProbeMinMs = 10000;
    // After the outbox failed to take a record: the first pause, doubling up to the last.
    static constexpr int kOutboxRetryMinMs = 5000, kOutboxRetryMaxMs = 300000;
    // Reads of a history record that bring one read before, with no batch
    // ended since, before it counts as the unit's own answer.
    static constexpr int kStaleReads = 5;

    OGatewayLine(const OGatewayLineConfig& config, const std::string& site, int intervalMs,
                 OGatewaySink& sink);
    ~OGatewayLine();
    OGatewayLine(const OGatewayLine&) = delete;
    OGatewayLine& operator=(const OGatewayLine&) = delete;

    void Start();
    // Asks the thread to end after the transaction under way.
    void RequestStop() { m_bStop = true; }
    // Waits for the thread, closes the line and sets every unit's status offline.
    void Stop();

    // A remote client's request (the gateway's Modbus/TCP server): `work`
    // runs on the line's thread with the line, as the line's interactive
    // work: before any unit's values or history step that is not under way
    // (within OLine::kIdleSliceMs while the line rests); after Stop at once,
    // with the line closed.
    void Post(std::function<void(OModbusMaster&)> work);

    // Whether a batch's ticket is newer than the one last queued. 16-bit
    // tickets wrap: newer is less than half the range ahead, modulo 65536.
    static bool TicketIsNewer(int64_t ticket, int64_t last);
    // An alarm record's key in the outbox: a fingerprint of its contents (at
    // least kAlarmKeyFlag, which keys of earlier gateways, made from the
    // record's time, never reach). The same record read again gives the
    // same key; two records differ in their pulse counts at least.
    static constexpr int64_t kAlarmKeyFlag = int64_t(1) << 62;
    static int64_t AlarmKey(const OAlarmRecord& record);

    // Requests sent on the line that it still waits for a reply to, as the
    // line last counted them (a long run watches it stay bounded).
    int PendingReplies() const { return m_nPendingReplies.load(); }
    // Bytes written to and read from the line; on the line's own thread
    // only (a clock that stands in for time asks while the line waits).
    uint64_t BytesWritten() const { return m_Line.Master().BytesWritten(); }
    uint64_t BytesRead() const { return m_Line.Master().BytesRead(); }

private:
    // A catch-up under way: what is read, where, and what was read so far
    // (newest first). Kept when a read fails, so the read is tried again at
    // its place; dropped when the unit goes offline (nothing of it was queued).
    struct OHistoryRead
    {
        bool m_bBatches = false;    // the batch history first (else the alarms alone)
        bool m_bAlarmStage = false; // reading the alarm history now
        bool m_bStarted = false;    // the stage's outbox position was taken
        int m_nCode = 1;            // the record to read next (1: the newest)
        // A record that did not follow those before it, read once: the same
        // answer again is the unit's own.
        bool m_bAgain = false;
        OBatchRecord m_OddBatch;
        // Batches read again that stood for batches ended meanwhile; reads
        // of the current code that brought a record read before while no
        // batch had ended (late replies; after kStaleReads it is the unit's).
        int m_nShifts = 0;
        int m_nStale = 0;
        OAlarmRecord m_OddAlarm;
        // The batches: the last ticket queued (when there is one).
        bool m_bHaveLast = false;
        int64_t m_nLast = 0;
        bool m_bReachedLast = false;
        std::vector<OBatchRecord> m_batches;
        // The alarms: the last key queued (when there is one).
        std::optional<int64_t> m_nLastAlarm;
        std::vector<OAlarmRecord> m_alarms;
    };
    struct OUnit
    {
        std::unique_ptr<OUnitSession> m_pSession;
        std::string m_strKey; // LINE/UNIT
        uint64_t m_nValuesJob = 0;
        bool m_bOnline = false;
        bool m_bStatusKnown = false; // a status was published
        bool m_bIdentity = false;    // its configuration was read once
        bool m_bConfigured = false;  // configuration read since the last connection
        bool m_bCatchUp = true;      // histories to read
        int m_nTicket = -1;          // the current batch's ticket last seen
        int m_nRetryPauseMs = 0;     // while offline: the pause before the next try
        // Alarms: the bits shown at the last poll, and when the alarm
        // history is looked at again.
        bool m_bAlarmsSeen = false;
        uint32_t m_dwAlarms = 0, m_dwLatched = 0;
        bool m_bAlarmProbe = false;
        int64_t m_nNextAlarmProbeMs = 0;
        // The pace of its batches (for the log of a full outbox).
        int64_t m_nTicketMovedMs = -1, m_nBatchPaceMs = 0;
        bool m_bToldFull = false;
        // The catch-up under way, and whether its steps are queued on the line.
        std::unique_ptr<OHistoryRead> m_pRead;
        bool m_bReadQueued = false;
    };
    // How a history's step fared.
    enum class OQueued
    {
        More,       // records still to read
        Done,       // all in the outbox
        UnitFailed, // the unit did not answer a request
        Full,       // the outbox took some and then reached its limit
        Failed,     // the outbox could not take them (said once)
    };

    static OCommSettings LineSettings(const OGatewayLineConfig& config);
    // A unit's values job: its configuration when due, its values, then its
    // histories (queued as background work).
    void ValuesCycle(OUnit& unit);
    // Opens the line when it is closed (a down line only when it is due to
    // be tried again); false (reason logged) when it cannot.
    bool EnsureLine();
    bool OpenLine();
    void LineDown(const std::string& reason);
    void Poll(OUnit& unit);
    // Why the unit's last call failed, for the log.
    std::string UnitFailure();
    void Online(OUnit& unit);
    void Offline(OUnit& unit, const std::string& reason);
    // The longest pause before an offline unit is tried again.
    int RetryCapMs() const;
    // Queues the unit's catch-up on the line when it has histories to read
    // and the outbox takes records.
    void StartCatchUp(OUnit& unit, int64_t now);
    // One step of the unit's catch-up; true while more remain.
    bool CatchUpStep(OUnit& unit);
    // The unit's alarm bits: one it did not show before sends the next
    // catch-up to the alarm history.
    void WatchAlarms(OUnit& unit, int64_t now);
    void NoteTicket(OUnit& unit, int ticket, int64_t now);
    int64_t AlarmProbeMs() const;
    // Whether the outbox takes records now; a full one is said once per unit.
    bool OutboxTakes(int64_t now);
    void TellFull(OUnit& unit);
    // One record of a history, newest first, back to the record last queued;
    // at the end what is new is queued, oldest first. A record filed during
    // the requests moves the others one code older: a request may bring the
    // record before it again (dropped) but never skips one.
    OQueued ReadBatch(OUnit& unit, OHistoryRead& read);
    OQueued ReadAlarm(OUnit& unit, OHistoryRead& read);
    OQueued QueueBatches(OUnit& unit, OHistoryRead& read);
    OQueued QueueAlarms(OUnit& unit, OHistoryRead& read);
    // A record to queue: its key among its unit's records of its kind (a
    // batch's ticket, an alarm's key) and its payload.
    struct ORecord
    {
        int64_t m_nKey;
        std::string m_strPayload;
    };
    // Adds the records, oldest first, to the outbox under the unit's topic.
    OQueued Enqueue(OUnit& unit, OUnitTopic which, OOutboxKind kind,
                    const std::vector<ORecord>& oldestFirst, const char* one, const char* many);
    void PublishStatus(OUnit& unit);
    void Health(int64_t now);
    void OutboxFailed(const std::string& error, int64_t now);
    std::string Tag() const { return "line " + m_Config.m_strName; }

    OGatewayLineConfig m_Config;
    std::string m_strSite;
    int m_nIntervalMs;
    OGatewaySink& m_Sink;
    OGatewayLineHost m_Host;
    OLine m_Line;
    std::vector<OUnit> m_units;
    std::atomic<bool> m_bStop{false};
    bool m_bLineUp = false;       // opened since the last failure was logged
    std::string m_strLineFailure; // the reason last logged
    int64_t m_nNextLineTryMs = 0; // a down line is tried again from then on
    int64_t m_nNextHealthMs = 0;
    std::string m_strOutboxError; // the outbox's failure last logged
    int64_t m_nOutboxRetryMs = 0, m_nOutboxPauseMs = kOutboxRetryMinMs;
    bool m_bOutboxFull = false;
    std::atomic<int> m_nPendingReplies{0};
    std::mutex m_PostMutex;
    bool m_bStopped = false; // Stop ran: posted work runs at once
};
