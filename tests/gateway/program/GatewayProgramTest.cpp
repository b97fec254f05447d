// vorn-gateway as a service runs: against a real Mosquitto broker, vorn-sim
// units on a pseudo-terminal and behind a tcp:// device server, and
// mosquitto_sub as the independent subscriber; vornctl reaches a unit
// through the gateway's Modbus/TCP. The gateway runs its waits
// ten times faster (VORN_GATEWAY_TIME_SCALE), so a unit's 10-second retry
// and the history handshake's pauses take a tenth; the simulated units and
// the broker keep real time. Every wait is for a condition, with a
// generous deadline.
#include "MosquittoProcess.h"
#include "MqttStandIn.h"
#include "SmallFileSystem.h"
#include "TempFolder.h"
#include "gateway/OOutbox.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <pwd.h>
#include <regex>
#include <set>
#include <sstream>

namespace
{

constexpr int kLongMs = 60000; // a deadline for what takes several catch-ups

// A child process with standard error appended to a file and, when asked,
// its standard output on a pipe.
pid_t SpawnChild(const std::vector<std::string>& argv, const std::string& stderrPath, int stdoutFd,
                 const std::vector<std::string>& env = {}, int uid = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
        const int err = stderrPath.empty()
                            ? null
                            : ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(err, 2);
        ::dup2(null, 0);
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 ||
                         ::setuid(uid_t(uid)) != 0))
            ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status of a child after `signal`; -1 when it died of a signal.
int EndChild(pid_t& pid, int signal)
{
    if (pid <= 0)
        return -1;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// vorn-sim with the given options; Device() is the line it serves
// (a pseudo-terminal, or tcp://HOST:PORT with --tcp).
class OSimProcess
{
public:
    explicit OSimProcess(std::vector<std::string> options)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        options.insert(options.begin(), VORN_SIM);
        m_nPid = SpawnChild(options, "", fds[1]);
        ::close(fds[1]);
        m_nFd = fds[0];
        // Its first line names the line.
        std::string text;
        const int64_t deadline = Clock().NowMs() + kGenerousMs;
        while (text.find('\n') == std::string::npos && Clock().NowMs() < deadline)
        {
            char c;
            if (!Clock().WaitReadable(m_nFd, 1000))
                continue;
            if (::read(m_nFd, &c, 1) != 1)
                break;
            text += c;
        }
        if (const size_t nl = text.find('\n'); nl != std::string::npos)
            m_strDevice = text.substr(0, nl);
    }
    ~OSimProcess()
    {
        Signal(SIGCONT);
        EndChild(m_nPid, SIGTERM);
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    const std::string& Device() const { return m_strDevice; }
    void Signal(int signal)
    {
        if (m_nPid > 0)
            ::kill(m_nPid, signal);
    }

private:
    pid_t m_nPid = -1;
    int m_nFd = -1;
    std::string m_strDevice;
};

struct OLineSpec
{
    std::string m_strName, m_strDevice;
    std::string m_strUnits;
};

class GatewayProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::string(VORN_MOSQUITTO), "") << "install mosquitto (scripts/install-deps.sh)";
    }
    void TearDown() override { EndChild(m_nGateway, SIGKILL); }

    std::string WriteConfig(int brokerPort, const std::vector<OLineSpec>& lines,
                            const std::string& gateway = "")
    {
        std::string text = "[broker]\nurl = mqtt://127.0.0.1:" + std::to_string(brokerPort) +
                           "\n[gateway]\nsite = harbor\nstate = " + State() + "\ninterval = 1\n" +
                           gateway;
        for (const OLineSpec& l : lines)
            text += "[line " + l.m_strName + "]\ndevice = " + l.m_strDevice +
                    "\nframing = rtu\nbaud = 19200\nunits = " + l.m_strUnits + "\n";
        return m_Dir.Write("gateway.conf", text);
    }
    void StartGateway(const std::string& config)
    {
        m_nGateway = SpawnChild({VORN_GATEWAY, "--config", config}, m_Dir.File("gateway.log"), -1,
                                {"VORN_GATEWAY_TIME_SCALE=10"});
    }
    int StopGateway(int signal = SIGTERM) { return EndChild(m_nGateway, signal); }
    std::string Log() const { return ReadFile(m_Dir.File("gateway.log")); }
    // The state folder: the test's own, or one on a file system it set up.
    std::string State() const { return m_strState.empty() ? m_Dir.File("state") : m_strState; }
    // Returns once `sub` listens: it receives a retained message published
    // on `topic` (which its filter takes) by mosquitto_pub.
    static void Listening(OSubscriber& sub, int port, const std::string& topic)
    {
        std::string pub = VORN_MOSQUITTO_SUB;
        pub.replace(pub.rfind("_sub"), 4, "_pub");
        pid_t pid = SpawnChild({pub, "-h", "127.0.0.1", "-p", std::to_string(port), "-r", "-q", "1",
                                "-t", topic, "-m", "listening"},
                               "", -1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Retained if it came after the subscription was made, live if before.
        ASSERT_TRUE(sub.WaitFor(topic + "|"));
    }
    // How often `needle` stands in the log.
    int LogCount(const std::string& needle) const
    {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++n;
        return n;
    }
    // Records put in the outbox before the gateway starts, as an earlier
    // run left them: `count` batches of `unitKey` from ticket `first`.
    void Prefill(const std::string& unitKey, int64_t first, int count,
                 const std::string& payloadPad = "")
    {
        ::mkdir(State().c_str(), 0750);
        OOutbox outbox;
        ASSERT_TRUE(outbox.Open(State() + "/" + OOutbox::kFileName)) << outbox.Error();
        for (int64_t t = first; t < first + count; ++t)
            ASSERT_EQ(outbox.Add("vorn/harbor/" + unitKey + "/batch",
                                 "{\"ticket\":" + std::to_string(t) + payloadPad + "}", 1, unitKey,
                                 OOutboxKind::Batch, t),
                      OOutbox::OAdded::Added);
    }
    // What the outbox holds once the gateway stopped.
    std::vector<OOutboxRecord> Left()
    {
        OOutbox outbox;
        EXPECT_TRUE(outbox.Open(State() + "/" + OOutbox::kFileName)) << outbox.Error();
        return outbox.Pending(100000);
    }
    bool WaitForLog(const std::string& needle, int ms = kGenerousMs)
    {
        return WaitUntil([&] { return Log().find(needle) != std::string::npos; }, ms);
    }

    OTempFolder m_Dir;
    pid_t m_nGateway = -1;
    std::string m_strState;
};

