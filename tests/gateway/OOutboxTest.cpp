// The persistent outbox: what was added is there after a crash, in its order,
// once; what the broker acknowledged is gone; a damaged file is set aside,
// never silently lost.
#include "gateway/OOutbox.h"

#include "SmallFileSystem.h"
#include "TempFolder.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class OOutboxTest : public ::testing::Test
{
protected:
    std::string DbPath() const { return m_Dir.File(OOutbox::kFileName); }
    void Open(OOutbox& box) { ASSERT_TRUE(box.Open(DbPath())) << box.Error(); }
    static OOutbox::OAdded AddBatch(OOutbox& box, const std::string& unitKey, int64_t ticket)
    {
        return box.Add("vorn/s/" + unitKey + "/batch",
                       "{\"ticket\":" + std::to_string(ticket) + "}", 1, unitKey,
                       OOutboxKind::Batch, ticket);
    }
    static std::vector<int64_t> Tickets(OOutbox& box)
    {
        std::vector<int64_t> tickets;
        for (const OOutboxRecord& r : box.Pending())
            tickets.push_back(r.m_nTicket);
        return tickets;
    }

    OTempFolder m_Dir;
};

TEST_F(OOutboxTest, ARecordAddedAndNotAcknowledgedIsStillThereAfterAReopen)
{
    {
        OOutbox box;
        Open(box);
        EXPECT_EQ(AddBatch(box, "rack1/1", 7), OOutbox::OAdded::Added);
        EXPECT_EQ(AddBatch(box, "rack1/2", 3), OOutbox::OAdded::Added);
        EXPECT_EQ(box.Add("vorn/s/rack1/1/alarm", std::string("bin\0ary", 7), 1, "rack1/1",
                          OOutboxKind::Alarm, 7),
                  OOutbox::OAdded::Added); // an alarm of the same ticket is its own record
        EXPECT_EQ(AddBatch(box, "rack1/1", 8), OOutbox::OAdded::Added);
        // Gone without acknowledging anything, as in a crash.
    }
    OOutbox box;
    Open(box);
    const std::vector<OOutboxRecord> pending = box.Pending();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{7, 3, 7, 8})); // the order they came in
    EXPECT_EQ(pending[0].m_strTopic, "vorn/s/rack1/1/batch");
    EXPECT_EQ(pending[0].m_strPayload, "{\"ticket\":7}");
    EXPECT_EQ(pending[0].m_nQos, 1);
    EXPECT_EQ(pending[0].m_strUnitKey, "rack1/1");
    EXPECT_EQ(pending[2].m_eKind, OOutboxKind::Alarm);
    EXPECT_EQ(pending[2].m_strPayload, std::string("bin\0ary", 7));
    for (size_t i = 1; i < pending.size(); ++i)
        EXPECT_LT(pending[i - 1].m_nId, pending[i].m_nId);
    EXPECT_EQ(box.LastAdded("rack1/1", OOutboxKind::Batch), 8);
    EXPECT_EQ(box.LastAdded("rack1/1", OOutboxKind::Alarm), 7);
    EXPECT_EQ(box.LastAcknowledged("rack1/1", OOutboxKind::Batch), std::nullopt);
    EXPECT_EQ(box.LastAdded("rack9/1", OOutboxKind::Batch), std::nullopt);
}

TEST_F(OOutboxTest, AcknowledgedRecordsLeaveAndTheirTicketIsKept)
{
    OOutbox box;
    Open(box);
    for (int64_t t : {10, 11, 12})
        ASSERT_EQ(AddBatch(box, "rack1/1", t), OOutbox::OAdded::Added);
    const std::vector<OOutboxRecord> pending = box.Pending();
    EXPECT_TRUE(box.Acknowledge(pending[0].m_nId));
    EXPECT_TRUE(box.Acknowledge(pending[1].m_nId));
    EXPECT_FALSE(box.Acknowledge(pending[1].m_nId)); // twice: nothing left to remove
    EXPECT_FALSE(box.Acknowledge(987654));
    EXPECT_EQ(box.PendingCount(), 1);
    box.Close();

    Open(box);
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{12}));
    EXPECT_EQ(box.LastAcknowledged("rack1/1", OOutboxKind::Batch), 11);
    EXPECT_EQ(box.LastAdded("rack1/1", OOutboxKind::Batch), 12);
    // Ids are never reused, so an old acknowledgement cannot hit a new record.
    ASSERT_TRUE(box.Acknowledge(box.Pending()[0].m_nId));
    ASSERT_EQ(AddBatch(box, "rack1/1", 13), OOutbox::OAdded::Added);
    EXPECT_GT(box.Pending()[0].m_nId, pending[2].m_nId);
}

