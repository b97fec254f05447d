#include "gateway/OOutbox.h"

#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

namespace
{

constexpr int kFormat = 1; // PRAGMA user_version of the files this code writes

const char* const kSchema = "CREATE TABLE IF NOT EXISTS outbox("
                            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " topic TEXT NOT NULL,"
                            " payload BLOB NOT NULL,"
                            " qos INTEGER NOT NULL,"
                            " unit_key TEXT NOT NULL,"
                            " kind INTEGER NOT NULL,"
                            " ticket INTEGER NOT NULL,"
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
        sqlite3_bind_text(m_p, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    OStatement& BindBlob(int i, const std::string& bytes)
    {
        sqlite3_bind_blob(m_p, i, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return sqlite3_step(m_p); }
    int64_t Int(int col) const { return sqlite3_column_int64(m_p, col); }
    bool IsNull(int col) const { return sqlite3_column_type(m_p, col) == SQLITE_NULL; }
    std::string Text(int col) const
    {
        const void* p = sqlite3_column_blob(m_p, col);
        return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(m_p, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* m_p = nullptr;
    int m_nRc = SQLITE_ERROR;
};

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
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
    return text;
}

} // namespace

OOutbox::~OOutbox()
{
    Close();
}

bool OOutbox::IsOpen() const
{
    return m_pDb != nullptr;
}

void OOutbox::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
}

void OOutbox::CloseLocked()
{
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

bool OOutbox::Fail(const std::string& what)
{
    std::string reason = m_pDb ? sqlite3_errmsg(m_pDb) : "out of memory";
    if (m_pDb)
        if (const int e = sqlite3_system_errno(m_pDb); e != 0)
            reason += " (" + SystemErrorText(e) + ")";
    m_strError = PathForMessage(m_strPath) + ": " + what + ": " + reason;
    return false;
}

bool OOutbox::Exec(const char* sql)
{
    return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool OOutbox::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseLocked();
    m_strPath = path;
    m_strError.clear();
    m_strWarning.clear();
    std::string reason;
    if (IsNonRegularFile(path, &reason))
    {
        m_strError = reason;
        return false;
    }
    bool damaged = false;
    if (OpenChecked(damaged))
        return true;
    if (!damaged)
        return false;

    // Kept for a person to look at, never deleted: it may hold records
    // not yet published.
    const std::string aside = path + ".corrupt-" + Stamp();
    const std::string detail = m_strError;
    CloseLocked();
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::rename((path + suffix).c_str(), (aside + suffix).c_str()) != 0 && errno != ENOENT)
        {
            m_strError = PathForMessage(path) + ": damaged (" + detail + "), and it cannot be " +
                         "moved aside to " + PathForMessage(aside + suffix) + ": " +
                         SystemErrorText();
            return false;
        }
    if (!OpenChecked(damaged))
        return false;
    m_strWarning = PathForMessage(path) + " was damaged (" + detail + "); it was moved to " +
                   PathForMessage(aside) +
                   " and a new outbox begun: records it held that were not yet published are " +
                   "published again from the units' histories where they still hold them";
    return true;
}

bool OOutbox::OpenChecked(bool& damaged)
{
    damaged = false;
    const int rc = sqlite3_open_v2(m_strPath.c_str(), &m_pDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
    {
        Fail("cannot open the outbox");
        CloseLocked();
        return false;
    }
    sqlite3_extended_result_codes(m_pDb, 1);
    // Other readers wait for a moment instead of failing at once.
    sqlite3_busy_timeout(m_pDb, 5000);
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
        OStatement check(m_pDb, "PRAGMA quick_check");
        if (!check.Ok())
            return failed("cannot read the outbox");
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
    if (format > kFormat)
    {
        m_strError = PathForMessage(m_strPath) +
                     StrPrintf(": written by a newer gateway (format %lld; this one knows %d)",
                               static_cast<long long>(format), kFormat);
        CloseLocked();
        return false;
    }
    // Durable at every commit: the log is written and synced before COMMIT returns.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL"))
        return failed("cannot set up the outbox");
    if (!Exec("BEGIN IMMEDIATE") || !Exec(kSchema) ||
        !Exec(StrPrintf("PRAGMA user_version=%d", kFormat).c_str()) || !Exec("COMMIT"))
    {
        failed("cannot create the outbox's tables");
        return false;
    }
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
    if (!Exec("BEGIN IMMEDIATE"))
    {
        Fail("cannot add a record");
        return OAdded::Failed;
    }
    auto rollback = [this](const char* what)
    {
        Fail(what);
        Exec("ROLLBACK");
        return OAdded::Failed;
    };
    {
        OStatement seen(m_pDb, "SELECT 1 FROM outbox WHERE unit_key=?1 AND kind=?2 AND ticket=?3 "
                               "UNION ALL SELECT 1 FROM marks WHERE unit_key=?1 AND kind=?2 "
                               "AND last_acknowledged=?3");
        if (!seen.Ok())
            return rollback("cannot add a record");
        seen.Bind(1, unitKey).Bind(2, int64_t(kind)).Bind(3, ticket);
        const int rc = seen.Step();
        if (rc == SQLITE_ROW)
        {
            Exec("ROLLBACK");
            return OAdded::AlreadyThere;
        }
        if (rc != SQLITE_DONE)
            return rollback("cannot add a record");
    }
    OStatement insert(m_pDb, "INSERT INTO outbox(topic, payload, qos, unit_key, kind, ticket) "
                             "VALUES(?, ?, ?, ?, ?, ?)");
    OStatement mark(m_pDb, "INSERT INTO marks(unit_key, kind, last_added) VALUES(?1, ?2, ?3) "
                           "ON CONFLICT(unit_key, kind) DO UPDATE SET last_added=?3");
    if (!insert.Ok() || !mark.Ok())
        return rollback("cannot add a record");
    insert.Bind(1, topic).BindBlob(2, payload).Bind(3, int64_t(qos)).Bind(4, unitKey);
    insert.Bind(5, int64_t(kind)).Bind(6, ticket);
    mark.Bind(1, unitKey).Bind(2, int64_t(kind)).Bind(3, ticket);
    if (insert.Step() != SQLITE_DONE || mark.Step() != SQLITE_DONE)
        return rollback("cannot add a record");
    if (!Exec("COMMIT"))
        return rollback("cannot commit a record");
    return OAdded::Added;
}

std::vector<OOutboxRecord> OOutbox::Pending(int limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<OOutboxRecord> records;
    if (!m_pDb)
        return records;
    OStatement q(m_pDb, "SELECT id, topic, payload, qos, unit_key, kind, ticket FROM outbox "
                        "ORDER BY id LIMIT ?");
    if (!q.Ok())
    {
        Fail("cannot read the pending records");
        return records;
    }
    q.Bind(1, int64_t(limit));
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
    {
        OOutboxRecord r;
        r.m_nId = q.Int(0);
        r.m_strTopic = q.Text(1);
        r.m_strPayload = q.Text(2);
        r.m_nQos = int(q.Int(3));
        r.m_strUnitKey = q.Text(4);
        r.m_eKind =
            q.Int(5) == int64_t(OOutboxKind::Alarm) ? OOutboxKind::Alarm : OOutboxKind::Batch;
        r.m_nTicket = q.Int(6);
        records.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE)
        Fail("cannot read the pending records");
    return records;
}

int64_t OOutbox::PendingCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pDb)
        return 0;
    OStatement q(m_pDb, "SELECT count(*) FROM outbox");
    return q.Ok() && q.Step() == SQLITE_ROW ? q.Int(0) : 0;
}

