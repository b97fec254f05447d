// The change history's file: records as JSON lines and back, where the file
// lives, appends that never mix or tear, reading with a filter, a state
// folder that cannot be used, and the table and CSV shown to people.
#include "app/OAuditLog.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Builds the fixed record most tests compare against: one write whose single change was read back
// equal to what was sent. Tests alter only the fields they are about and compare the rest by
// equality.
OAuditRecord SampleRecord()
{
    OAuditRecord r;
    r.m_strTime = "2026-12-13T13:14:02Z";
    r.m_strUser = "alice";
    r.m_strProgram = "vornctl";
    r.m_strDevice = "/dev/ttyUSB0";
    r.m_nUnit = 1;
    r.m_strMeterId = "FT-101";
    r.m_strAction = "write";
    r.m_changes.push_back(
        {5050, "Flow: K-Factor", "4.27500000e+001", "1.25000000e+001", "1.25000000e+001"});
    return r;
}

// An environment variable set for one scope, put back afterwards.
class OScopedEnv
{
public:
    // Only a value that existed is saved, so the destructor can tell an unset variable from a set
    // one. A null value unsets the variable, which lets one loop cover both absent and empty.
    OScopedEnv(const char* name, const char* value) : m_pszName(name)
    {
        // The text is copied into m_old now because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the variable as it was, so later tests see the environment unchanged.
    ~OScopedEnv()
    {
        if (m_old)
            ::setenv(m_pszName, m_old->c_str(), 1);
        else
            ::unsetenv(m_pszName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_pszName;
    // Empty when the variable did not exist before the constructor ran.
    std::optional<std::string> m_old;
};

// Each test gets its own fresh temporary folder, which is removed afterwards.
class OAuditFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing X characters in place, so the template must be a writable
        // array rather than a string literal.
        char dir[] = "/tmp/vorn-audit-XXXXXX";
        // A null result means no folder was made. A fatal failure in SetUp keeps the test body
        // from running on an empty path.
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override
    {
        ::chmod(m_dir.c_str(), 0700);
        std::filesystem::remove_all(m_dir);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // Reads the whole file as one string, for comparing exact bytes written.
    std::string Contents(const std::string& path) const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir;
};

// The expected text pins down the key order and the number formatting. It also shows that detail
// and complete are written even when the record never set them, as an empty string and true.
TEST(OAuditRecordTest, EncodesOneLineOfJson)
{
    EXPECT_EQ(AuditRecordJson(SampleRecord()),
              "{\"time\":\"2026-12-13T13:14:02Z\",\"user\":\"alice\",\"program\":\"vornctl\","
              "\"device\":\"/dev/ttyUSB0\",\"unit\":1,\"meter_id\":\"FT-101\",\"action\":\"write\","
              "\"detail\":\"\",\"complete\":true,\"changes\":[{\"address\":5050,\"description\":"
              "\"Flow: K-Factor\",\"before\":\"4.27500000e+001\",\"sent\":\"1.25000000e+001\","
              "\"after\":\"1.25000000e+001\"}]}");
}

// Whatever a record holds comes back as it was, on one line.
TEST(OAuditRecordTest, RoundTrips)
{
    // Three records: the sample; one holding escapes, non-ASCII and control text, and changes with
    // empty or absent values; and one with no changes and a three-digit unit.
    std::vector<OAuditRecord> records;
    records.push_back(SampleRecord());
    {
        OAuditRecord r = SampleRecord();
        r.m_strAction = "upload";
        // Quote, backslash, newline and tab must all be escaped, or the line would break or be
        // misread.
        r.m_strDetail = "site \"north\"\\2.mtr\n\ttab";
        r.m_bComplete = false;
        // A UTF-8 letter and a raw control byte; both must come back byte for byte after encoding.
        r.m_strMeterId = "Zähler\x01";
        // An empty before and an absent after must stay distinct after the round trip.
        r.m_changes.push_back({1102, "General: Company name", "", "ACME \"West\"", std::nullopt});
        r.m_changes.push_back(
            {1010, "Security: Security codes password", std::nullopt, std::nullopt, std::nullopt});
        records.push_back(r);
    }
    {
        OAuditRecord r = SampleRecord();
        r.m_strAction = "end-batch";
        r.m_nUnit = 247;
        r.m_changes.clear();
        records.push_back(r);
    }
    for (const OAuditRecord& r : records)
    {
        const std::string json = AuditRecordJson(r);
        // The log holds one record per line, so the encoding may never contain a newline.
        EXPECT_EQ(json.find('\n'), std::string::npos) << json;
        OAuditRecord back;
        ASSERT_TRUE(ParseAuditRecord(json, back)) << json;
        // The comparison relies on OAuditRecord's operator== covering every field, the changes
        // included.
        EXPECT_EQ(back, r) << json;
    }
}

// A line that is no record (torn, edited, another program's) is refused and
// leaves the record as it was; fields may come in any order, and unknown
// ones are passed over.
TEST(OAuditRecordTest, RefusesWhatIsNoRecord)
{
    // The cut and padded variants come from valid output, so only the damage makes them invalid.
    const std::string good = AuditRecordJson(SampleRecord());
    // In order, the lines are: empty; an array; last brace missing; cut in half; trailing text; a
    // time with a space and no Z; a day the month lacks; a fractional unit; a unit given as a
    // string; an empty action; a change whose before is a number; deeply nested arrays as changes;
    // a lone UTF-16 high surrogate.
    const std::string bad[] = {
        "",
        "[]",
        good.substr(0, good.size() - 1),
        good.substr(0, good.size() / 2),
        good + "x",
        "{\"time\":\"2026-12-13 13:14:02\",\"user\":\"a\",\"program\":\"p\",\"device\":\"d\","
        "\"unit\":1,\"action\":\"write\"}",
        "{\"time\":\"2026-02-30T13:14:02Z\",\"user\":\"a\",\"program\":\"p\",\"device\":\"d\","
        "\"unit\":1,\"action\":\"write\"}",
        "{\"time\":\"2026-12-13T13:14:02Z\",\"user\":\"a\",\"program\":\"p\",\"device\":\"d\","
        "\"unit\":1.5,\"action\":\"write\"}",
        "{\"time\":\"2026-12-13T13:14:02Z\",\"user\":\"a\",\"program\":\"p\",\"device\":\"d\","
        "\"unit\":\"1\",\"action\":\"write\"}",
        "{\"time\":\"2026-12-13T13:14:02Z\",\"user\":\"a\",\"program\":\"p\",\"device\":\"d\","
        "\"unit\":1,\"action\":\"\"}",
        "{\"time\":\"2026-12-13T13:14:02Z\",\"user\":\"a\",\"program\":\"p\",\"device\":\"d\","
        "\"unit\":1,\"action\":\"write\",\"changes\":[{\"address\":5050,\"before\":12}]}",
        "{\"time\":\"2026-12-13T13:14:02Z\",\"user\":\"a\",\"program\":\"p\",\"device\":\"d\","
        "\"unit\":1,\"action\":\"write\",\"changes\":[[[[[[[[[[[[]]]]]]]]]]]]}",
        "{\"time\":\"2026-12-13T13:14:02Z\",\"user\":\"a\\ud800\",\"program\":\"p\","
        "\"device\":\"d\",\"unit\":1,\"action\":\"write\"}",
    };
    for (const std::string& line : bad)
    {
        // Starting from the sample lets the next check show that a refused line leaves the output
        // untouched.
        OAuditRecord r = SampleRecord();
        EXPECT_FALSE(ParseAuditRecord(line, r)) << line;
        EXPECT_EQ(r, SampleRecord()) << line;
    }
    OAuditRecord r;
    ASSERT_TRUE(ParseAuditRecord(
        " {\"action\":\"clear-alarms\",\"unit\":3,\"device\":\"tcp://10.0.0.5:4001\","
        "\"program\":\"vorn-mmi\",\"user\":\"b\\u00f6b\",\"time\":\"2027-01-02T03:04:05Z\","
        "\"new_field\":{\"x\":[1,2.5e3,null,true]}} ",
        r));
    EXPECT_EQ(r.m_strAction, "clear-alarms");
    EXPECT_EQ(r.m_nUnit, 3);
    EXPECT_EQ(r.m_strUser, "b\xc3\xb6"
                           "b");
    // Absent complete defaults to true, and absent changes to an empty list.
    EXPECT_TRUE(r.m_bComplete);
    EXPECT_TRUE(r.m_changes.empty());
}

TEST(OAuditRecordTest, SinceDates)
{
    // Each case pairs an input with the UTC text it must print as, or with null when it must be
    // refused. A date alone means midnight, missing seconds are zero, and Z or a space for T are
    // both accepted. February 29 is valid only in a leap year, fields need two digits, and an hour
    // needs its minutes.
    const struct
    {
        const char* m_pszText;
        const char* m_pszAs; // nullptr: refused
    } cases[] = {
        {"2026-12-13", "2026-12-13T00:00:00Z"},
        {"2026-12-13T13:14", "2026-12-13T13:14:00Z"},
        {"2026-12-13T13:14:02", "2026-12-13T13:14:02Z"},
        {"2026-12-13 13:14:02Z", "2026-12-13T13:14:02Z"},
        {"2028-02-29", "2028-02-29T00:00:00Z"},
        {"2026-02-29", nullptr},
        {"2026-04-31", nullptr},
        {"2026-13-01", nullptr},
        {"2026-12-13T24:00", nullptr},
        {"2026-1-13", nullptr},
        {"2026-+1-13", nullptr},
        {"13.12.2026", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
        {"2026-12-13T13", nullptr},
    };
    for (const auto& c : cases)
    {
        // On refusal only the return value is checked, not what t holds.
        std::time_t t = 0;
        EXPECT_EQ(ParseAuditSince(c.m_pszText, t), c.m_pszAs != nullptr) << c.m_pszText;
        if (c.m_pszAs)
        {
            // Printing back through AuditTimeText makes every accepted spelling compare as a
            // single text.
            EXPECT_EQ(AuditTimeText(t), c.m_pszAs) << c.m_pszText;
        }
    }
}

TEST_F(OAuditFileTest, KeptInTheStateFolder)
{
    {
        // The trailing slash is not doubled: the path is the state folder, then vorn/audit.jsonl.
        OScopedEnv state("XDG_STATE_HOME", "/srv/state/");
        EXPECT_EQ(AuditLogPath(), "/srv/state/vorn/audit.jsonl");
    }
    // A relative XDG_STATE_HOME is no state folder: the home's is used.
    for (const char* state : {static_cast<const char*>(nullptr), "", "relative/state"})
    {
        OScopedEnv unset("XDG_STATE_HOME", state);
        OScopedEnv home("HOME", "/home/tech");
        EXPECT_EQ(AuditLogPath(), "/home/tech/.local/state/vorn/audit.jsonl");
    }
}

// The folders missing are made for the user alone; records go one a line, in
// the order made, and a read filters by unit and time.
TEST_F(OAuditFileTest, AppendsAndReadsBack)
{
    // Neither state nor state/vorn exists yet, so the first append must create both.
    const std::string path = Path("state/vorn/audit.jsonl");
    const struct
    {
        const char* m_pszTime;
        int m_nUnit;
    } made[] = {
        {"2026-12-01T08:00:00Z", 1},
        {"2026-12-13T13:14:02Z", 2},
        {"2026-12-13T13:14:03Z", 1},
        {"2027-01-01T00:00:00Z", 2},
    };
    std::vector<OAuditRecord> records;
    for (const auto& m : made)
    {
        OAuditRecord r = SampleRecord();
        r.m_strTime = m.m_pszTime;
        r.m_nUnit = m.m_nUnit;
        std::string error;
        // error is read only when the append fails.
        ASSERT_TRUE(AppendAuditRecord(path, r, error)) << error;
        records.push_back(r);
    }
    for (const char* folder : {"state", "state/vorn"})
    {
        struct stat st;
        ASSERT_EQ(::stat(Path(folder).c_str(), &st), 0);
        // Masking with 0777 drops the file-type bits; both created folders must be owner-only.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    std::string expected;
    for (const OAuditRecord& r : records)
        expected += AuditRecordJson(r) + "\n";
    EXPECT_EQ(Contents(path), expected);

    std::time_t since = 0;
    // The cutoff equals the second record's time exactly. The filter with since alone returns
    // indexes 1, 2 and 3, so the bound is inclusive.
    ASSERT_TRUE(ParseAuditSince("2026-12-13T13:14:02", since));
    // Unit -1 matches any unit, and a unit no record has yields an empty list rather than an
    // error.
    const struct
    {
        int m_nUnit;
        std::optional<std::time_t> m_since;
        std::vector<size_t> m_expected;
    } filters[] = {
        {-1, std::nullopt, {0, 1, 2, 3}},
        {1, std::nullopt, {0, 2}},
        {-1, since, {1, 2, 3}},
        {2, since, {1, 3}},
        {7, std::nullopt, {}},
    };
    for (const auto& f : filters)
    {
        OAuditReading reading;
        std::string error;
        ASSERT_TRUE(ReadAuditLog(path, OAuditFilter{f.m_nUnit, f.m_since}, reading, error))
            << error;
        std::vector<OAuditRecord> want;
        for (size_t i : f.m_expected)
            want.push_back(records[i]);
        EXPECT_EQ(reading.m_records, want) << "unit " << f.m_nUnit;
        EXPECT_TRUE(reading.m_damagedLines.empty());
    }

    // No history yet is an empty one, not an error.
    OAuditReading none;
    std::string error;
    // The folder never exists, yet the read succeeds with no records.
    EXPECT_TRUE(ReadAuditLog(Path("never/audit.jsonl"), OAuditFilter(), none, error)) << error;
    EXPECT_TRUE(none.m_records.empty());
}

// A line torn by a crash (no line end) or edited is named by its number; the
// next record starts on a line of its own and is read.
TEST_F(OAuditFileTest, DamagedLinesAreNamedAndPassedOver)
{
    const std::string path = Path("audit.jsonl");
    const std::string good = AuditRecordJson(SampleRecord());
    std::ofstream(path) << good << "\nnot json\n\n" << good.substr(0, 40);
    std::string error;
    ASSERT_TRUE(AppendAuditRecord(path, SampleRecord(), error)) << error;
    OAuditReading reading;
    ASSERT_TRUE(ReadAuditLog(path, OAuditFilter(), reading, error)) << error;
    EXPECT_EQ(reading.m_records.size(), 2u);
    EXPECT_EQ(reading.m_damagedLines, (std::vector<int>{2, 4}));
}

// Where the history cannot be written the reason names the path; nothing
// crashes and nothing is left half written.
TEST_F(OAuditFileTest, UnusableStateFolder)
{
    OAuditRecord r = SampleRecord();
    std::string error;
    // A file where the folder should be: unusable for root as well.
    std::ofstream(Path("state")) << "x";
    EXPECT_FALSE(AppendAuditRecord(Path("state/vorn/audit.jsonl"), r, error));
    EXPECT_NE(error.find(Path("state")), std::string::npos) << error;
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    // A folder where the file should be.
    ASSERT_EQ(::mkdir(Path("folder.jsonl").c_str(), 0700), 0);
    EXPECT_FALSE(AppendAuditRecord(Path("folder.jsonl"), r, error));
    EXPECT_NE(error.find("folder.jsonl"), std::string::npos) << error;
    OAuditReading reading;
    EXPECT_FALSE(ReadAuditLog(Path("folder.jsonl"), OAuditFilter(), reading, error));

    // Root ignores permission bits, so the read-only checks cannot fail for root. The skip comes
    // after the earlier checks have already run.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    // Mode 0500 lets the owner enter the folder but not create in it. The message is exactly the
    // folder that could not be made plus the system's text.
    ASSERT_EQ(::mkdir(Path("ro").c_str(), 0500), 0);
    EXPECT_FALSE(AppendAuditRecord(Path("ro/vorn/audit.jsonl"), r, error));
    EXPECT_EQ(error, Path("ro/vorn") + ": Permission denied");
    ASSERT_EQ(::mkdir(Path("ro2").c_str(), 0700), 0);
    // A read-only log file refuses the append, names the file, and keeps its one earlier line
    // unchanged.
    std::ofstream(Path("ro2/audit.jsonl")) << AuditRecordJson(r) << "\n";
    ASSERT_EQ(::chmod(Path("ro2/audit.jsonl").c_str(), 0400), 0);
    EXPECT_FALSE(AppendAuditRecord(Path("ro2/audit.jsonl"), r, error));
    EXPECT_EQ(error, Path("ro2/audit.jsonl") + ": Permission denied");
    EXPECT_EQ(Contents(Path("ro2/audit.jsonl")), AuditRecordJson(r) + "\n");
}

// Processes appending at once: every record arrives whole, on its own line,
// even one longer than the system's atomic pipe write.
TEST_F(OAuditFileTest, ConcurrentAppendsNeverInterleave)
{
    // The vorn folder does not exist yet, so the writers also race to create it.
    const std::string path = Path("vorn/audit.jsonl");
    constexpr int kWriters = 4;
    constexpr int kRecords = 60;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            OAuditRecord r = SampleRecord();
            r.m_nUnit = w;
            // Eighty extra changes, each with a 40-character description, make every line several
            // kilobytes long. The letter 'a' + w marks which writer made a record.
            for (int i = 0; i < 80; ++i)
                r.m_changes.push_back({1102 + i, std::string(40, char('a' + w)), "x", "y", "z"});
            int failures = 0;
            for (int i = 0; i < kRecords; ++i)
            {
                std::string error;
                // Failures are counted rather than asserted, because a child's assertions never
                // reach the parent's result. The count is at most kRecords, which fits the exit
                // status.
                failures += !AppendAuditRecord(path, r, error);
            }
            ::_exit(failures); // leaves the test folder to its parent
        }
        children.push_back(pid);
    }
    for (pid_t pid : children)
    {
        int status = 0;
        // Each child must have exited normally with a failure count of zero.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    OAuditReading reading;
    std::string error;
    ASSERT_TRUE(ReadAuditLog(path, OAuditFilter(), reading, error)) << error;
    // A torn or mixed line would show up here as a damaged line or as a missing record.
    EXPECT_TRUE(reading.m_damagedLines.empty());
    ASSERT_EQ(reading.m_records.size(), size_t(kWriters * kRecords));
    int perUnit[kWriters] = {};
    for (const OAuditRecord& r : reading.m_records)
    {
        ASSERT_GE(r.m_nUnit, 0);
        ASSERT_LT(r.m_nUnit, kWriters);
        ++perUnit[r.m_nUnit];
        // 81 is the sample's one change plus the 80 added. The last description must carry the
        // record's own writer's letter.
        EXPECT_EQ(r.m_changes.size(), 81u);
        EXPECT_EQ(r.m_changes.back().m_strDescription, std::string(40, char('a' + r.m_nUnit)));
    }
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(perUnit[w], kRecords);
}

TEST(OAuditRecordTest, ChangeTexts)
{
    // The cases cover each form. Equal sent and after print as before -> after; a differing after
    // adds the sent value; an absent after prints ?. Only a sent value prints as sent; nothing
    // known prints as value not recorded. The company name's values are quoted with inner quotes
    // escaped, the K-factor's are not, and control bytes print as uppercase \x escapes.
    const struct
    {
        OAuditChange m_Change;
        const char* m_pszText;
    } cases[] = {
        {{5050, "Flow: K-Factor", "4.27500000e+001", "1.25000000e+001", "1.25000000e+001"},
         "5050 \"Flow: K-Factor\": 4.27500000e+001 -> 1.25000000e+001"},
        {{5050, "Flow: K-Factor", "4.27500000e+001", "1.25000000e+001", "4.27500000e+001"},
         "5050 \"Flow: K-Factor\": 4.27500000e+001 -> 4.27500000e+001 (sent 1.25000000e+001)"},
        {{1102, "General: Company name", "", "A\"B", std::nullopt},
         "1102 \"General: Company name\": \"\" -> ? (sent \"A\\\"B\")"},
        {{5702, "Present Value Flags: State of the end batch request flag", std::nullopt, "1",
          std::nullopt},
         "5702 \"Present Value Flags: State of the end batch request flag\": sent 1"},
        {{1025, "Security: Weights and measures password", std::nullopt, std::nullopt,
          std::nullopt},
         "1025 \"Security: Weights and measures password\": value not recorded"},
        // What an edited file may hold stays on one line.
        {{5050, "Flow:\nK", "1\n2", std::nullopt, "3\x7f"},
         "5050 \"Flow:\\x0AK\": 1\\x0A2 -> 3\\x7F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuditChangeText(c.m_Change), c.m_pszText);
}

TEST(OAuditRecordTest, TableAndCsv)
{
    // b covers an empty meter ID, an incomplete record, a detail with a comma and quotes, and an
    // absent after.
    OAuditRecord a = SampleRecord();
    OAuditRecord b = SampleRecord();
    b.m_strTime = "2026-12-13T14:00:00Z";
    b.m_strProgram = "vorn-mmi";
    b.m_strUser = "bob";
    b.m_nUnit = 12;
    b.m_strMeterId = "";
    b.m_strAction = "upload";
    b.m_strDetail = "north, \"B\".mtr";
    b.m_bComplete = false;
    b.m_changes = {{1102, "General: Company name", "ACME", "Quillon", std::nullopt}};
    OAuditRecord c = SampleRecord();
    c.m_strAction = "clear-alarms";
    c.m_changes.clear();
    // Each column is as wide as its longest entry plus two spaces; USER is 5 plus 2, or 7. The
    // last column is not padded. Change lines are indented four spaces under their record, and
    // incomplete and the detail follow the action.
    EXPECT_EQ(
        AuditTable({a, b, c}),
        "TIME (UTC)            USER   PROGRAM   DEVICE        UNIT  METER ID  ACTION\n"
        "2026-12-13T13:14:02Z  alice  vornctl   /dev/ttyUSB0  1     FT-101    write\n"
        "    5050 \"Flow: K-Factor\": 4.27500000e+001 -> 1.25000000e+001\n"
        "2026-12-13T14:00:00Z  bob    vorn-mmi  /dev/ttyUSB0  12              upload "
        "(incomplete): north, \"B\".mtr\n"
        "    1102 \"General: Company name\": \"ACME\" -> ? (sent \"Quillon\")\n"
        "2026-12-13T13:14:02Z  alice  vornctl   /dev/ttyUSB0  1     FT-101    clear-alarms\n");
    // An empty list prints no header at all.
    EXPECT_EQ(AuditTable({}), "");
    // Each change becomes one row repeating its record's fields, and a record without changes gets
    // one row with empty change columns. Fields holding a comma or quote are quoted with the
    // quotes doubled. Lines end in CRLF, and an absent value is an empty field.
    EXPECT_EQ(AuditCsv({b, c}),
              "Time (UTC),User,Program,Device,Unit,Meter ID,Action,Detail,Address,Description,"
              "Before,Sent,After\r\n"
              "2026-12-13T14:00:00Z,bob,vorn-mmi,/dev/ttyUSB0,12,,upload (incomplete),"
              "\"north, \"\"B\"\".mtr\",1102,General: Company name,ACME,Quillon,\r\n"
              "2026-12-13T13:14:02Z,alice,vornctl,/dev/ttyUSB0,1,FT-101,clear-alarms,,,,,,\r\n");
}

} // namespace