TEST_F(OOutboxTest, AddingARecordAgainChangesNothing)
{
    OOutbox box;
    Open(box);
    ASSERT_EQ(AddBatch(box, "rack1/1", 5), OOutbox::OAdded::Added);
    ASSERT_EQ(AddBatch(box, "rack1/1", 6), OOutbox::OAdded::Added);
    // The catch-up finds tickets again that are pending...
    EXPECT_EQ(AddBatch(box, "rack1/1", 5), OOutbox::OAdded::AlreadyThere);
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(box.LastAdded("rack1/1", OOutboxKind::Batch), 6); // not moved back
    // ... or the one last acknowledged.
    ASSERT_TRUE(box.Acknowledge(box.Pending()[0].m_nId));
    EXPECT_EQ(AddBatch(box, "rack1/1", 5), OOutbox::OAdded::AlreadyThere);
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{6}));
    // The same ticket of another unit is another record.
    EXPECT_EQ(AddBatch(box, "rack2/1", 5), OOutbox::OAdded::Added);
}

TEST_F(OOutboxTest, ARecordIsOnDiskWhenAddReturnsEvenIfTheProcessIsKilled)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child adds and says so, then waits to be killed mid-flight.
        ::close(ready[0]);
        OOutbox box;
        if (!box.Open(DbPath()))
            ::_exit(2);
        for (int64_t t = 1; t <= 3; ++t)
            if (AddBatch(box, "rack1/1", t) != OOutbox::OAdded::Added)
                ::_exit(3);
        const char done = 'x';
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(4);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    const ssize_t n = ::read(ready[0], &done, 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_EQ(n, 1) << "the child could not add: exit " << WEXITSTATUS(status);
    ASSERT_TRUE(WIFSIGNALED(status));

    OOutbox box;
    Open(box);
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(box.Warning(), "");
}

TEST_F(OOutboxTest, ADamagedFileIsMovedAsideAndANewOutboxBegun)
{
    const struct
    {
        const char* m_pszName;
        std::string m_strContents;
        bool m_bFromDatabase; // a real outbox cut short and scribbled over
    } cases[] = {
        {"not a database", std::string(4096, 'x'), false},
        {"a truncated database", "", true},
        {"an empty file", "", false}, // what SQLite would take as a new outbox
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        std::filesystem::remove_all(m_Dir.Path());
        std::filesystem::create_directory(m_Dir.Path());
        std::string contents = c.m_strContents;
        if (c.m_bFromDatabase)
        {
            OOutbox box;
            Open(box);
            for (int64_t t = 0; t < 200; ++t)
                AddBatch(box, "rack1/1", t);
            box.Close();
            std::ifstream in(DbPath(), std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(in), {});
            ASSERT_GT(contents.size(), 8192u);
            contents.resize(contents.size() / 2);
            // Damage the pages that are left, past the header.
            for (size_t i = 4096; i < contents.size(); i += 97)
                contents[i] = char(0xA5);
        }
        std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << contents;

        OOutbox box;
        ASSERT_TRUE(box.Open(DbPath())) << box.Error();
        EXPECT_NE(box.Warning().find(DbPath() + " was damaged ("), std::string::npos)
            << box.Warning();
        if (contents.empty())
        {
            EXPECT_NE(box.Warning().find("(it is empty (0 bytes))"), std::string::npos)
                << box.Warning();
        }
        EXPECT_TRUE(box.Pending().empty());
        EXPECT_EQ(AddBatch(box, "rack1/1", 1), OOutbox::OAdded::Added);

        // The bad file is kept, byte for byte, under the name the warning gives.
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Path()))
        {
            const std::string name = entry.path().filename().string();
            if (name.rfind(std::string(OOutbox::kFileName) + ".corrupt-", 0) != 0 ||
                name.find("-wal") != std::string::npos || name.find("-shm") != std::string::npos)
                continue;
            ++aside;
            EXPECT_NE(box.Warning().find(entry.path().string()), std::string::npos);
            std::ifstream in(entry.path(), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents);
        }
        EXPECT_EQ(aside, 1);
    }
}

