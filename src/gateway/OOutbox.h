#pragma once
// The gateway's persistent outbox: every batch and alarm record is written
// here before it is published, and leaves only when the broker acknowledged
// it, so a broker that is down, a restart or a power cut loses nothing.
//
// One SQLite file under the state directory, in WAL mode with synchronous
// FULL: Add has committed (and the log is on the disk) when it returns.
// Records come back in the order they were added. For each unit ("LINE/UNIT")
// and kind the outbox keeps the ticket last added and the ticket last
// acknowledged, so a restarted gateway catches up from the units' histories
// where it stopped.
//
// A record's ticket is what identifies it among its unit's records of its
// kind: a batch's ticket number; for an alarm the caller's key (alarm records
// of one batch share its ticket). Adding a record that is already pending, or
// that was the last acknowledged, does nothing: the catch-up may find again
// what the outbox already has.
//
// A file that is not an SQLite database, or fails its integrity check, is
// moved aside (PATH.corrupt-YYYYMMDDTHHMMSS, with its -wal and -shm files)
// and a new outbox is begun: the gateway keeps publishing, the catch-up from
// the units' histories refills what it can, and the bad file is kept for a
// person to look at; Warning() says so, naming both paths. A file that cannot
// be read or written (permissions, a missing folder, a full disk) is an error
// naming the path: nothing is moved or lost.
//
// Thread safety: every operation locks the outbox; line threads may add
// while the MQTT client's thread acknowledges.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

enum class OOutboxKind
{
    Batch = 0,
    Alarm = 1,
};

struct OOutboxRecord
{
    int64_t m_nId = 0; // increases with every record added
    std::string m_strTopic;
    std::string m_strPayload;
    int m_nQos = 1;
    std::string m_strUnitKey;
    OOutboxKind m_eKind = OOutboxKind::Batch;
    int64_t m_nTicket = 0;

    bool operator==(const OOutboxRecord&) const = default;
};

class OOutbox
{
public:
    static constexpr const char* kFileName = "outbox.sqlite";

    OOutbox() = default;
    ~OOutbox();
    OOutbox(const OOutbox&) = delete;
    OOutbox& operator=(const OOutbox&) = delete;

    // Opens (or creates) the outbox file at path; false with Error().
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    enum class OAdded
    {
        Added,
        AlreadyThere, // pending, or the last acknowledged: nothing written
        Failed,       // Error() says why; nothing written
    };
    // Durable when it returns Added.
    OAdded Add(const std::string& topic, const std::string& payload, int qos,
               const std::string& unitKey, OOutboxKind kind, int64_t ticket);
    // The pending records, oldest first; at most `limit` of them.
    std::vector<OOutboxRecord> Pending(int limit = 1000);
    int64_t PendingCount();
    // Removes the record the broker acknowledged and notes its ticket as the
    // unit's last acknowledged. False when there is no such record (already
    // acknowledged) or on a failure (Error()).
    bool Acknowledge(int64_t id);

    // The ticket last added and last acknowledged for a unit and kind; none
    // before the first.
    std::optional<int64_t> LastAdded(const std::string& unitKey, OOutboxKind kind);
    std::optional<int64_t> LastAcknowledged(const std::string& unitKey, OOutboxKind kind);

    const std::string& Path() const { return m_strPath; }
    // The last failure, naming the file.
    const std::string& Error() const { return m_strError; }
    // What Open did about a damaged file; "" when nothing.
    const std::string& Warning() const { return m_strWarning; }

private:
    bool OpenChecked(bool& damaged);
    bool Exec(const char* sql);
    bool Fail(const std::string& what);
    std::optional<int64_t> Mark(const char* column, const std::string& unitKey, OOutboxKind kind);
    void CloseLocked();

    std::mutex m_mutex;
    sqlite3* m_pDb = nullptr;
    std::string m_strPath;
    std::string m_strError;
    std::string m_strWarning;
};