bool HasTicket(const std::vector<std::string>& lines, const std::string& topic, int ticket)
{
    const std::vector<int> t = Tickets(lines, topic);
    return std::find(t.begin(), t.end(), ticket) != t.end();
}

// No ticket missing from the first to the last, and each first seen after
// the one before it (QoS 1 may bring one twice; the ticket lets a
// subscriber drop the second).
void ExpectEveryTicketInOrder(const std::vector<int>& tickets)
{
    ASSERT_FALSE(tickets.empty());
    std::vector<int> first;
    std::set<int> seen;
    for (int t : tickets)
        if (seen.insert(t).second)
            first.push_back(t);
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_EQ(first[i], first[i - 1] + 1) << "after ticket " << first[i - 1];
}

TEST_F(GatewayProgram, ABadConfigurationEndsWithItsMessagesAndExitTwo)
{
    struct OCase
    {
        const char* m_pszName;
        std::string m_strText;
        std::vector<std::string> m_messages;
    };
    const std::string broker = "[broker]\nurl = mqtt://127.0.0.1:1\n[gateway]\nsite = harbor\n";
    const OCase cases[] = {
        {"unknown key and bad baud",
         broker + "[line rack1]\ndevice = /dev/ttyS0\nframing = rtu\nbaudrate = 9600\n"
                  "baud = 115200\nunits = 1\n",
         {"gateway.conf:8: unknown key \"baudrate\" in [line rack1]",
          "gateway.conf:9: baud \"115200\" in [line rack1] is not 1200, 2400, 4800, 9600 or "
          "19200"}},
        {"no device",
         broker + "[line rack1]\nframing = rtu\nunits = 1\n",
         {"gateway.conf:5: [line rack1] has no \"device\""}},
    };
    for (const OCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const std::string conf = m_Dir.Write("gateway.conf", c.m_strText);
        for (bool check : {false, true})
        {
            const std::string err = m_Dir.File(check ? "check.err" : "run.err");
            ::unlink(err.c_str());
            std::vector<std::string> argv = {VORN_GATEWAY, "--config", conf};
            if (check)
                argv.push_back("--check");
            pid_t pid = SpawnChild(argv, err, -1);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 2);
            const std::string text = ReadFile(err);
            for (const std::string& m : c.m_messages)
                EXPECT_NE(text.find(conf.substr(0, conf.size() - 12) + m), std::string::npos)
                    << text;
        }
    }
    // A state folder that cannot be made: the gateway cannot run (exit 1), and says why.
    m_Dir.Write("plain", "");
    const std::string stuck =
        m_Dir.Write("stuck.conf", broker + "state = " + m_Dir.File("plain") +
                                      "/state\n[line rack1]\n"
                                      "device = /dev/ttyS0\nframing = rtu\nunits = 1\n");
    {
        const std::string err = m_Dir.File("stuck.err");
        pid_t pid = SpawnChild({VORN_GATEWAY, "--config", stuck}, err, -1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_NE(ReadFile(err).find("cannot make the state folder " + m_Dir.File("plain") +
                                     "/state: Not a directory"),
                  std::string::npos)
            << ReadFile(err);
    }
    // Two gateways on one state folder: the second cannot run (exit 1), and says why.
    {
        OMosquittoBroker running(m_Dir.Path());
        ASSERT_TRUE(running.Start());
        const std::string conf = WriteConfig(running.Port(), {{"rack1", "/dev/null", "1"}});
        StartGateway(conf);
        ASSERT_TRUE(WaitForLog("broker: connecting")) << Log();
        const std::string err = m_Dir.File("second.err");
        pid_t pid = SpawnChild({VORN_GATEWAY, "--config", conf}, err, -1);
        int status = 0;
        const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended)
            EndChild(pid, SIGKILL); // it ran beside the first
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_NE(ReadFile(err).find("the state folder " + m_Dir.File("state") +
                                     " is in use by another vorn-gateway"),
                  std::string::npos)
            << ReadFile(err);
        EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
    }
    // A good file passes the check.
    const std::string good =
        m_Dir.Write("good.conf", broker + "[line rack1]\ndevice = /dev/ttyS0\nframing = rtu\n"
                                          "units = 1\n");
    pid_t pid = SpawnChild({VORN_GATEWAY, "--config", good, "--check"}, "", -1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Two units on a pseudo-terminal line and one behind a device server, plus
// an address nobody answers: values and retained statuses; a clean stop
// leaves every unit and the gateway offline; a killed gateway leaves its
// last will.
TEST_F(GatewayProgram, ValuesAndStatusOfTwoLinesAndTheLastWill)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "1", "--unit", "2"});
    OSimProcess server({"--rtu", "--tcp", "0", "--unit", "5"});
    ASSERT_FALSE(rack.Device().empty());
    ASSERT_EQ(server.Device().rfind("tcp://", 0), 0u) << server.Device();
    const std::string conf = WriteConfig(
        broker.Port(), {{"rack", rack.Device(), "1,2"}, {"server", server.Device(), "5,9"}});
    OSubscriber sub(broker.Port(), "vorn/#");
    StartGateway(conf);

    ASSERT_TRUE(sub.WaitFor("vorn/harbor/gateway/status|0|1|{\"state\":\"online\"}")) << Log();
    for (const char* topic : {"vorn/harbor/rack/1/values|0|0|{\"unit_id\":1,",
                              "vorn/harbor/rack/2/values|0|0|{\"unit_id\":2,",
                              "vorn/harbor/server/5/values|0|0|{\"unit_id\":5,"})
    {
        OSubscriber values(broker.Port(), "vorn/+/+/+/values");
        EXPECT_TRUE(values.WaitFor(topic)) << topic << "\n" << Log();
    }
    // A unit's first catch-up (a hundred history requests) waits until its
    // neighbours were read: unit 2 is online before unit 1's batches are queued.
    ASSERT_TRUE(WaitForLog("line rack: unit 1: ", kLongMs)) << Log();
    EXPECT_LT(Log().find("line rack: unit 2 online"), Log().find("line rack: unit 1: ")) << Log();
    // Late subscribers get the statuses retained (in the broker's order: one
    // subscriber each).
    OSubscriber status(broker.Port(), "vorn/+/+/+/status");
    EXPECT_TRUE(status.WaitFor("vorn/harbor/rack/1/status|1|1|{\"state\":\"online\",\"unit_id\":1,"
                               "\"meter_id\":\"MTR-001\",\"firmware\":\"3.00\""));
    OSubscriber absent(broker.Port(), "vorn/+/+/+/status");
    EXPECT_TRUE(
        absent.WaitFor("vorn/harbor/server/9/status|1|1|{\"state\":\"offline\",\"unit_id\":9}"));
    EXPECT_TRUE(WaitForLog("line server: unit 9 offline: VORN read operation failed. (no answer); "
                           "trying again every 10 s"))
        << Log();
    // Each line's health, every minute of the gateway's clock.
    OSubscriber health(broker.Port(), "vorn/harbor/+/health");
    for (const char* line : {"rack", "server"})
        EXPECT_TRUE(health.WaitFor(std::string("|0|0|{\"line\":\"") + line + "\",\"requests\":"))
            << line;
    EXPECT_NE(Log().find("line rack: opened " + rack.Device()), std::string::npos) << Log();

    // A clean stop: exit 0, every unit and the gateway offline.
    EXPECT_EQ(StopGateway(SIGTERM), 0);
    OSubscriber after(broker.Port(), "vorn/#");
    EXPECT_TRUE(after.WaitFor("vorn/harbor/gateway/status|1|1|{\"state\":\"offline\"}"));
    for (const char* unit : {"rack/1", "rack/2", "server/5"})
    {
        OSubscriber one(broker.Port(), std::string("vorn/harbor/") + unit + "/status");
        EXPECT_TRUE(one.WaitFor("|1|1|{\"state\":\"offline\"")) << unit;
    }

    // Started again, then killed: the broker publishes the last will.
    StartGateway(conf);
    OSubscriber will(broker.Port(), "vorn/harbor/gateway/status");
    ASSERT_TRUE(will.WaitFor("|{\"state\":\"online\"}")) << Log();
    StopGateway(SIGKILL);
    EXPECT_TRUE(will.WaitFor("vorn/harbor/gateway/status|0|1|{\"state\":\"offline\"}"));
}

