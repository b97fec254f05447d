/*
 * Keeps the gateway's outbox in one SQLite file. Open checks the path, moves a damaged or empty
 * file aside and begins a new one, then sets up WAL, the two tables and the format, and counts the
 * records. Add and Acknowledge each run one BEGIN IMMEDIATE transaction over both the outbox table
 * and the marks table, so a record and its unit's mark change together or not at all. Each public
 * method that reads or changes the database takes m_mutex first; the helpers named Locked, and
 * Fail, Exec, OpenChecked, OpenNew and MoveAside, expect it held. Failures land in m_strError
 * through Fail, which adds free-space figures when the disk is full.
 */
#include "gateway/OOutbox.h"

#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

// Open refuses a file whose user_version is above this, and writes this value into any file it
// accepts, after adding the added column to a format 1 file.
constexpr int kFormat = 2; // PRAGMA user_version of the files this code writes

// Format 2 added the time a record was added ("added", seconds since 1970).
const char* const kSchema = "CREATE TABLE IF NOT EXISTS outbox("
                            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " topic TEXT NOT NULL,"
                            " payload BLOB NOT NULL,"
                            " qos INTEGER NOT NULL,"
                            " unit_key TEXT NOT NULL,"
                            " kind INTEGER NOT NULL,"
                            " ticket INTEGER NOT NULL,"
                            " added INTEGER NOT NULL DEFAULT 0,"
                            " UNIQUE(unit_key, kind, ticket));"
                            "CREATE TABLE IF NOT EXISTS marks("
                            " unit_key TEXT NOT NULL,"
                            " kind INTEGER NOT NULL,"
                            " last_added INTEGER,"
                            " last_acknowledged INTEGER,"
                            " PRIMARY KEY(unit_key, kind));";

// A prepared statement that finalizes itself.
class OStatement
{
public:
    // A failed prepare leaves m_p null and m_nRc holding the error; callers test Ok() before
    // stepping, and sqlite3_finalize on a null pointer does nothing, so the destructor needs no
    // test.
    OStatement(sqlite3* db, const char* sql)
    {
        m_nRc = sqlite3_prepare_v2(db, sql, -1, &m_p, nullptr);
    }
    ~OStatement() { sqlite3_finalize(m_p); }
    OStatement(const OStatement&) = delete;
    OStatement& operator=(const OStatement&) = delete;