TEST_F(OOutboxTest, AFileThatCannotBeUsedIsAnErrorNamingItAndIsLeftAlone)
{
    OOutbox box;
    // A missing folder.
    const std::string missing = m_Dir.File("no/such/folder/outbox.sqlite");
    EXPECT_FALSE(box.Open(missing));
    EXPECT_EQ(box.Error().rfind(missing + ": cannot open the outbox: ", 0), 0u) << box.Error();
    EXPECT_FALSE(box.IsOpen());
    EXPECT_EQ(AddBatch(box, "rack1/1", 1), OOutbox::OAdded::Failed);

    // Not a regular file.
    EXPECT_FALSE(box.Open(m_Dir.Path()));
    EXPECT_NE(box.Error().find(m_Dir.Path()), std::string::npos) << box.Error();

    if (::geteuid() != 0) // root reads and writes whatever the mode says
    {
        {
            OOutbox first;
            Open(first);
            AddBatch(first, "rack1/1", 1);
        }
        ::chmod(DbPath().c_str(), 0400);
        EXPECT_FALSE(box.Open(DbPath()));
        EXPECT_NE(box.Error().find(DbPath()), std::string::npos) << box.Error();
        ::chmod(DbPath().c_str(), 0600);
        Open(box);
        EXPECT_EQ(Tickets(box), (std::vector<int64_t>{1})); // nothing was moved or lost
    }
}