// Batches every second while the broker is away and the gateway is
// restarted during the outage: the subscriber's persistent session gets
// every ticket, in order, once the broker is back.
TEST_F(GatewayProgram, NoBatchIsLostAcrossABrokerOutageAndARestart)
{
    OMosquittoBroker broker(m_Dir.Path(), true);
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "3", "--batch-every", "1"});
    const std::string conf = WriteConfig(broker.Port(), {{"rack", rack.Device(), "3"}});
    const std::string topic = "vorn/harbor/rack/3/batch";
    const std::vector<std::string> session = {"-c", "-i", "vorn-test-historian"};
    auto sub = std::make_unique<OSubscriber>(broker.Port(), topic, session);
    StartGateway(conf);

    // The history first (tickets 1180..1229 at the start, and a batch a
    // second pushes the oldest out while it is read), then batches as they end.
    ASSERT_TRUE(
        sub->WaitUntilLines([&](const auto& l) { return HasTicket(l, topic, 1232); }, kLongMs))
        << Log();
    std::vector<std::string> seen = sub->Lines();
    const int beforeOutage = Tickets(seen, topic).back();

    broker.Stop();
    EXPECT_TRUE(WaitForLog("broker: connection lost")) << Log();
    // Batches end while nobody can take them; the gateway is restarted meanwhile.
    auto queuedAfter = [this](size_t from)
    { return WaitUntil([&] { return Log().find("queued", from) != std::string::npos; }, kLongMs); };
    EXPECT_TRUE(queuedAfter(Log().find("broker: connection lost"))) << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
    const size_t restart = Log().size();
    StartGateway(conf);
    EXPECT_TRUE(WaitForLog("records pending from before")) << Log();
    EXPECT_TRUE(queuedAfter(restart)) << Log();

    ASSERT_TRUE(broker.Start());
    sub = std::make_unique<OSubscriber>(broker.Port(), topic, session);
    const int target = beforeOutage + 8;
    ASSERT_TRUE(
        sub->WaitUntilLines([&](const auto& l) { return HasTicket(l, topic, target); }, kLongMs))
        << Log();
    seen.insert(seen.end(), sub->Lines().begin(), sub->Lines().end());
    const std::vector<int> tickets = Tickets(seen, topic);
    EXPECT_GE(tickets.front(), 1180);
    EXPECT_LE(tickets.front(), 1190);
    ExpectEveryTicketInOrder(tickets);
}