    bool Ok() const { return m_nRc == SQLITE_OK; }
    OStatement& Bind(int i, int64_t v)
    {
        sqlite3_bind_int64(m_p, i, v);
        return *this;
    }
    OStatement& Bind(int i, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be a temporary that is
        // gone before Step runs.
        sqlite3_bind_text(m_p, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    OStatement& BindBlob(int i, const std::string& bytes)
    {
        // Payloads are bound as blobs so their bytes are stored as they are; Text reads text and
        // blob columns back the same way.
        sqlite3_bind_blob(m_p, i, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return sqlite3_step(m_p); }
    // Ready to run again; a statement left at a row would keep the log's
    // pages from being checkpointed.
    void Reset()
    {
        sqlite3_reset(m_p);
        // Reset alone keeps the bound values; clearing them means a Bind forgotten on reuse binds
        // NULL instead of the last row's value.
        sqlite3_clear_bindings(m_p);
    }
    int64_t Int(int col) const { return sqlite3_column_int64(m_p, col); }
    bool IsNull(int col) const { return sqlite3_column_type(m_p, col) == SQLITE_NULL; }
    std::string Text(int col) const
    {
        // Read as a blob so the bytes come back with no text conversion; a NULL or zero-length
        // column gives a null pointer and so an empty string.
        const void* p = sqlite3_column_blob(m_p, col);
        return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(m_p, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* m_p = nullptr;
    int m_nRc = SQLITE_ERROR;
};

// Only these two primary codes make Open move the file aside; permissions, a full disk or a busy
// lock leave the file where it is.
bool IsDamage(int rc)
{
    rc &= 0xFF; // the primary code of an extended one
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    // Local time to the second: four-digit year, month and day, a T, then hours, minutes and
    // seconds, all digits, so the moved files sort by when they were moved.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
    return text;
}

OOutboxRecord ReadRecord(const OStatement& q)
{
    OOutboxRecord r;
    r.m_nId = q.Int(0);
    r.m_strTopic = q.Text(1);
    r.m_strPayload = q.Text(2);
    r.m_nQos = int(q.Int(3));
    r.m_strUnitKey = q.Text(4);
    // Any stored kind other than Alarm's value reads back as Batch.
    r.m_eKind = q.Int(5) == int64_t(OOutboxKind::Alarm) ? OOutboxKind::Alarm : OOutboxKind::Batch;
    r.m_nTicket = q.Int(6);
    return r;
}

// ReadRecord reads these columns by position, so a change here needs the same change there; the
// trailing space lets a WHERE clause be appended directly.
const char* const kRecordColumns =
    "SELECT id, topic, payload, qos, unit_key, kind, ticket FROM outbox ";

// The folder a file is in ("." for a bare name).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // For example a/b/outbox.sqlite gives a/b, /outbox.sqlite gives /, and outbox.sqlite gives the
    // current folder.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string KiB(int64_t bytes)
{
    // Rounds up, so any nonzero size shows at least 1 kB: 1 and 1024 bytes both show as 1 kB, 1025
    // bytes as 2 kB.
    return std::to_string((bytes + 1023) / 1024) + " kB";
}

} // namespace

OOutbox::~OOutbox()
{
    Close();
}

bool OOutbox::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pDb != nullptr;
}

void OOutbox::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

void OOutbox::CloseLocked()
{
    // close_v2 defers the real close while statements are still open; the pointer is cleared
    // either way, so every method sees the outbox as closed at once.
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

std::string OOutbox::Error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}

std::string OOutbox::Warning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strWarning;
}

void OOutbox::SetLimit(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero or a negative value both mean no limit.
    m_nLimit = bytes > 0 ? bytes : 0;
}

int64_t OOutbox::Limit() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLimit;
}

// Returns false so callers can return its result; the message names the path, the step that failed
// and SQLite's message, with the system error text when SQLite saw one.
bool OOutbox::Fail(const std::string& what, int64_t bytesNeeded)
{
    // With no handle there is no SQLite message to give, and the text falls back to out of memory.
    std::string reason = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
    const int system = m_pDb ? sqlite3_system_errno(m_pDb) : 0;
    if (system != 0)
        reason += " (" + SystemErrorText(system) + ")";
    m_strError = PathForMessage(m_strPath) + ": " + what + ": " + reason;
    // Either SQLite's own code or the system errno may tell of a full disk or an exhausted quota;
    // only then is the free space looked up.
    const bool full = (m_pDb && (sqlite3_errcode(m_pDb) & 0xFF) == SQLITE_FULL) ||
                      system == ENOSPC || system == EDQUOT;
    struct statvfs fs;
    if (full && ::statvfs(FolderOf(m_strPath).c_str(), &fs) == 0)
    {
        // Pages of the log and of the file itself, beyond the bytes written.
        const int64_t page = std::max<int64_t>(PragmaLocked("page_size"), 4096);
        // For example a 100-byte record on 4096-byte pages needs 100 + 16384 = 16484 bytes,
        // reported as 17 kB.
        const int64_t needed = bytesNeeded + 4 * page;
        // statvfs counts f_bavail in blocks of f_frsize bytes, the space open to a user without
        // special rights.
        m_strError += "; " + KiB(int64_t(fs.f_bavail) * int64_t(fs.f_frsize)) + " free on the " +
                      "file system of " + PathForMessage(FolderOf(m_strPath)) +
                      ", the outbox needs at least " + KiB(needed) + " more";
    }
    return false;
}

std::string OOutbox::Cause(const std::string& error)
{
    const size_t free = error.find(" kB free on the file system of ");
    // Cuts at the "; " before the free-space text Fail appends, so two full-disk failures that
    // differ only in free space compare equal; a message without that text comes back whole.
    const size_t cut = free == std::string::npos ? free : error.rfind("; ", free);
    return error.substr(0, cut);
}

bool OOutbox::Exec(const char* sql)
{
    // The error is not passed back here; callers report it through Fail, which reads the handle's
    // last error.
    return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t OOutbox::PragmaLocked(const char* name)
{
    if (!m_pDb)
        return 0;
    OStatement q(m_pDb, StrPrintf("PRAGMA %s", name).c_str());
    return q.Ok() && q.Step() == SQLITE_ROW ? q.Int(0) : 0;
}

int64_t OOutbox::UsedBytesLocked()
{
    // Pages in use times the page size: free pages left by deleted records are not counted. For
    // example 300 pages with 40 free at 4096 bytes gives 260 × 4096 = 1064960 bytes.
    return (PragmaLocked("page_count") - PragmaLocked("freelist_count")) *
           PragmaLocked("page_size");
}

// A missing file is made new, an empty one is moved aside, and an existing one that opens and
// proves damaged is moved aside; any other failure keeps the file and returns false with Error().
bool OOutbox::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    m_strPath = path;
    m_strError.clear();
    m_strWarning.clear();
    // Reset so a failed open reports no count left from an earlier file.
    m_nRecords = 0;
    std::string reason;
    if (IsNonRegularFile(path, &reason))
    {
        m_strError = reason;
        return false;
    }
    struct stat st;
    // Any stat failure is taken as no file yet, whatever errno says; OpenNew then reports the real
    // cause if the open fails.
    if (::stat(path.c_str(), &st) != 0)
        return OpenNew();
    // An empty file never held a record, but SQLite would take it as a new
    // outbox without a word: a file cut short (a full disk, a copy that
    // failed) says so instead.
    if (st.st_size == 0)
        return MoveAside("it is empty (0 bytes)") && OpenNew();
    // Records are nobody else's business: the files for their owner only.
    for (const char* suffix : {"", "-wal", "-shm"})
        if (::stat((path + suffix).c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod((path + suffix).c_str(), st.st_mode & 0700);
    bool damaged = false;
    // damaged separates a file SQLite cannot use (not a database, corrupt, failing quick_check)
    // from one it cannot reach; only the first kind is moved aside.
    if (OpenChecked(damaged))
        return true;
    if (!damaged)
        return false;
    // The damage found becomes the reason named in the move-aside warning, or in its error.
    const std::string detail = m_strError;
    return MoveAside(detail) && OpenNew();
}

bool OOutbox::OpenNew()
{
    // Made here with the owner's mode only: SQLite gives its log files the
    // mode of the file.
    const int fd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // With O_EXCL, a file that appeared in the meantime is left alone; fd at or above zero means
    // this call made the file.
    if (fd >= 0)
        ::close(fd);
    bool damaged = false;
    if (OpenChecked(damaged))
        return true;
    // Nothing was written (a full disk): no empty file for the next start.
    struct stat st;
    // Only a file this call made and left empty is removed, so a file that holds anything, or came
    // from elsewhere, stays.
    if (fd >= 0 && ::stat(m_strPath.c_str(), &st) == 0 && st.st_size == 0)
        ::unlink(m_strPath.c_str());
    return false;
}

bool OOutbox::MoveAside(const std::string& why)
{
    // Kept for a person to look at, never deleted: it may hold records
    // not yet published.
    CloseLocked();
    // The -wal and -shm files move under the same stamped base name, so they still pair with the
    // main file.
    const std::string aside = m_strPath + ".corrupt-" + Stamp();
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::rename((m_strPath + suffix).c_str(), (aside + suffix).c_str()) != 0 &&
            errno != ENOENT)
        {
            // ENOENT is no failure here, because the -wal and -shm files need not exist.
            m_strError = PathForMessage(m_strPath) + ": damaged (" + why + "), and it cannot be " +
                         "moved aside to " + PathForMessage(aside + suffix) + ": " +
                         SystemErrorText();
            return false;
        }
    // Open still goes on to begin a new outbox after this warning.
    m_strWarning = PathForMessage(m_strPath) + " was damaged (" + why + "); it was moved to " +
                   PathForMessage(aside) +
                   " and a new outbox begun: records it held that were not yet published are " +
                   "published again from the units' histories where they still hold them";
    return true;
}

bool OOutbox::OpenChecked(bool& damaged)
{
    damaged = false;
    // A file SQLite can only read is caught just below: opened read-write, SQLite falls back to
    // read-only when it cannot write the file.
    const int rc = sqlite3_open_v2(m_strPath.c_str(), &m_pDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
    {
        Fail("cannot open the outbox");
        CloseLocked();
        return false;
    }
    // Extended codes carry more detail; IsDamage and Fail mask them down to the primary code.
    sqlite3_extended_result_codes(m_pDb, 1);
    // Other readers wait for a moment instead of failing at once.
    sqlite3_busy_timeout(m_pDb, 5000);
    // Each SQL failure after the open ends here: the error code is classed as damage or not before
    // Fail and CloseLocked run, while the handle still holds it.
    auto failed = [this, &damaged](const char* what)
    {
        damaged = IsDamage(sqlite3_errcode(m_pDb));
        Fail(what);
        CloseLocked();
        return false;
    };
    if (sqlite3_db_readonly(m_pDb, "main") == 1)
    {
        m_strError = PathForMessage(m_strPath) +
                     ": the outbox cannot be written: " + SystemErrorText(EACCES);
        CloseLocked();
        return false;
    }
    {
        // quick_check reads every page; a good file gives one row reading ok, and anything else is
        // the first problem it found.
        OStatement check(m_pDb, "PRAGMA quick_check");
        if (!check.Ok())
            return failed("cannot read the outbox");
        // A file that is not a database fails at this prepare or this first step with
        // SQLITE_NOTADB, which the lambda marks as damage.
        const int step = check.Step();
        if (step != SQLITE_ROW)
            return failed("cannot check the outbox");
        if (check.Text(0) != "ok")
        {
            m_strError =
                PathForMessage(m_strPath) + ": fails its integrity check: " + check.Text(0);
            damaged = true;
            CloseLocked();
            return false;
        }
    }
    int64_t format = 0;
    {
        OStatement version(m_pDb, "PRAGMA user_version");
        if (!version.Ok() || version.Step() != SQLITE_ROW)
            return failed("cannot read the outbox's format");
        format = version.Int(0);
    }
    // A newer file is refused without being moved aside, so nothing in it is lost to an older
    // gateway.
    if (format > kFormat)
    {
        m_strError = PathForMessage(m_strPath) +
                     StrPrintf(": written by a newer gateway (format %lld; this one knows %d)",
                               static_cast<long long>(format), kFormat);
        CloseLocked();
        return false;
    }
    // Durable at every commit: the log is written and synced before COMMIT
    // returns. The log is cut back after a checkpoint; a VACUUM's copy stays
    // in memory (a drained outbox is small).
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") ||
        !Exec(
            StrPrintf("PRAGMA journal_size_limit=%lld", static_cast<long long>(kJournalLimitBytes))
                .c_str()) ||
        !Exec("PRAGMA temp_store=MEMORY"))
        return failed("cannot set up the outbox");
    // IMMEDIATE takes the write lock at once, so the schema, any migration and the new
    // user_version commit together.
    if (!Exec("BEGIN IMMEDIATE") || !Exec(kSchema))
        return failed("cannot create the outbox's tables");
    // A file of format 1 lacks the time records were added: they count from now.
    if (OStatement added(m_pDb, "SELECT added FROM outbox LIMIT 0"); !added.Ok())
    {
        // The failed prepare means format 1: the column is added and every existing record is
        // stamped with now, so Figures counts their age from this open.
        const std::string migrate =
            StrPrintf("ALTER TABLE outbox ADD COLUMN added INTEGER NOT NULL DEFAULT 0;"
                      "UPDATE outbox SET added=%lld",
                      static_cast<long long>(std::time(nullptr)));
        if (!Exec(migrate.c_str()))
        {
            failed("cannot bring the outbox to this gateway's format");
            return false;
        }
    }
    // Written on every open, also when the file is already at kFormat.
    if (!Exec(StrPrintf("PRAGMA user_version=%d", kFormat).c_str()) || !Exec("COMMIT"))
        return failed("cannot create the outbox's tables");
    OStatement count(m_pDb, "SELECT count(*) FROM outbox");
    if (!count.Ok() || count.Step() != SQLITE_ROW)
        return failed("cannot count the outbox's records");
    // The only full count; Add and Acknowledge keep m_nRecords up to date from here on.
    m_nRecords = count.Int(0);
    return true;
}

OOutbox::OAdded OOutbox::Add(const std::string& topic, const std::string& payload, int qos,
                             const std::string& unitKey, OOutboxKind kind, int64_t ticket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pDb)
    {
        m_strError = PathForMessage(m_strPath) + ": the outbox is not open";
        return OAdded::Failed;
    }
    // Only the record's own bytes; Fail adds page overhead when it reports a full disk.
    const int64_t bytes = int64_t(topic.size() + payload.size() + unitKey.size());
    if (!Exec("BEGIN IMMEDIATE"))
    {
        Fail("cannot add a record", bytes);
        return OAdded::Failed;
    }
    auto rollback = [this, bytes](const char* what)
    {
        Fail(what, bytes);
        Exec("ROLLBACK");
        return OAdded::Failed;
    };
    {
        // One row from either side is enough: the ticket is pending, or it equals the unit's last
        // acknowledged ticket. A ticket acknowledged before that last one is not found here.
        OStatement seen(m_pDb, "SELECT 1 FROM outbox WHERE unit_key=?1 AND kind=?2 AND ticket=?3 "
                               "UNION ALL SELECT 1 FROM marks WHERE unit_key=?1 AND kind=?2 "
                               "AND last_acknowledged=?3");
        if (!seen.Ok())
            return rollback("cannot add a record");
        seen.Bind(1, unitKey).Bind(2, int64_t(kind)).Bind(3, ticket);
        const int rc = seen.Step();
        // Reset at once so this read leaves no statement open across the ROLLBACK or the later
        // COMMIT.
        seen.Reset();
        if (rc == SQLITE_ROW)
        {
            Exec("ROLLBACK");
            return OAdded::AlreadyThere;
        }
        if (rc != SQLITE_DONE)
            return rollback("cannot add a record");
    }
    // Checked after the duplicate test, so a duplicate reads AlreadyThere even when full. The test
    // is on bytes already used: with a limit of 1000000 and 999000 used, a 5000-byte record is
    // still taken.
    if (m_nLimit > 0 && UsedBytesLocked() >= m_nLimit)
    {
        Exec("ROLLBACK");
        return OAdded::Full;
    }
    {
        OStatement insert(m_pDb,
                          "INSERT INTO outbox(topic, payload, qos, unit_key, kind, ticket, added) "
                          "VALUES(?, ?, ?, ?, ?, ?, ?)");
        // The upsert sets only last_added, to this ticket even when it is lower than before; an
        // existing row keeps its last_acknowledged, and a new row gets NULL there.
        OStatement mark(m_pDb, "INSERT INTO marks(unit_key, kind, last_added) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(unit_key, kind) DO UPDATE SET last_added=?3");
        if (!insert.Ok() || !mark.Ok())
            return rollback("cannot add a record");
        insert.Bind(1, topic).BindBlob(2, payload).Bind(3, int64_t(qos)).Bind(4, unitKey);
        insert.Bind(5, int64_t(kind)).Bind(6, ticket).Bind(7, int64_t(std::time(nullptr)));
        mark.Bind(1, unitKey).Bind(2, int64_t(kind)).Bind(3, ticket);
        if (insert.Step() != SQLITE_DONE || mark.Step() != SQLITE_DONE)
            return rollback("cannot add a record");
    }
    // A failed COMMIT is rolled back, so Failed means nothing was written.
    if (!Exec("COMMIT"))
        return rollback("cannot commit a record");
    // Counted only after the commit, so m_nRecords never includes a record that was rolled back.
    ++m_nRecords;
    return OAdded::Added;
}

bool OOutbox::IsFull()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Same test as Add's: with no limit or no open file it is never full.
    return m_pDb && m_nLimit > 0 && UsedBytesLocked() >= m_nLimit;
}

