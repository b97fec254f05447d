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
// kind: a batch's ticket number; for an alarm the caller's key. Adding a
// record that is already pending, or that was the last acknowledged, does
// nothing: the catch-up may find again what the outbox already has.
//
// Size. No statement stays open across a commit, so the write-ahead log is
// checkpointed as it fills; it is kept to kJournalLimitBytes after a
// checkpoint, and when the outbox drains the log is emptied and the space
// of the records that left is given back to the file system. With a limit
// set, Add takes no new record once the records in the outbox take that
// many bytes (Full): nothing is ever deleted to make room, an
// unacknowledged record least of all.
//
// A file that is not an SQLite database, fails its integrity check or is
// empty (zero bytes: a file that never held a record) is moved aside
// (PATH.corrupt-YYYYMMDDTHHMMSS, with its -wal and -shm files) and a new
// outbox is begun: the gateway keeps publishing, the catch-up from the units'
// histories refills what it can, and the bad file is kept for a person to
// look at; Warning() says so, naming both paths. A file that cannot be read
// or written (permissions, a missing folder, a full disk) is an error naming
// the path: nothing is moved or lost. The files are made readable by their
// owner only (0600).
//
// Thread safety: every operation locks the outbox; line threads may add
// while the publisher acknowledges.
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

// What the outbox holds, for the health messages and the log.
struct OOutboxFigures
{
    int64_t m_nRecords = 0;
    int64_t m_nBytes = 0;             // the file's pages that hold records and marks
    int64_t m_nOldestAgeSeconds = -1; // since the oldest record was added; -1 when empty
    bool operator==(const OOutboxFigures&) const = default;
};

class OOutbox
{
public:
    static constexpr const char* kFileName = "outbox.sqlite";
    // The write-ahead log is cut back to this after a checkpoint.
    static constexpr int64_t kJournalLimitBytes = 4 << 20;
    // Free pages past this after the outbox drained are given back.
    static constexpr int64_t kGiveBackBytes = 1 << 20;

    OOutbox() = default;
    ~OOutbox();
    OOutbox(const OOutbox&) = delete;
    OOutbox& operator=(const OOutbox&) = delete;

    // Opens (or creates) the outbox file at path; false with Error().
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;

    // The most bytes the records may take (0: no limit).
    void SetLimit(int64_t bytes);
    int64_t Limit() const;

    enum class OAdded
    {
        Added,
        AlreadyThere, // pending, or the last acknowledged: nothing written
        Full,         // the limit is reached: nothing written
        Failed,       // Error() says why; nothing written
    };
    // Durable when it returns Added.
    OAdded Add(const std::string& topic, const std::string& payload, int qos,
               const std::string& unitKey, OOutboxKind kind, int64_t ticket);
    // Whether the records take the limit's bytes (Add would say Full).
    bool IsFull();
    // The pending records with an id above `afterId`, oldest first; at most
    // `limit` of them.
    std::vector<OOutboxRecord> Pending(int limit = 1000, int64_t afterId = 0);
    // One pending record; none when it left (or on a failure).
    std::optional<OOutboxRecord> Record(int64_t id);
    int64_t PendingCount();
    OOutboxFigures Figures();
    // Removes the records the broker acknowledged, in one transaction, and
    // notes each one's ticket as its unit's last acknowledged. Returns how
    // many were there to remove (ids already gone are no failure), or -1 on
    // a failure (Error()), with nothing removed.
    int Acknowledge(const std::vector<int64_t>& ids);
    // One record: false when it was not there or on a failure.
    bool Acknowledge(int64_t id) { return Acknowledge(std::vector<int64_t>{id}) == 1; }

    // The ticket last added and last acknowledged for a unit and kind; none
    // before the first.
    std::optional<int64_t> LastAdded(const std::string& unitKey, OOutboxKind kind);
    std::optional<int64_t> LastAcknowledged(const std::string& unitKey, OOutboxKind kind);

    const std::string& Path() const { return m_strPath; }
    // The last failure, naming the file; for a full disk also the free space
    // there and about how much a write needs.
    std::string Error() const;
    // A failure without the free space it names, which changes from one
    // try to the next: what tells one failure from another in a log.
    static std::string Cause(const std::string& error);
    // What Open did about a damaged or empty file; "" when nothing.
    std::string Warning() const;

private:
    bool OpenNew();
    bool OpenChecked(bool& damaged);
    bool MoveAside(const std::string& why);
    bool Exec(const char* sql);
    bool Fail(const std::string& what, int64_t bytesNeeded = 0);
    std::optional<int64_t> Mark(const char* column, const std::string& unitKey, OOutboxKind kind);
    int64_t PragmaLocked(const char* name);
    int64_t UsedBytesLocked();
    void GiveBackSpaceLocked();
    void CloseLocked();

    mutable std::mutex m_mutex;
    sqlite3* m_pDb = nullptr;
    std::string m_strPath;
    std::string m_strError;
    std::string m_strWarning;
    int64_t m_nLimit = 0;
    int64_t m_nRecords = 0; // kept as records come and go; counted at Open
};