// A technician ends a batch through the gateway's Modbus/TCP while the
// gateway polls the unit: the unit ends exactly one batch (the command is
// not repeated), its ticket is the one the unit showed before, and the
// gateway publishes that batch like any other.
TEST_F(GatewayProgram, AnEndBatchThroughTheServerGivesOneTicketAndItsBatchIsPublished)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "3"});
    const std::string conf = m_Dir.Write(
        "gateway.conf", "[broker]\nurl = mqtt://127.0.0.1:" + std::to_string(broker.Port()) +
                            "\n[gateway]\nsite = harbor\nstate = " + m_Dir.File("state") +
                            "\ninterval = 1\n[line rack]\n"
                            "device = " +
                            rack.Device() + "\nframing = rtu\nunits = 3\nserve = 127.0.0.1:0\n");
    const std::string topic = "vorn/harbor/rack/3/batch";
    OSubscriber sub(broker.Port(), topic);
    StartGateway(conf);
    // The history is published first (up to ticket 1229).
    ASSERT_TRUE(
        sub.WaitUntilLines([&](const auto& l) { return HasTicket(l, topic, 1229); }, kLongMs))
        << Log();
    static const std::regex served("serving Modbus/TCP on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    const std::string log = Log();
    ASSERT_TRUE(std::regex_search(log, m, served)) << log;

    // vornctl with settings of its own, its password from a file.
    const std::string env = "XDG_CONFIG_HOME=" + m_Dir.File("config") +
                            " XDG_STATE_HOME=" + m_Dir.File("xstate") +
                            " VORN_LOCK_DIR=" + m_Dir.File("lock") + " ";
    const std::string device = " --device mbap://127.0.0.1:" + m[1].str() + " --unit 3";
    auto run = [&](const std::string& args, int& status)
    {
        std::string out;
        FILE* p = ::popen((env + VORNCTL + " " + args + device + " 2>&1").c_str(), "r");
        char buf[256];
        while (p && std::fgets(buf, sizeof buf, p))
            out += buf;
        status = p ? ::pclose(p) : -1;
        return out;
    };
    int status = -1;
    const std::string before = run("read 5151", status);
    ASSERT_EQ(status, 0) << before;
    const int ticket = std::stoi(before);
    const std::string password = m_Dir.Write("pw", "batch\n");
    const std::string ended = run("control end-batch --password-file " + password, status);
    EXPECT_EQ(status, 0) << ended;
    EXPECT_NE(ended.find("Batch ended on unit 3: ticket " + std::to_string(ticket)),
              std::string::npos)
        << ended;
    EXPECT_EQ(std::stoi(run("read 5151", status)), ticket + 1);

    ASSERT_TRUE(
        sub.WaitUntilLines([&](const auto& l) { return HasTicket(l, topic, ticket); }, kLongMs))
        << Log();
    const std::vector<int> tickets = Tickets(sub.Lines(), topic);
    EXPECT_EQ(std::count(tickets.begin(), tickets.end(), ticket), 1);
    EXPECT_FALSE(HasTicket(sub.Lines(), topic, ticket + 1));
    ExpectEveryTicketInOrder(tickets);
}

// A unit that stops answering (its simulator stopped) goes offline; the
// batches it ends meanwhile come from its history when it is back.
TEST_F(GatewayProgram, AUnitBackOnlineCatchesUpFromItsHistory)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess server({"--rtu", "--tcp", "0", "--unit", "4", "--batch-every", "1"});
    const std::string conf = WriteConfig(broker.Port(), {{"yard", server.Device(), "4"}});
    const std::string batch = "vorn/harbor/yard/4/batch";
    OSubscriber sub(broker.Port(), "vorn/harbor/yard/4/+");
    StartGateway(conf);
    ASSERT_TRUE(
        sub.WaitUntilLines([&](const auto& l) { return HasTicket(l, batch, 1241); }, kLongMs))
        << Log();

    server.Signal(SIGSTOP);
    ASSERT_TRUE(sub.WaitFor("vorn/harbor/yard/4/status|0|1|{\"state\":\"offline\"")) << Log();
    const int lastBefore = Tickets(sub.Lines(), batch).back();
    // Meanwhile the unit ends batches (its time runs on): they are only in its history.
    Clock().SleepMs(4000);
    server.Signal(SIGCONT);
    ASSERT_TRUE(sub.WaitFor("vorn/harbor/yard/4/status|0|1|{\"state\":\"online\"")) << Log();
    ASSERT_TRUE(sub.WaitUntilLines(
        [&](const auto& l) { return HasTicket(l, batch, lastBefore + 5); }, kLongMs))
        << Log();
    ExpectEveryTicketInOrder(Tickets(sub.Lines(), batch));
}