std::vector<OOutboxRecord> OOutbox::Pending(int limit, int64_t afterId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<OOutboxRecord> records;
    if (!m_pDb)
        return records;
    // Paging by id: a caller passes the last id it got, so afterId 1000 with limit 1000 gives up
    // to 1000 records with ids above 1000.
    OStatement q(m_pDb, (std::string(kRecordColumns) + "WHERE id>? ORDER BY id LIMIT ?").c_str());
    if (!q.Ok())
    {
        Fail("cannot read the pending records");
        return records;
    }
    q.Bind(1, afterId).Bind(2, int64_t(limit));
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        records.push_back(ReadRecord(q));
    // The records read before a failed step are still returned; Error() tells of the failure.
    if (rc != SQLITE_DONE)
        Fail("cannot read the pending records");
    return records;
}

std::optional<OOutboxRecord> OOutbox::Record(int64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pDb)
        return std::nullopt;
    OStatement q(m_pDb, (std::string(kRecordColumns) + "WHERE id=?").c_str());
    if (!q.Ok())
        return std::nullopt;
    q.Bind(1, id);
    if (q.Step() != SQLITE_ROW)
        return std::nullopt;
    return ReadRecord(q);
}

int64_t OOutbox::PendingCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pDb ? m_nRecords : 0;
}

