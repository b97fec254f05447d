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
// publishes it.
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "gateway/OGatewayConfig.h"
#include "gateway/OGatewayLineHost.h"
#include "gateway/OGatewayTopics.h"
#include "gateway/OOutbox.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
    // runs on the line's thread with the line, before the next unit's poll
    // (within kIdleSliceMs while the line rests); after Stop at once, with
    // the line closed. Until the line scheduler takes this over.
    void Post(std::function<void(OModbusMaster&)> work);

    // Whether a batch's ticket is newer than the one last queued. 16-bit
    // tickets wrap: newer is less than half the range ahead, modulo 65536.
    static bool TicketIsNewer(int64_t ticket, int64_t last);
    // An alarm record's key in the outbox: its time in milliseconds, times
    // 16, plus how many records before it in the history have the same time,
    // so that records of one batch (one ticket) stay apart and in order.
    static std::vector<int64_t> AlarmKeys(const std::vector<OAlarmRecord>& oldestFirst);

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
    };

    void Run();
    // Runs the work posted so far.
    void RunPosted();
    // Opens the line when it is closed; false (reason logged) when it cannot.
    bool OpenLine();
    void LineDown(const std::string& reason);
    void Poll(OUnit& unit);
    // Why the unit's last call failed, for the log.
    std::string UnitFailure();
    void Online(OUnit& unit);
    void Offline(OUnit& unit, const std::string& reason);
    bool CatchUp(OUnit& unit);
    // The histories of the next online unit that has some to read, in turn.
    void CatchUpNext();
    // Read a history newest first, back to the record last queued, and queue
    // what is new, oldest first; false on a failure. A record filed during
    // the requests moves the others one code older: a request may bring the
    // record before it again (dropped) but never skips one.
    bool QueueBatches(OUnit& unit);
    bool QueueAlarms(OUnit& unit);
    // A record to queue: its key among its unit's records of its kind (a
    // batch's ticket, an alarm's key) and its payload.
    struct OQueued
    {
        int64_t m_nKey;
        std::string m_strPayload;
    };
    // Adds the records, oldest first, to the outbox under the unit's topic;
    // false (said once) when the outbox failed.
    bool Enqueue(OUnit& unit, OUnitTopic which, OOutboxKind kind,
                 const std::vector<OQueued>& oldestFirst, const char* one, const char* many);
    void PublishStatus(OUnit& unit);
    void Health(int64_t now);
    void OutboxFailed(const std::string& error);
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
    size_t m_nNextCatchUp = 0;    // the unit CatchUpNext looks at first
    std::mutex m_PostMutex;       // the two below
    std::deque<std::function<void(OModbusMaster&)>> m_posted;
    bool m_bStopped = false; // posted work runs at once
};