// A unit whose newest batch lies behind the last one queued for its address
// (another unit put in its place): its history is published as new.
TEST_F(GatewayProgram, AUnitWhoseTicketsStartedAgainHasItsHistoryPublished)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "5"}); // tickets 1200..1249 in its history
    const std::string conf = WriteConfig(broker.Port(), {{"rack", rack.Device(), "5"}});
    {
        // What the gateway last queued for rack/5, the unit before: ticket 5000.
        ASSERT_EQ(::mkdir(m_Dir.File("state").c_str(), 0750), 0);
        OOutbox outbox;
        ASSERT_TRUE(outbox.Open(m_Dir.File("state") + "/" + OOutbox::kFileName));
        ASSERT_EQ(outbox.Add("vorn/harbor/rack/5/batch", "{\"ticket\":5000}", 1, "rack/5",
                             OOutboxKind::Batch, 5000),
                  OOutbox::OAdded::Added);
        ASSERT_TRUE(outbox.Acknowledge(outbox.Pending().front().m_nId));
    }
    const std::string batch = "vorn/harbor/rack/5/batch";
    OSubscriber sub(broker.Port(), batch);
    StartGateway(conf);
    ASSERT_TRUE(sub.WaitUntilLines([&](const auto& l) { return HasTicket(l, batch, 1249); }))
        << Log();
    const std::vector<int> tickets = Tickets(sub.Lines(), batch);
    EXPECT_EQ(tickets.front(), 1200);
    ExpectEveryTicketInOrder(tickets);
    EXPECT_NE(Log().find("rack: unit 5: its newest batch (ticket 1249) lies behind the last one "
                         "queued (ticket 5000)"),
              std::string::npos)
        << Log();
}

// A line whose device is not there at start-up: logged with its reason and
// retried; the values come once the device appears (a by-id link made late),
// and again after it went away and came back.
TEST_F(GatewayProgram, ALineWhoseDeviceAppearsLater)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    const std::string link = m_Dir.File("usb-rack-if00-port0");
    const std::string conf = WriteConfig(broker.Port(), {{"late", link, "6"}});
    OSubscriber sub(broker.Port(), "vorn/harbor/late/#");
    StartGateway(conf);
    ASSERT_TRUE(WaitForLog("line late: cannot open " + link + ": ")) << Log();
    EXPECT_NE(Log().find("trying again every 5 s"), std::string::npos) << Log();
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/late/6/status|0|1|{\"state\":\"offline\""));

    auto rack = std::make_unique<OSimProcess>(std::vector<std::string>{"--rtu", "--unit", "6"});
    ASSERT_EQ(::symlink(rack->Device().c_str(), link.c_str()), 0);
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/late/6/status|0|1|{\"state\":\"online\"")) << Log();
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/late/6/values|0|0|{\"unit_id\":6,")) << Log();
    EXPECT_NE(Log().find("line late: opened " + link), std::string::npos) << Log();

    // The device goes away (an adapter unplugged) and comes back under its name.
    const size_t before = Log().size();
    rack.reset();
    ::unlink(link.c_str());
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/late/6/status|0|1|{\"state\":\"offline\"")) << Log();
    EXPECT_TRUE(WaitUntil(
        [&] { return Log().find("line late: cannot open", before) != std::string::npos; }))
        << Log();
    rack = std::make_unique<OSimProcess>(std::vector<std::string>{"--rtu", "--unit", "6"});
    ASSERT_EQ(::symlink(rack->Device().c_str(), link.c_str()), 0);
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/late/6/status|0|1|{\"state\":\"online\"")) << Log();
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/late/6/values|0|0|{\"unit_id\":6,")) << Log();
}