OOutboxFigures OOutbox::Figures()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    OOutboxFigures f;
    if (!m_pDb)
        return f;
    f.m_nRecords = m_nRecords;
    f.m_nBytes = UsedBytesLocked();
    // AUTOINCREMENT never hands out a lower id than one used before, so the lowest id is the
    // record added first.
    OStatement q(m_pDb, "SELECT added FROM outbox ORDER BY id LIMIT 1");
    if (q.Ok() && q.Step() == SQLITE_ROW)
        f.m_nOldestAgeSeconds = std::max<int64_t>(0, int64_t(std::time(nullptr)) - q.Int(0));
    return f;
}

int OOutbox::Acknowledge(const std::vector<int64_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pDb)
    {
        m_strError = PathForMessage(m_strPath) + ": the outbox is not open";
        return -1;
    }
    if (ids.empty())
        return 0;
    // Oldest first: a unit's mark ends at the newest of its records here.
    std::vector<int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // A rough figure for a full-disk message: one page per record.
    const int64_t bytes = int64_t(sorted.size()) * PragmaLocked("page_size");
    if (!Exec("BEGIN IMMEDIATE"))
    {
        Fail("cannot acknowledge records", bytes);
        return -1;
    }
    auto rollback = [this, bytes]
    {
        Fail("cannot acknowledge records", bytes);
        Exec("ROLLBACK");
        return -1;
    };
    int removed = 0;
    {
        // Every statement is reset before the commit: one left at a row
        // would hold the log's pages and keep every checkpoint from ending.
        OStatement find(m_pDb, "SELECT unit_key, kind, ticket FROM outbox WHERE id=?");
        OStatement remove(m_pDb, "DELETE FROM outbox WHERE id=?");
        OStatement mark(m_pDb, "INSERT INTO marks(unit_key, kind, last_acknowledged) "
                               "VALUES(?1, ?2, ?3) ON CONFLICT(unit_key, kind) "
                               "DO UPDATE SET last_acknowledged=?3");
        if (!find.Ok() || !remove.Ok() || !mark.Ok())
            return rollback();
        for (int64_t id : sorted)
        {
            find.Bind(1, id);
            const int rc = find.Step();
            // An id already gone is skipped and not counted, so acknowledging twice is no failure.
            if (rc == SQLITE_DONE)
            {
                find.Reset();
                continue; // acknowledged before
            }
            if (rc != SQLITE_ROW)
                return rollback();
            // The values are copied out before Reset, which ends the row they came from.
            const std::string unitKey = find.Text(0);
            const int64_t kind = find.Int(1);
            const int64_t ticket = find.Int(2);
            find.Reset();
            remove.Bind(1, id);
            // Ids run in ascending order, so when records with ids 7 and 9 of one unit are
            // acknowledged together, last_acknowledged ends at the ticket of record 9.
            mark.Bind(1, unitKey).Bind(2, kind).Bind(3, ticket);
            const bool ok = remove.Step() == SQLITE_DONE && mark.Step() == SQLITE_DONE;
            remove.Reset();
            mark.Reset();
            if (!ok)
                return rollback();
            ++removed;
        }
    }
    if (!Exec("COMMIT"))
        return rollback();
    m_nRecords -= removed;
    // Space is given back only when this call emptied the outbox; acknowledging ids that are
    // already gone from an empty outbox does not run it again.
    if (m_nRecords == 0 && removed > 0)
        GiveBackSpaceLocked();
    return removed;
}

