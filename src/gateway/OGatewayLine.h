#pragma once
// One line of the gateway on a thread of its own: its own settings, host,
// line object and a session per unit, so lines never wait for each other.
//
// The units are polled in turn: a unit's configuration once per
// (re)connection, then its present values every round; its values are
// published at most once per interval. A unit that stops answering is
// marked offline (its retained status) and tried again only every
// kUnitRetryMs, so it costs its neighbours at most one failed attempt per
// that time. A device that cannot be opened is retried every kLineRetryMs
// with its reason logged when it changes.
//
// Batches and alarms: at start-up, when a unit comes back and whenever its
// ticket (5151) moves, the unit's batch and alarm histories are read (up to
// 50 records each, newest first, back to the last one queued) and every
// newer record goes into the outbox, oldest first, before anything
// publishes it. An alarm is filed without a batch ending, so the alarm
// history alone is looked at again (its newest record, and back from there
// only what is new) as soon as the unit shows an alarm bit it did not show
// before, and every kAlarmProbeIntervals values intervals (at least
// kAlarmProbeMinMs) in case an alarm came and went between two polls.
// Alarm records are known by their contents, never by their time: a unit
// whose clock was set back files records that are older by their time and
// new all the same.
//
// An outbox that cannot take records (full to its limit, a full disk, not
// open) leaves them in the unit: the histories are read again once it can,
// after a growing pause; the log says once which tickets are at risk and
// when the unit's history will have lost them.
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "gateway/OGatewayConfig.h"
#include "gateway/OGatewayLineHost.h"
#include "gateway/OGatewayTopics.h"
#include "gateway/OOutbox.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class OGatewaySink;
struct OAlarmRecord;
struct OBatchRecord;

class OGatewayLine
{
public:
    static constexpr int kUnitRetryMs = 10000;
    static constexpr int kLineRetryMs = 5000;
    static constexpr int kHealthMs = 60000;
    static constexpr int kIdleSliceMs = 100; // how soon a waiting line sees a stop
    static constexpr int kAlarmProbeIntervals = 5;
    static constexpr int kAlarmProbeMinMs = 10000;
    // After the outbox failed to take a record: the first pause, doubling up to the last.
    static constexpr int kOutboxRetryMinMs = 5000, kOutboxRetryMaxMs = 300000;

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
    uint64_t BytesWritten() const { return m_Line.BytesWritten(); }
    uint64_t BytesRead() const { return m_Line.BytesRead(); }

private:
    struct OUnit
    {
        std::unique_ptr<OUnitSession> m_pSession;
        std::string m_strKey; // LINE/UNIT
        bool m_bOnline = false;
        bool m_bStatusKnown = false; // a status was published
        bool m_bIdentity = false;    // its configuration was read once
        bool m_bConfigured = false;  // configuration read since the last connection
        bool m_bCatchUp = true;      // histories to read
        int m_nTicket = -1;          // the current batch's ticket last seen
        int64_t m_nNextTryMs = 0;
        int64_t m_nLastValuesMs = 0;
        bool m_bValuesSent = false;
        // Alarms: the bits shown at the last poll, and when the alarm
        // history is looked at again.
        bool m_bAlarmsSeen = false;
        uint32_t m_dwAlarms = 0, m_dwLatched = 0;
        bool m_bAlarmProbe = false;
        int64_t m_nNextAlarmProbeMs = 0;
        // The pace of its batches (for the log of a full outbox).
        int64_t m_nTicketMovedMs = -1, m_nBatchPaceMs = 0;
        bool m_bToldFull = false;
    };
    // How a history's new records fared.
    enum class OQueued
    {
        Done,       // all in the outbox
        UnitFailed, // the unit did not answer a request
        Full,       // the outbox took some and then reached its limit
        Failed,     // the outbox could not take them (said once)
    };

    void Run();
    // Opens the line when it is closed; false (reason logged) when it cannot.
    bool OpenLine();
    void LineDown(const std::string& reason);
    void Poll(OUnit& unit);
    // Why the unit's last call failed, for the log.
    std::string UnitFailure();
    void Online(OUnit& unit);
    void Offline(OUnit& unit, const std::string& reason);
    void CatchUp(OUnit& unit, int64_t now);
    // The histories of the next online unit that has some to read, in turn.
    void CatchUpNext(int64_t now);
    // The unit's alarm bits: one it did not show before sends the next
    // catch-up to the alarm history.
    void WatchAlarms(OUnit& unit, int64_t now);
    void NoteTicket(OUnit& unit, int ticket, int64_t now);
    int64_t AlarmProbeMs() const;
    // Whether the outbox takes records now; a full one is said once per unit.
    bool OutboxTakes(int64_t now);
    void TellFull(OUnit& unit);
    // Read a history newest first, back to the record last queued, and queue
    // what is new, oldest first. A record filed during the requests moves
    // the others one code older: a request may bring the record before it
    // again (dropped) but never skips one.
    OQueued QueueBatches(OUnit& unit);
    OQueued QueueAlarms(OUnit& unit);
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
    // Waits ms on the clock service in slices; false once asked to stop.
    bool Wait(int ms);
    std::string Tag() const { return "line " + m_Config.m_strName; }

    OGatewayLineConfig m_Config;
    std::string m_strSite;
    int m_nIntervalMs;
    OGatewaySink& m_Sink;
    OCommSettings m_Settings;
    OGatewayLineHost m_Host;
    OModbusMaster m_Line{OLineBinding{&m_Settings, &m_Host}};
    std::vector<OUnit> m_units;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    bool m_bLineUp = false;       // opened since the last failure was logged
    std::string m_strLineFailure; // the reason last logged
    int64_t m_nNextHealthMs = 0;
    std::string m_strOutboxError; // the outbox's failure last logged
    int64_t m_nOutboxRetryMs = 0, m_nOutboxPauseMs = kOutboxRetryMinMs;
    bool m_bOutboxFull = false;
    size_t m_nNextCatchUp = 0; // the unit CatchUpNext looks at first
    std::atomic<int> m_nPendingReplies{0};
};