TEST_F(OOutboxTest, ItsFilesAreForTheirOwnerOnly)
{
    const mode_t before = ::umask(022);
    {
        OOutbox box;
        Open(box);
        ASSERT_EQ(AddBatch(box, "rack1/1", 1), OOutbox::OAdded::Added);
        for (const char* suffix : {"", "-wal", "-shm"})
        {
            struct stat st;
            ASSERT_EQ(::stat((DbPath() + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        }
    }
    // A file made by hand with the caller's mode is made private when opened.
    ::chmod(DbPath().c_str(), 0644);
    OOutbox box;
    Open(box);
    struct stat st;
    ASSERT_EQ(::stat(DbPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{1}));
    ::umask(before);
}

// The bytes of the outbox's files: the database and its write-ahead log.
int64_t FolderBytes(const std::string& path)
{
    int64_t total = 0;
    for (const char* suffix : {"", "-wal"})
    {
        struct stat st;
        if (::stat((path + suffix).c_str(), &st) == 0)
            total += int64_t(st.st_size);
    }
    return total;
}

int64_t WalBytes(const std::string& path)
{
    struct stat st;
    return ::stat((path + "-wal").c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

// A backlog acknowledged as the gateway does (a window of records at a
// time, one transaction each): the log is checkpointed as it goes and never
// grows past its limit, and a drained outbox is no larger than it was with
// the backlog in it (its space given back).
TEST(OOutboxBacklog, ADrainedBacklogLeavesTheFilesNoLargerThanTheyWere)
{
    OTempFolder dir("/dev/shm");
    const std::string path = dir.File(OOutbox::kFileName);
    OOutbox box;
    ASSERT_TRUE(box.Open(path)) << box.Error();
    const std::string payload(600, 'p'); // a batch record's size
    constexpr int kRecords = 6000;
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(box.Add("vorn/s/rack" + std::to_string(i % 4) + "/1/batch", payload, 1,
                          "rack" + std::to_string(i % 4) + "/1", OOutboxKind::Batch, i),
                  OOutbox::OAdded::Added);
    const int64_t withBacklog = FolderBytes(path);
    const OOutboxFigures full = box.Figures();
    EXPECT_EQ(full.m_nRecords, kRecords);
    EXPECT_GT(full.m_nBytes, int64_t(kRecords) * 600);
    EXPECT_GE(full.m_nOldestAgeSeconds, 0);
    int64_t largestWal = 0;
    for (;;)
    {
        const std::vector<OOutboxRecord> window = box.Pending(20);
        if (window.empty())
            break;
        std::vector<int64_t> ids;
        for (const OOutboxRecord& r : window)
            ids.push_back(r.m_nId);
        ASSERT_EQ(box.Acknowledge(ids), int(ids.size())) << box.Error();
        largestWal = std::max(largestWal, WalBytes(path));
    }
    const int64_t drained = FolderBytes(path);
    std::printf("backlog of %d records: %lld bytes; log at most %lld bytes while it drained; "
                "%lld bytes once drained\n",
                kRecords, static_cast<long long>(withBacklog), static_cast<long long>(largestWal),
                static_cast<long long>(drained));
    EXPECT_LE(largestWal, OOutbox::kJournalLimitBytes + (1 << 20));
    EXPECT_LE(drained, withBacklog);
    EXPECT_LT(drained, 256 * 1024); // the space went back, not only stopped growing
    EXPECT_EQ(box.Figures().m_nRecords, 0);
    EXPECT_EQ(box.Figures().m_nOldestAgeSeconds, -1);
    EXPECT_EQ(box.LastAcknowledged("rack3/1", OOutboxKind::Batch), kRecords - 1);
}

// At its limit the outbox takes no new record and deletes none: what is in
// it waits for the broker, and an acknowledgement makes room again.
TEST_F(OOutboxTest, AtItsLimitNoRecordIsTakenAndNoneIsLost)
{
    OOutbox box;
    Open(box);
    box.SetLimit(256 * 1024);
    const std::string payload(20000, 'p');
    int64_t ticket = 0;
    OOutbox::OAdded added = OOutbox::OAdded::Added;
    while (added == OOutbox::OAdded::Added && ticket < 100)
        added = box.Add("vorn/s/r/1/batch", payload, 1, "r/1", OOutboxKind::Batch, ++ticket);
    ASSERT_EQ(added, OOutbox::OAdded::Full) << box.Error();
    EXPECT_TRUE(box.IsFull());
    const int64_t held = box.PendingCount();
    EXPECT_EQ(held, ticket - 1);
    EXPECT_GE(box.Figures().m_nBytes, 256 * 1024);
    // Nothing written: the refused ticket is not the last added.
    EXPECT_EQ(box.LastAdded("r/1", OOutboxKind::Batch), ticket - 1);
    EXPECT_EQ(box.Add("vorn/s/r/1/batch", payload, 1, "r/1", OOutboxKind::Batch, ticket + 1),
              OOutbox::OAdded::Full);
    // A record already there is still recognised.
    EXPECT_EQ(box.Add("vorn/s/r/1/batch", payload, 1, "r/1", OOutboxKind::Batch, 1),
              OOutbox::OAdded::AlreadyThere);
    EXPECT_EQ(box.PendingCount(), held);
    const std::vector<OOutboxRecord> pending = box.Pending();
    ASSERT_EQ(box.Acknowledge({pending[0].m_nId, pending[1].m_nId}), 2);
    EXPECT_FALSE(box.IsFull());
    EXPECT_EQ(box.Add("vorn/s/r/1/batch", payload, 1, "r/1", OOutboxKind::Batch, ticket),
              OOutbox::OAdded::Added);
}

// A full disk: a record that cannot be written is refused with the free
// space there and what the outbox needs, nothing in it is lost, and an
// acknowledgement that cannot be written leaves its records in place.
TEST(OOutboxFullDisk, AFullDiskRefusesAndLosesNothing)
{
    OSmallFileSystem disk(2 << 20);
    if (!disk.Ok())
        GTEST_SKIP() << "no small file system to fill: " << disk.Why();
    const std::string path = disk.File(OOutbox::kFileName);
    OOutbox box;
    ASSERT_TRUE(box.Open(path)) << box.Error();
    const std::string payload(3000, 'p');
    for (int64_t t = 1; t <= 20; ++t)
        ASSERT_EQ(box.Add("vorn/s/r/1/batch", payload, 1, "r/1", OOutboxKind::Batch, t),
                  OOutbox::OAdded::Added);
    disk.Fill();
    OOutbox::OAdded added = OOutbox::OAdded::Added;
    int64_t ticket = 20;
    while (added == OOutbox::OAdded::Added && ticket < 2000)
        added = box.Add("vorn/s/r/1/batch", payload, 1, "r/1", OOutboxKind::Batch, ++ticket);
    ASSERT_EQ(added, OOutbox::OAdded::Failed);
    const std::string error = box.Error();
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("database or disk is full"), std::string::npos) << error;
    EXPECT_NE(error.find("kB free on the file system of " + disk.Path()), std::string::npos)
        << error;
    EXPECT_NE(error.find("the outbox needs at least"), std::string::npos) << error;
    // What tells this failure from another leaves the free space out.
    EXPECT_EQ(OOutbox::Cause(error), error.substr(0, error.find("; ")));
    EXPECT_EQ(OOutbox::Cause(error).find("kB"), std::string::npos);
    EXPECT_EQ(OOutbox::Cause("PATH: not open"), "PATH: not open");
    const int64_t held = box.PendingCount();
    std::vector<int64_t> ids;
    for (const OOutboxRecord& r : box.Pending(20))
        ids.push_back(r.m_nId);
    if (box.Acknowledge(ids) < 0) // a delete needs log pages too
        EXPECT_EQ(box.PendingCount(), held);
    else
        ids.clear();
    disk.Free();
    EXPECT_EQ(box.Acknowledge(ids), int(ids.size())) << box.Error();
    EXPECT_EQ(box.Add("vorn/s/r/1/batch", payload, 1, "r/1", OOutboxKind::Batch, ticket),
              OOutbox::OAdded::Added);
    box.Close();
    OOutbox again;
    ASSERT_TRUE(again.Open(path)) << again.Error();
    EXPECT_EQ(again.PendingCount(), held - int64_t(ids.size()) + 1);
    EXPECT_EQ(again.Warning(), "");
}

// An outbox written by the gateway before records carried the time they
// were added: opened, brought to this format, nothing lost.
TEST_F(OOutboxTest, AnOutboxOfTheFormerFormatIsTakenAsItIs)
{
    const std::string script =
        "sqlite3 '" + DbPath() +
        "' \"PRAGMA journal_mode=WAL; CREATE TABLE outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "topic TEXT NOT NULL, payload BLOB NOT NULL, qos INTEGER NOT NULL, unit_key TEXT NOT "
        "NULL, kind INTEGER NOT NULL, ticket INTEGER NOT NULL, UNIQUE(unit_key, kind, ticket)); "
        "CREATE TABLE marks(unit_key TEXT NOT NULL, kind INTEGER NOT NULL, last_added INTEGER, "
        "last_acknowledged INTEGER, PRIMARY KEY(unit_key, kind)); INSERT INTO outbox(topic, "
        "payload, qos, unit_key, kind, ticket) VALUES('vorn/s/r/1/batch', '{}', 1, 'r/1', 0, "
        "41), ('vorn/s/r/1/batch', '{}', 1, 'r/1', 0, 42); INSERT INTO marks VALUES('r/1', 0, "
        "42, 40); PRAGMA user_version=1;\" >/dev/null";
    if (std::system(script.c_str()) != 0)
        GTEST_SKIP() << "the sqlite3 program is needed to write the former format";
    OOutbox box;
    Open(box);
    EXPECT_EQ(box.Warning(), "");
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{41, 42}));
    EXPECT_EQ(box.LastAcknowledged("r/1", OOutboxKind::Batch), 40);
    const OOutboxFigures f = box.Figures();
    EXPECT_EQ(f.m_nRecords, 2);
    EXPECT_GE(f.m_nOldestAgeSeconds, 0);
    EXPECT_LT(f.m_nOldestAgeSeconds, 60); // counted from the upgrade
    ASSERT_EQ(AddBatch(box, "r/1", 43), OOutbox::OAdded::Added);
    ASSERT_EQ(box.Acknowledge(box.Pending()[0].m_nId), true);
    EXPECT_EQ(Tickets(box), (std::vector<int64_t>{42, 43}));
}

} // namespace
