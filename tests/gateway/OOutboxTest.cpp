// The persistent outbox: what was added is there after a crash, in its order,
// once; what the broker acknowledged is gone; a damaged file is set aside,
// never silently lost.
#include "gateway/OOutbox.h"

#include "TempFolder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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
    } cases[] = {
        {"not a database", std::string(4096, 'x')},
        {"a truncated database", ""}, // filled below from a real one
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        std::filesystem::remove_all(m_Dir.Path());
        std::filesystem::create_directory(m_Dir.Path());
        std::string contents = c.m_strContents;
        if (contents.empty())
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
        EXPECT_NE(box.Warning().find(DbPath() + " was damaged"), std::string::npos)
            << box.Warning();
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

} // namespace