void OOutbox::GiveBackSpaceLocked()
{
    // The outbox drained: the pages its records took go back to the file
    // system, and the log is emptied. Either may fail on a full disk; the
    // records are safe, and the next drain tries again.
    if (PragmaLocked("freelist_count") * PragmaLocked("page_size") > kGiveBackBytes)
        Exec("VACUUM");
    // TRUNCATE checkpoints the log into the file and cuts the log file to zero bytes.
    Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

std::optional<int64_t> OOutbox::Mark(const char* column, const std::string& unitKey,
                                     OOutboxKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pDb)
        return std::nullopt;
    // The column name is pasted into the SQL; only LastAdded and LastAcknowledged call this, each
    // with a column of marks.
    OStatement q(m_pDb,
                 StrPrintf("SELECT %s FROM marks WHERE unit_key=? AND kind=?", column).c_str());
    if (!q.Ok())
        return std::nullopt;
    q.Bind(1, unitKey).Bind(2, int64_t(kind));
    // No row and a NULL column both give none: a unit whose records were added but never
    // acknowledged has a row whose last_acknowledged is NULL.
    if (q.Step() != SQLITE_ROW || q.IsNull(0))
        return std::nullopt;
    return q.Int(0);
}

std::optional<int64_t> OOutbox::LastAdded(const std::string& unitKey, OOutboxKind kind)
{
    return Mark("last_added", unitKey, kind);
}

std::optional<int64_t> OOutbox::LastAcknowledged(const std::string& unitKey, OOutboxKind kind)
{
    return Mark("last_acknowledged", unitKey, kind);
}