// Brokers a Mosquitto will not play, stood in for: one that takes messages
// and drops the connection before acknowledging them (twice), and one that
// speaks only MQTT 3.1.1. Every record reaches the broker, none twice on one
// connection, and all leave the outbox.
TEST_F(GatewayProgram, EveryRecordOncePerConnectionWhateverTheBroker)
{
    const struct
    {
        const char* m_pszName;
        OMqttStandIn::OPolicy m_Policy;
        const char* m_pszConnected;
    } cases[] = {
        {"drops twice before acknowledging", {true, true, 2, 12}, "(MQTT 5)"},
        {"speaks MQTT 3.1.1 only", {false, true, 0, 0}, "(MQTT 3.1.1: the broker speaks no MQTT 5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        std::filesystem::remove_all(State());
        ::unlink(m_Dir.File("gateway.log").c_str());
        OMqttStandIn broker(c.m_Policy);
        Prefill("rack/1", 1, 60);
        const std::string topic = "vorn/harbor/rack/1/batch";
        StartGateway(WriteConfig(broker.Port(), {{"rack", m_Dir.File("no-such-tty"), "1"}}));
        auto all = [&]
        {
            std::set<std::string> seen;
            for (const OMqttStandIn::OPublish& p : broker.Publishes())
                if (p.m_strTopic == topic && p.m_nConnection == broker.Connections())
                    seen.insert(p.m_strPayload);
            return seen.size() == 60;
        };
        ASSERT_TRUE(WaitUntil(all, kLongMs)) << Log();
        ASSERT_TRUE(WaitForLog("60 records acknowledged since start", kLongMs)) << Log();
        EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
        EXPECT_NE(Log().find(c.m_pszConnected), std::string::npos) << Log();
        std::map<std::pair<int, std::string>, int> copies;
        for (const OMqttStandIn::OPublish& p : broker.Publishes())
            if (p.m_strTopic == topic)
                ++copies[{p.m_nConnection, p.m_strPayload}];
        for (const auto& [key, n] : copies)
            EXPECT_EQ(n, 1) << "connection " << key.first << ": " << key.second;
        // One connection per drop and the last; a 3.1.1 broker turned MQTT 5 down first.
        EXPECT_EQ(broker.Connections(),
                  c.m_Policy.m_nDropConnections + 1 + (c.m_Policy.m_bSpeaksMqtt5 ? 0 : 1));
        EXPECT_TRUE(Left().empty());
    }
}

// A broker whose access list does not allow a topic: under MQTT 5 its
// acknowledgement says so; those records stay in the outbox, the log names
// the topic and the reason once, and the health message counts them.
TEST_F(GatewayProgram, ARecordTheBrokerRefusesStaysInTheOutbox)
{
    m_Dir.Write("acl",
                "topic read vorn/#\ntopic write vorn/harbor/rack/#\n"
                "topic write vorn/harbor/gateway/#\n",
                0644);
    OMosquittoBroker broker(m_Dir.Path());
    broker.AddConfig("acl_file " + m_Dir.File("acl") + "\n");
    ASSERT_TRUE(broker.Start());
    Prefill("rack/1", 1, 5);
    Prefill("yard/2", 100, 3);
    OSubscriber sub(broker.Port(), "vorn/#");
    StartGateway(WriteConfig(broker.Port(), {{"rack", m_Dir.File("no-such-tty"), "1"}}));
    for (int t = 1; t <= 5; ++t)
        EXPECT_TRUE(sub.WaitFor("vorn/harbor/rack/1/batch|0|1|{\"ticket\":" + std::to_string(t)))
            << Log();
    ASSERT_TRUE(WaitForLog("broker: refused a message on vorn/harbor/yard/2/batch: Not "
                           "authorized (reason code 0x87)"))
        << Log();
    OSubscriber health(broker.Port(), "vorn/harbor/rack/health");
    static const std::regex refused("\"refused\":([0-9]+)\\}\\}");
    EXPECT_TRUE(health.WaitUntilLines(
        [&](const auto& lines)
        {
            std::smatch m;
            return !lines.empty() && std::regex_search(lines.back(), m, refused) &&
                   std::stoi(m[1]) >= 3;
        },
        kLongMs))
        << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
    EXPECT_EQ(LogCount("refused a message on vorn/harbor/yard/2/batch"), 1) << Log();
    for (const std::string& line : sub.Lines())
        EXPECT_EQ(line.find("yard"), std::string::npos) << line;
    std::vector<int64_t> left;
    for (const OOutboxRecord& r : Left())
        left.push_back(r.m_nTicket);
    EXPECT_EQ(left, (std::vector<int64_t>{100, 101, 102}));
}

// An outbox that cannot be opened at start (here one a newer gateway wrote)
// costs the records only: values and statuses are published, the log says
// records are not taken. An empty outbox file is moved aside and said so.
TEST_F(GatewayProgram, AnOutboxThatCannotBeOpenedCostsOnlyTheRecords)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "1"});
    const std::string conf = WriteConfig(broker.Port(), {{"rack", rack.Device(), "1"}});
    ASSERT_EQ(::mkdir(State().c_str(), 0750), 0);
    const std::string outbox = State() + "/" + OOutbox::kFileName;
    ASSERT_EQ(
        std::system(("sqlite3 '" + outbox + "' 'PRAGMA user_version=99' >/dev/null 2>&1").c_str()),
        0)
        << "the sqlite3 program writes a file of a newer format";
    OSubscriber sub(broker.Port(), "vorn/harbor/rack/1/+");
    Listening(sub, broker.Port(), "vorn/harbor/rack/1/listening");
    StartGateway(conf);
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/rack/1/status|0|1|{\"state\":\"online\"")) << Log();
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/rack/1/values|0|0|{\"unit_id\":1,")) << Log();
    EXPECT_TRUE(WaitForLog("written by a newer gateway (format 99; this one knows 2); batch and "
                           "alarm records are not taken"))
        << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
    for (const std::string& line : sub.Lines())
        EXPECT_EQ(line.find("/batch|"), std::string::npos) << line;

    std::filesystem::remove_all(State());
    ASSERT_EQ(::mkdir(State().c_str(), 0750), 0);
    std::ofstream(outbox).close(); // zero bytes
    StartGateway(conf);
    EXPECT_TRUE(WaitForLog(outbox + " was damaged (it is empty (0 bytes)); it was moved to " +
                           outbox + ".corrupt-"))
        << Log();
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/rack/1/batch|0|1|", kLongMs)) << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
}