bool OOutbox::Acknowledge(int64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pDb)
        return false;
    if (!Exec("BEGIN IMMEDIATE"))
        return Fail("cannot acknowledge a record");
    auto rollback = [this]
    {
        Fail("cannot acknowledge a record");
        Exec("ROLLBACK");
        return false;
    };
    OStatement find(m_pDb, "SELECT unit_key, kind, ticket FROM outbox WHERE id=?");
    if (!find.Ok())
        return rollback();
    find.Bind(1, id);
    const int rc = find.Step();
    if (rc == SQLITE_DONE)
    {
        Exec("ROLLBACK");
        return false;
    }
    if (rc != SQLITE_ROW)
        return rollback();
    OStatement remove(m_pDb, "DELETE FROM outbox WHERE id=?");
    OStatement mark(m_pDb, "INSERT INTO marks(unit_key, kind, last_acknowledged) "
                           "VALUES(?1, ?2, ?3) ON CONFLICT(unit_key, kind) "
                           "DO UPDATE SET last_acknowledged=?3");
    if (!remove.Ok() || !mark.Ok())
        return rollback();
    remove.Bind(1, id);
    mark.Bind(1, find.Text(0)).Bind(2, find.Int(1)).Bind(3, find.Int(2));
    if (remove.Step() != SQLITE_DONE || mark.Step() != SQLITE_DONE || !Exec("COMMIT"))
        return rollback();
    return true;
}

std::optional<int64_t> OOutbox::Mark(const char* column, const std::string& unitKey,
                                     OOutboxKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pDb)
        return std::nullopt;
    OStatement q(m_pDb,
                 StrPrintf("SELECT %s FROM marks WHERE unit_key=? AND kind=?", column).c_str());
    if (!q.Ok())
        return std::nullopt;
    q.Bind(1, unitKey).Bind(2, int64_t(kind));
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