// The outbox at its limit (outbox_limit) while the broker is away: no new
// record is taken and none deleted, the log says which tickets are at risk;
// once the broker takes the backlog, every batch still in the unit follows.
TEST_F(GatewayProgram, AtItsLimitTheOutboxKeepsWhatItHasAndTakesAgainLater)
{
    OMosquittoBroker broker(m_Dir.Path(), true);
    ASSERT_TRUE(broker.Start());
    const std::vector<std::string> session = {"-c", "-i", "vorn-test-limit"};
    {
        OSubscriber subscribe(broker.Port(), "vorn/harbor/+/+/batch", session);
        EXPECT_TRUE(WaitUntil([&] { return PortAccepts(broker.Port()); }));
        Clock().SleepMs(300); // the session is made
    }
    broker.Stop();
    // An earlier run's records, up to a little below the limit: the unit's
    // history fills the rest.
    int old = 0;
    {
        ::mkdir(State().c_str(), 0750);
        OOutbox outbox;
        ASSERT_TRUE(outbox.Open(State() + "/" + OOutbox::kFileName)) << outbox.Error();
        while (outbox.Figures().m_nBytes < (1 << 20) - 16 * 1024)
        {
            ++old;
            ASSERT_EQ(outbox.Add("vorn/harbor/old/9/batch",
                                 "{\"ticket\":" + std::to_string(old) + ",\"pad\":\"" +
                                     std::string(8000, 'x') + "\"}",
                                 1, "old/9", OOutboxKind::Batch, old),
                      OOutbox::OAdded::Added);
        }
    }
    OSimProcess rack({"--rtu", "--unit", "1", "--batch-every", "1"});
    StartGateway(WriteConfig(broker.Port(), {{"rack", rack.Device(), "1"}}, "outbox_limit = 1M\n"));
    ASSERT_TRUE(WaitForLog("outbox: full: its ", kLongMs)) << Log();
    // Which tickets are at risk, and when: the unit keeps its last fifty.
    static const std::regex risk("line rack: unit 1: the outbox is full \\(outbox_limit\\): the "
                                 "batches after ticket ([0-9]+) stay in the unit, which keeps its "
                                 "last 50; from ticket ([0-9]+) on they are lost once ticket "
                                 "([0-9]+) has ended");
    ASSERT_TRUE(WaitUntil([&] { return std::regex_search(Log(), risk); }, kLongMs)) << Log();
    const std::string log = Log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, risk));
    EXPECT_EQ(std::stoi(m[2]), std::stoi(m[1]) + 1);
    EXPECT_EQ(std::stoi(m[3]), std::stoi(m[1]) + 51);
    Clock().SleepMs(2000); // batches end meanwhile
    ASSERT_TRUE(broker.Start());
    OSubscriber sub(broker.Port(), "vorn/harbor/+/+/batch", session);
    EXPECT_TRUE(WaitForLog("outbox: below its limit again", kLongMs)) << Log();
    // The old records, and the unit's history with the batches ended meanwhile.
    const std::string rack1 = "vorn/harbor/rack/1/batch";
    ASSERT_TRUE(sub.WaitUntilLines(
        [&](const auto& l)
        {
            return int(Tickets(l, "vorn/harbor/old/9/batch").size()) >= old &&
                   Tickets(l, rack1).size() >= 55; // the history, and batches ended since
        },
        kLongMs))
        << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
    std::vector<int> all(size_t(old), 0);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(Tickets(sub.Lines(), "vorn/harbor/old/9/batch"), all); // none deleted
    ExpectEveryTicketInOrder(Tickets(sub.Lines(), rack1));
    EXPECT_EQ(LogCount("outbox: full:"), 1) << Log();
}

// A full disk during a run: said once, tried again with a growing pause,
// never a record sent again while its acknowledgement waits to be written;
// once there is room, every batch still in the unit is published.
TEST_F(GatewayProgram, AFullDiskIsAStateNotALoop)
{
    OSmallFileSystem disk(8 << 20);
    if (!disk.Ok())
        GTEST_SKIP() << "no small file system to fill: " << disk.Why();
    m_strState = disk.Path();
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "2", "--batch-every", "0.5"});
    const std::string topic = "vorn/harbor/rack/2/batch";
    OSubscriber sub(broker.Port(), topic);
    StartGateway(WriteConfig(broker.Port(), {{"rack", rack.Device(), "2"}}));
    ASSERT_TRUE(
        sub.WaitUntilLines([&](const auto& l) { return Tickets(l, topic).size() >= 52; }, kLongMs))
        << Log();
    disk.Fill();
    ASSERT_TRUE(WaitForLog("database or disk is full", kLongMs)) << Log();
    Clock().SleepMs(4000); // forty seconds of the gateway's time, eight batches of the unit's
    const int said = LogCount("database or disk is full");
    EXPECT_LE(said, 3) << Log(); // once for the line, once for the acknowledgements at most
    disk.Free();
    const int lastBefore = Tickets(sub.Lines(), topic).back();
    ASSERT_TRUE(sub.WaitUntilLines(
        [&](const auto& l) { return Tickets(l, topic).back() >= lastBefore + 10; }, kLongMs))
        << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
    ExpectEveryTicketInOrder(Tickets(sub.Lines(), topic));
    std::map<int, int> copies;
    for (int t : Tickets(sub.Lines(), topic))
        EXPECT_EQ(++copies[t], 1) << "ticket " << t; // one connection: each once
}

// A full disk at start: the gateway runs, publishes values and statuses,
// says records are not taken, and takes them once there is room.
TEST_F(GatewayProgram, AFullDiskAtStartCostsOnlyTheRecordsUntilThereIsRoom)
{
    OSmallFileSystem disk(4 << 20);
    if (!disk.Ok())
        GTEST_SKIP() << "no small file system to fill: " << disk.Why();
    m_strState = disk.Path();
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "4"});
    OSubscriber sub(broker.Port(), "vorn/harbor/rack/4/+");
    Listening(sub, broker.Port(), "vorn/harbor/rack/4/listening");
    disk.Fill();
    StartGateway(WriteConfig(broker.Port(), {{"rack", rack.Device(), "4"}}));
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/rack/4/status|0|1|{\"state\":\"online\"")) << Log();
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/rack/4/values|0|0|{\"unit_id\":4,")) << Log();
    EXPECT_TRUE(WaitForLog("database or disk is full")) << Log();
    EXPECT_TRUE(WaitForLog("batch and alarm records are not taken (they stay in the units) until "
                           "it can be opened, values and statuses are published"))
        << Log();
    for (const std::string& line : sub.Lines())
        EXPECT_EQ(line.find("/batch|"), std::string::npos) << line;
    disk.Free();
    EXPECT_TRUE(WaitForLog("outbox: opened " + disk.Path() + "/" + OOutbox::kFileName +
                               ": batch and alarm records are taken again",
                           kLongMs))
        << Log();
    EXPECT_TRUE(sub.WaitFor("vorn/harbor/rack/4/batch|0|1|", kLongMs)) << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
}

// Alarms raised with no batch ending are published promptly, each once.
TEST_F(GatewayProgram, AlarmsWithoutABatchEndArePublished)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    OSimProcess rack({"--rtu", "--unit", "3", "--alarm-every", "1"});
    const std::string alarm = "vorn/harbor/rack/3/alarm";
    OSubscriber sub(broker.Port(), "vorn/harbor/rack/3/#");
    Listening(sub, broker.Port(), "vorn/harbor/rack/3/listening");
    StartGateway(WriteConfig(broker.Port(), {{"rack", rack.Device(), "3"}}));
    // The history first (fifty records), then the alarms as they come.
    auto alarms = [&](const std::vector<std::string>& lines)
    {
        std::vector<std::string> a;
        for (const std::string& l : lines)
            if (l.rfind(alarm + "|", 0) == 0)
                a.push_back(l);
        return a;
    };
    ASSERT_TRUE(sub.WaitUntilLines([&](const auto& l) { return alarms(l).size() >= 50; }, kLongMs))
        << Log();
    const size_t history = alarms(sub.Lines()).size();
    ASSERT_TRUE(
        sub.WaitUntilLines([&](const auto& l) { return alarms(l).size() >= history + 4; }, kLongMs))
        << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
    const std::vector<std::string> all = alarms(sub.Lines());
    std::set<std::string> seen;
    for (const std::string& line : all)
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    // The ones raised since: the unit's own, a flow above its maximum.
    for (size_t i = history; i < all.size(); ++i)
        EXPECT_NE(all[i].find("Maximum Flow"), std::string::npos) << all[i];
    EXPECT_EQ(LogCount("batch queued") + LogCount("batches queued"), 1) << Log(); // the history
}

// A device the gateway may not open: the log says why in the port's words
// (who may open it), not that the port is busy.
TEST_F(GatewayProgram, ADeviceWithoutPermissionSaysWhoMayOpenIt)
{
    OMosquittoBroker broker(m_Dir.Path());
    ASSERT_TRUE(broker.Start());
    const std::string device = m_Dir.Write("ttyLocked", "", 0600);
    // Root opens whatever the mode says: the gateway runs as nobody then.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
    {
        ASSERT_EQ(::chown(device.c_str(), 0, 0), 0);
        ::chmod(m_Dir.Path().c_str(), 0777);
        ::mkdir(State().c_str(), 0777);
        ::chmod(State().c_str(), 0777);
    }
    else
        ::chmod(device.c_str(), 0000);
    const std::string conf = WriteConfig(broker.Port(), {{"rack", device, "1"}});
    ::chmod(conf.c_str(), 0644);
    std::vector<std::string> argv = {VORN_GATEWAY, "--config", conf};
    m_nGateway = SpawnChild(argv, m_Dir.File("gateway.log"), -1, {"VORN_GATEWAY_TIME_SCALE=10"},
                            asRoot ? 65534 : -1);
    EXPECT_TRUE(
        WaitForLog("line rack: cannot open " + device +
                   ": Permission denied: only the "
                   "user '" +
                   (asRoot ? std::string("root") : std::string(::getpwuid(::geteuid())->pw_name)) +
                   "' may open the device"))
        << Log();
    EXPECT_EQ(Log().find("busy"), std::string::npos) << Log();
    EXPECT_EQ(StopGateway(SIGTERM), 0) << Log();
}

} // namespace
