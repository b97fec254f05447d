#include "gateway/OGatewayConfig.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const char* const kBroker = "[broker]\nurl = mqtt://localhost\n";
const char* const kGateway = "[gateway]\nsite = harbor\n";
const char* const kLine = "[line rack1]\ndevice = /dev/ttyUSB0\nframing = rtu\nunits = 1\n";

std::string Conf(const std::string& broker, const std::string& gateway, const std::string& lines)
{
    return broker + gateway + lines;
}

TEST(OGatewayConfig, AFullFileGivesEverySetting)
{
    const std::string text = "; a site with two racks\n"
                             "[broker]\n"
                             "url = mqtts://broker.example:8884/   ; TLS\n"
                             "ca = /etc/ssl/certs\n"
                             "\n"
                             "[gateway]\n"
                             "# where and how often\n"
                             "site = harbor north\n"
                             "state = state\n"
                             "interval = 2.5\n"
                             "[line rack1]\r\n"
                             "device = /dev/serial/by-id/usb-FTDI-if00-port0\r\n"
                             "framing = ascii\r\n"
                             "baud = 9600\r\n"
                             "parity = even\r\n"
                             "units = 1, 2,7\r\n"
                             "[line rack2]\n"
                             "device = tcp://10.0.0.5:4001\n"
                             "framing = rtu\n"
                             "units = 3\n";
    OGatewayConfig c;
    ASSERT_TRUE(c.Parse(text, "/etc/vorn/gateway.conf")) << c.ErrorText();
    EXPECT_TRUE(c.Broker().m_bTls);
    EXPECT_EQ(c.Broker().m_strHost, "broker.example");
    EXPECT_EQ(c.Broker().m_nPort, 8884);
    EXPECT_EQ(c.Broker().m_strCaPath, "/etc/ssl/certs");
    EXPECT_EQ(c.Site(), "harbor north");
    EXPECT_EQ(c.StateDirectory(), "/etc/vorn/state"); // beside the file
    EXPECT_EQ(c.IntervalMs(), 2500);
    ASSERT_EQ(c.Lines().size(), 2u);
    const OGatewayLineConfig& a = c.Lines()[0];
    EXPECT_EQ(a.m_strName, "rack1");
    EXPECT_EQ(a.m_strDevice, "/dev/serial/by-id/usb-FTDI-if00-port0");
    EXPECT_EQ(a.m_nFraming, OFraming::Ascii);
    EXPECT_EQ(a.m_nBaud, 9600);
    EXPECT_EQ(a.m_nParity, OParity::Even);
    EXPECT_EQ(a.m_units, (std::vector<int>{1, 2, 7}));
    EXPECT_EQ(a.m_nFileLine, 11);
    const OGatewayLineConfig& b = c.Lines()[1];
    EXPECT_EQ(b.m_strDevice, "tcp://10.0.0.5:4001");
    EXPECT_EQ(b.m_nFraming, OFraming::Rtu);
    EXPECT_EQ(b.m_nBaud, 19200);
    EXPECT_EQ(b.m_nParity, OParity::None);
}

struct ODefaultCase
{
    const char* m_pszBroker;
    const char* m_pszLine;
    bool m_bTls;
    int m_nPort;
    OParity m_nParity;
};

TEST(OGatewayConfig, DefaultsFollowTheSchemeAndTheFraming)
{
    const ODefaultCase cases[] = {
        {"[broker]\nurl = mqtt://h\n", kLine, false, 1883, OParity::None},
        {"[broker]\nurl = mqtts://h\n", kLine, true, 8883, OParity::None},
        {"[broker]\nurl = mqtt://[::1]:1999\n", kLine, false, 1999, OParity::None},
        {kBroker, "[line a]\ndevice = /dev/ttyS0\nframing = ascii\nunits = 1\n", false, 1883,
         OParity::Odd},
    };
    for (const ODefaultCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszBroker);
        OGatewayConfig c;
        ASSERT_TRUE(c.Parse(Conf(k.m_pszBroker, kGateway, k.m_pszLine), "gateway.conf"))
            << c.ErrorText();
        EXPECT_EQ(c.Broker().m_bTls, k.m_bTls);
        EXPECT_EQ(c.Broker().m_nPort, k.m_nPort);
        EXPECT_EQ(c.Lines()[0].m_nParity, k.m_nParity);
        EXPECT_EQ(c.StateDirectory(), OGatewayConfig::kDefaultState);
        EXPECT_EQ(c.IntervalMs(), 1000);
        EXPECT_EQ(c.OutboxLimitBytes(), int64_t(1) << 30); // 1 GiB
        // TLS without a ca key trusts the system's certificates.
        EXPECT_EQ(c.Broker().m_strCaPath, k.m_bTls ? OGatewayConfig::kSystemCaPath : "");
    }
}

struct OErrorCase
{
    const char* m_pszName;
    std::string m_strText;
    std::string m_strError; // the whole first message
};

TEST(OGatewayConfig, EveryMistakeNamesFileLineAndKey)
{
    const std::string b = kBroker, g = kGateway, l = kLine;
    const std::string l1 = "[line rack1]\ndevice = /dev/ttyUSB0\nframing = rtu\n"; // lines 5..7
    const OErrorCase cases[] = {
        // The lines: broker 1-2, gateway 3-4, line from 5.
        {"unknown key", Conf(b, g, l1 + "baudrate = 9600\nunits = 1\n"),
         "gateway.conf:8: unknown key \"baudrate\" in [line rack1]"},
        {"missing device", Conf(b, g, "[line rack1]\nframing = rtu\nunits = 1\n"),
         "gateway.conf:5: [line rack1] has no \"device\" (a device path or tcp://HOST:PORT)"},
        {"missing units", Conf(b, g, l1),
         "gateway.conf:5: [line rack1] has no \"units\" (addresses 1..247, as 1,2,7)"},
        {"missing framing", Conf(b, g, "[line rack1]\ndevice = /dev/ttyS0\nunits = 1\n"),
         "gateway.conf:5: [line rack1] has no \"framing\" (rtu or ascii)"},
        {"baud", Conf(b, g, l1 + "baud = 115200\nunits = 1\n"),
         "gateway.conf:8: baud \"115200\" in [line rack1] is not 1200, 2400, 4800, 9600 or "
         "19200"},
        {"unit 0", Conf(b, g, l1 + "units = 0\n"),
         "gateway.conf:8: unit \"0\" in [line rack1] is not an address from 1 to 247"},
        {"unit 248", Conf(b, g, l1 + "units = 1,248\n"),
         "gateway.conf:8: unit \"248\" in [line rack1] is not an address from 1 to 247"},
        {"empty unit", Conf(b, g, l1 + "units = 1,,2\n"),
         "gateway.conf:8: unit \"\" in [line rack1] is not an address from 1 to 247"},
        {"unit twice", Conf(b, g, l1 + "units = 1, 2, 1\n"),
         "gateway.conf:8: unit 1 given twice in [line rack1]"},
        {"framing", Conf(b, g, "[line r]\ndevice = /dev/ttyS0\nframing = tcp\nunits = 1\n"),
         "gateway.conf:7: framing \"tcp\" in [line r] is not rtu or ascii"},
        {"parity", Conf(b, g, l1 + "parity = mark\nunits = 1\n"),
         "gateway.conf:8: parity \"mark\" in [line rack1] is not none, odd or even"},
        {"parity with rtu", Conf(b, g, l1 + "parity = odd\nunits = 1\n"),
         "gateway.conf:8: parity \"odd\" in [line rack1] does not go with rtu framing, which "
         "runs without parity (8-N-1)"},
        {"relative device", Conf(b, g, "[line r]\ndevice = ttyUSB0\nframing = rtu\nunits = 1\n"),
         "gateway.conf:6: device \"ttyUSB0\" in [line r] is not an absolute device path or "
         "tcp://HOST:PORT"},
        {"tcp without port", Conf(b, g, "[line r]\ndevice = tcp://host\nframing = rtu\nunits=1\n"),
         "gateway.conf:6: device \"tcp://host\" in [line r] is not an absolute device path or "
         "tcp://HOST:PORT"},
        {"device twice",
         Conf(b, g, l + "[line b]\ndevice = /dev/ttyUSB0\nframing = rtu\nunits=2\n"),
         "gateway.conf:10: device \"/dev/ttyUSB0\" in [line b] is the device of [line rack1] "
         "too: one line, one section"},
        {"line twice",
         Conf(b, g, l + "[line rack1]\ndevice = /dev/ttyS1\nframing = rtu\nunits=2\n"),
         "gateway.conf:9: line \"rack1\" given twice (first on line 5)"},
        {"line name +", Conf(b, g, "[line a+b]\ndevice = /dev/ttyS0\nframing = rtu\nunits = 1\n"),
         "gateway.conf:5: line name \"a+b\" cannot be an MQTT topic level: it holds \"+\""},
        {"line name #", Conf(b, g, "[line #1]\ndevice = /dev/ttyS0\nframing = rtu\nunits = 1\n"),
         "gateway.conf:5: line name \"#1\" cannot be an MQTT topic level: it holds \"#\""},
        {"line name /", Conf(b, g, "[line a/b]\ndevice = /dev/ttyS0\nframing = rtu\nunits = 1\n"),
         "gateway.conf:5: line name \"a/b\" cannot be an MQTT topic level: it holds \"/\""},
        {"line name control",
         Conf(b, g, "[line a\x01]\ndevice = /dev/ttyS0\nframing = rtu\nunits = 1\n"),
         "gateway.conf:5: line name \"a\\x01\" cannot be an MQTT topic level: it holds a control "
         "character"},
        {"line name not UTF-8",
         Conf(b, g,
              "[line r\xe4"
              "ck]\ndevice = /dev/ttyS0\nframing = rtu\nunits = 1\n"),
         "gateway.conf:5: line name \"r\xe4"
         "ck\" cannot be an MQTT topic level: it is not valid "
         "UTF-8"},
        {"line named gateway",
         Conf(b, g, "[line gateway]\ndevice = /dev/ttyS0\nframing = rtu\nunits = 1\n"),
         "gateway.conf:5: line name \"gateway\" is taken by the gateway's own topics "
         "(vorn/SITE/gateway/status)"},
        {"line without name", Conf(b, g, "[line]\ndevice = /dev/ttyS0\n"),
         "gateway.conf:5: a [line] section needs a name: [line NAME]"},
        {"site /", Conf(b, "[gateway]\nsite = a/b\n", l),
         "gateway.conf:4: site \"a/b\" in [gateway] cannot be an MQTT topic level: it holds \"/\""},
        {"site empty", Conf(b, "[gateway]\nsite =\n", l),
         "gateway.conf:4: site \"\" in [gateway] cannot be an MQTT topic level: it is empty"},
        {"no site", Conf(b, "[gateway]\ninterval = 1\n", l),
         "gateway.conf:3: [gateway] has no \"site\" (the first topic level under vorn/)"},
        {"interval 0", Conf(b, g + "interval = 0\n", l),
         "gateway.conf:5: interval \"0\" in [gateway] is not a number of seconds from 0.1 to 3600"},
        {"interval long", Conf(b, g + "interval = 3601\n", l),
         "gateway.conf:5: interval \"3601\" in [gateway] is not a number of seconds from 0.1 to "
         "3600"},
        {"interval text", Conf(b, g + "interval = 1s\n", l),
         "gateway.conf:5: interval \"1s\" in [gateway] is not a number of seconds from 0.1 to "
         "3600"},
        {"url scheme", Conf("[broker]\nurl = tcp://h:1883\n", g, l),
         "gateway.conf:2: url \"tcp://h:1883\" in [broker] is not mqtt://HOST[:PORT] or "
         "mqtts://HOST[:PORT]"},
        {"url port 0", Conf("[broker]\nurl = mqtt://h:0\n", g, l),
         "gateway.conf:2: url \"mqtt://h:0\" in [broker] has a port outside 1..65535"},
        {"url port big", Conf("[broker]\nurl = mqtt://h:65536\n", g, l),
         "gateway.conf:2: url \"mqtt://h:65536\" in [broker] has a port outside 1..65535"},
        {"url no host", Conf("[broker]\nurl = mqtt://:1883\n", g, l),
         "gateway.conf:2: url \"mqtt://:1883\" in [broker] has no host"},
        {"url credentials", Conf("[broker]\nurl = mqtt://u:secret@h\n", g, l),
         "gateway.conf:2: url \"mqtt://u:secret@h\" in [broker] holds credentials: give username "
         "and password_file instead"},
        {"url path", Conf("[broker]\nurl = mqtt://h/x\n", g, l),
         "gateway.conf:2: url \"mqtt://h/x\" in [broker] has a path: give mqtt://HOST[:PORT] or "
         "mqtts://HOST[:PORT]"},
        {"url bare IPv6", Conf("[broker]\nurl = mqtt://::1:1883\n", g, l),
         "gateway.conf:2: url \"mqtt://::1:1883\" in [broker] has an IPv6 address without "
         "brackets: write [ADDR]:PORT"},
        {"no url", Conf("[broker]\nusername = u\n", g, l),
         "gateway.conf:1: [broker] has no \"url\" (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])"},
        {"ca without TLS", Conf(b + "ca = /etc/ssl/certs\n", g, l),
         "gateway.conf:3: ca in [broker] needs an mqtts:// url"},
        {"password_file without username", Conf(b + "password_file = pw\n", g, l),
         "gateway.conf:3: password_file in [broker] needs username: MQTT sends a password only "
         "with a user name"},
        {"duplicate key", Conf(b + "url = mqtt://other\n", g, l),
         "gateway.conf:3: key \"url\" given twice in [broker] (first on line 2)"},
        {"duplicate section", Conf(b, g, l + "[broker]\nurl = mqtt://other\n"),
         "gateway.conf:9: section [broker] given twice (first on line 1)"},
        {"unknown section", Conf(b, g, l + "[lines x]\n"),
         "gateway.conf:9: unknown section [lines x] (known: [broker], [gateway], [line NAME], "
         "[server])"},
        {"key before section", "url = mqtt://h\n" + Conf(b, g, l),
         "gateway.conf:1: key \"url\" comes before any section"},
        {"no equals", Conf(b, g, l + "units 2\n"),
         "gateway.conf:9: expected KEY = VALUE: \"units 2\""},
        {"open header", Conf(b, g, "[line x\n"), "gateway.conf:5: expected [SECTION]: \"[line x\""},
        {"no broker", Conf("", g, l),
         "gateway.conf: no [broker] section: the gateway needs url = mqtt://HOST[:PORT]"},
        {"no gateway", Conf(b, "", l),
         "gateway.conf: no [gateway] section: the gateway needs site = NAME"},
        {"no line", Conf(b, g, ""),
         "gateway.conf: no [line NAME] section: there is nothing to "
         "publish"},
    };
    for (const OErrorCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszName);
        OGatewayConfig c;
        EXPECT_FALSE(c.Parse(k.m_strText, "gateway.conf"));
        ASSERT_FALSE(c.Errors().empty());
        EXPECT_EQ(c.Errors()[0], k.m_strError) << c.ErrorText();
    }
}

TEST(OGatewayConfig, AllMistakesOfAFileAreToldInTheOrderOfItsLines)
{
    const std::string text = Conf(kBroker, "[gateway]\nsite = a#b\ninterval = -1\n",
                                  "[line r]\ndevice = /dev/ttyS0\nframing = rtu\n"
                                  "baud = 300\nunits = 1,1\nspeed = 3\n");
    OGatewayConfig c;
    EXPECT_FALSE(c.Parse(text, "g.conf"));
    ASSERT_EQ(c.Errors().size(), 5u) << c.ErrorText();
    const char* const lines[] = {"g.conf:4:", "g.conf:5:", "g.conf:9:", "g.conf:10:", "g.conf:11:"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(c.Errors()[i].rfind(lines[i], 0), 0u) << c.Errors()[i];
    EXPECT_TRUE(c.Lines().empty()); // a line with a mistake is not taken half-read
}

TEST(OGatewayConfig, AFileThatCannotBeReadIsNamed)
{
    OTempFolder dir;
    OGatewayConfig c;
    EXPECT_FALSE(c.Load(dir.File("missing.conf")));
    ASSERT_EQ(c.Errors().size(), 1u);
    EXPECT_EQ(c.Errors()[0], dir.File("missing.conf") + ": No such file or directory");
    EXPECT_FALSE(c.Load(dir.Path()));
    EXPECT_NE(c.ErrorText().find(dir.Path()), std::string::npos);

    const std::string path = dir.Write("gateway.conf", Conf(kBroker, kGateway, kLine));
    EXPECT_TRUE(c.Load(path)) << c.ErrorText();
    EXPECT_EQ(c.Site(), "harbor");
}

struct OPasswordCase
{
    const char* m_pszName;
    const char* m_pszContents; // nullptr: no file
    mode_t m_nMode;
    const char* m_pszPassword; // nullptr: refused
    const char* m_pszError;    // a part of the message
};

TEST(OGatewayConfig, ThePasswordComesFromAFileOthersCannotRead)
{
    const OPasswordCase cases[] = {
        {"owner only", "s3cret\n", 0600, "s3cret", nullptr},
        {"group may read", "s3cret\r\nsecond line\n", 0640, "s3cret", nullptr},
        {"no newline", "s3cret", 0400, "s3cret", nullptr},
        {"readable by others", "s3cret\n", 0644, nullptr,
         "can be read by others (mode 0644); allow only its owner and group: chmod o-rwx"},
        {"writable by others", "s3cret\n", 0602, nullptr,
         "can be written by others (mode 0602); allow only its owner and group: chmod o-rwx"},
        {"missing", nullptr, 0600, nullptr, "No such file or directory"},
        {"empty first line", "\nlater\n", 0600, nullptr, "holds no password on its first line"},
    };
    for (const OPasswordCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszName);
        OTempFolder dir;
        if (k.m_pszContents)
            dir.Write("pw", k.m_pszContents, k.m_nMode);
        const std::string conf = dir.File("gateway.conf");
        OGatewayConfig c;
        const bool ok = c.Parse(
            Conf(std::string(kBroker) + "username = gw\npassword_file = pw\n", kGateway, kLine),
            conf);
        if (k.m_pszPassword)
        {
            ASSERT_TRUE(ok) << c.ErrorText();
            EXPECT_EQ(c.Broker().m_strPassword, k.m_pszPassword);
            EXPECT_EQ(c.Broker().m_strUsername, "gw");
            EXPECT_EQ(c.Broker().m_strPasswordFile, dir.File("pw"));
        }
        else
        {
            ASSERT_FALSE(ok);
            ASSERT_EQ(c.Errors().size(), 1u) << c.ErrorText();
            EXPECT_EQ(c.Errors()[0].rfind(conf + ":4: password_file in [broker]", 0), 0u)
                << c.Errors()[0];
            EXPECT_NE(c.Errors()[0].find(k.m_pszError), std::string::npos) << c.Errors()[0];
            EXPECT_TRUE(c.Broker().m_strPassword.empty());
        }
    }
}

TEST(OGatewayConfig, TlsFilesMustBeThereAndTheKeyPrivate)
{
    OTempFolder dir;
    dir.Write("ca.pem", "-----BEGIN CERTIFICATE-----\n", 0644);
    dir.Write("client.pem", "-----BEGIN CERTIFICATE-----\n", 0644);
    dir.Write("client.key", "-----BEGIN PRIVATE KEY-----\n", 0600);
    dir.Write("open.key", "-----BEGIN PRIVATE KEY-----\n", 0644);
    const std::string conf = dir.File("gateway.conf");
    const std::string tls = "[broker]\nurl = mqtts://h\n";

    OGatewayConfig c;
    ASSERT_TRUE(c.Parse(
        Conf(tls + "ca = ca.pem\ncert = client.pem\nkey = client.key\n", kGateway, kLine), conf))
        << c.ErrorText();
    EXPECT_EQ(c.Broker().m_strCaFile, dir.File("ca.pem"));
    EXPECT_EQ(c.Broker().m_strCaPath, "");
    EXPECT_EQ(c.Broker().m_strCertFile, dir.File("client.pem"));
    EXPECT_EQ(c.Broker().m_strKeyFile, dir.File("client.key"));

    const struct
    {
        std::string m_strKeys, m_strError;
    } refused[] = {
        {"ca = none.pem\n",
         conf + ":3: ca in [broker]: " + dir.File("none.pem") + ": No such file or directory"},
        {"cert = client.pem\nkey = open.key\n", conf +
                                                    ":4: key in [broker]: " + dir.File("open.key") +
                                                    " can be read by others (mode 0644); allow "
                                                    "only its owner and group: chmod o-rwx " +
                                                    dir.File("open.key")},
        {"cert = client.pem\n", conf + ":3: cert in [broker] needs key too: a client "
                                       "certificate goes with its private key"},
    };
    for (const auto& k : refused)
    {
        SCOPED_TRACE(k.m_strKeys);
        EXPECT_FALSE(c.Parse(Conf(tls + k.m_strKeys, kGateway, kLine), conf));
        ASSERT_FALSE(c.Errors().empty());
        EXPECT_EQ(c.Errors()[0], k.m_strError);
    }
}

TEST(OGatewayConfig, ServedLinesAndModbusTcpDevices)
{
    OTempFolder dir;
    dir.Write("ca.pem", "-----BEGIN CERTIFICATE-----\n", 0644);
    dir.Write("gw.pem", "-----BEGIN CERTIFICATE-----\n", 0644);
    dir.Write("gw.key", "-----BEGIN PRIVATE KEY-----\n", 0640);
    dir.Write("open.key", "-----BEGIN PRIVATE KEY-----\n", 0644);
    const std::string conf = dir.File("gateway.conf");
    const std::string server =
        "[server]\nca = ca.pem\ncert = gw.pem\nkey = gw.key\nwrite_roles = engineer, "
        "operator\n";
    const std::string text = Conf(kBroker, kGateway,
                                  "[line rack1]\n"
                                  "device = /dev/ttyUSB0\n"
                                  "framing = rtu\n"
                                  "units = 1\n"
                                  "serve = 127.0.0.1:1502\n"
                                  "serve_tls = 0.0.0.0:802\n"
                                  "[line far]\n"
                                  "device = mbaps://10.0.0.9\n"
                                  "units = 4\n"
                                  "ca = ca.pem\ncert = gw.pem\nkey = gw.key\n"
                                  "serve = [::]:1503\n"
                                  "allow_plain_remote = yes\n" +
                                      server);
    OGatewayConfig c;
    ASSERT_TRUE(c.Parse(text, conf)) << c.ErrorText();
    ASSERT_EQ(c.Lines().size(), 2u);
    const OGatewayLineConfig& a = c.Lines()[0];
    EXPECT_EQ(a.m_strServe, "127.0.0.1:1502");
    EXPECT_EQ(a.m_strServeTls, "0.0.0.0:802");
    EXPECT_FALSE(a.m_bAllowPlainRemote);
    EXPECT_TRUE(a.m_Tls.Empty());
    const OGatewayLineConfig& b = c.Lines()[1];
    EXPECT_EQ(b.m_strDevice, "mbaps://10.0.0.9");
    EXPECT_EQ(b.m_Tls, (OTlsFiles{dir.File("ca.pem"), dir.File("gw.pem"), dir.File("gw.key")}));
    EXPECT_EQ(b.m_strServe, "[::]:1503");
    EXPECT_TRUE(b.m_bAllowPlainRemote);
    EXPECT_EQ(c.Server().m_Tls, b.m_Tls);
    EXPECT_EQ(c.Server().m_writeRoles, (std::vector<std::string>{"engineer", "operator"}));

    // The lines: broker 1-2, gateway 3-4, line from 5.
    const std::string l1 = "[line r]\ndevice = /dev/ttyS0\nframing = rtu\nunits = 1\n";
    const OErrorCase cases[] = {
        {"plain on every network", Conf(kBroker, kGateway, l1 + "serve = 0.0.0.0:502\n"),
         conf + ":9: serve \"0.0.0.0:502\" in [line r] is not a loopback address: plain "
                "Modbus/TCP lets anyone who reaches it write to the units; serve on 127.0.0.1 or "
                "::1, use serve_tls, or set allow_plain_remote = yes"},
        {"no port", Conf(kBroker, kGateway, l1 + "serve = 127.0.0.1\n"),
         conf + ":9: serve \"127.0.0.1\" in [line r] is not HOST:PORT (an address or name, "
                "[ADDR]:PORT for IPv6, a port from 0 to 65535)"},
        {"TLS without [server]", Conf(kBroker, kGateway, l1 + "serve_tls = 127.0.0.1:802\n"),
         conf + ":5: serve_tls in [line r] needs a [server] section with ca, cert and key"},
        {"allow without serve", Conf(kBroker, kGateway, l1 + "allow_plain_remote = yes\n"),
         conf + ":9: allow_plain_remote in [line r] needs serve"},
        {"allow what",
         Conf(kBroker, kGateway, l1 + "serve = 127.0.0.1:1\nallow_plain_remote = 1\n"),
         conf + ":10: allow_plain_remote \"1\" in [line r] is not yes or no"},
        {"two lines on one address",
         Conf(kBroker, kGateway,
              l1 + "serve = 127.0.0.1:1502\n[line s]\ndevice = /dev/ttyS1\nframing = rtu\n"
                   "units = 2\nserve = 127.0.0.1:1502\n"),
         conf + ":10: [line s] serves \"127.0.0.1:1502\" as [line r] does: one address, one "
                "line"},
        {"certificates for a serial line", Conf(kBroker, kGateway, l1 + "ca = ca.pem\n"),
         conf + ":9: ca in [line r] needs an mbaps:// device"},
        {"mbaps without its key",
         Conf(kBroker, kGateway,
              "[line r]\ndevice = mbaps://gw\nunits = 1\nca = ca.pem\ncert = gw.pem\n"),
         conf + ":5: [line r] has an mbaps:// device and no \"key\" (Modbus/TCP Security "
                "needs ca, cert and key)"},
        {"a framing behind Modbus/TCP",
         Conf(kBroker, kGateway, "[line r]\ndevice = mbap://gw:1502\nframing = rtu\nunits = 1\n"),
         conf + ":7: framing in [line r] does not go with an mbap:// or mbaps:// device: "
                "Modbus/TCP frames its requests itself"},
        {"mbap port", Conf(kBroker, kGateway, "[line r]\ndevice = mbap://gw:99999\nunits = 1\n"),
         conf + ":6: device \"mbap://gw:99999\" in [line r] is not mbap://HOST[:PORT]"},
        {"server key others read",
         Conf(kBroker, kGateway, l1 + "[server]\nca = ca.pem\ncert = gw.pem\nkey = open.key\n"),
         conf + ":12: key in [server]: " + dir.File("open.key") +
             " can be read by others (mode 0644); allow only its owner and group: chmod o-rwx " +
             dir.File("open.key")},
        {"server without cert",
         Conf(kBroker, kGateway, l1 + "[server]\nca = ca.pem\nkey = gw.key\n"),
         conf + ":9: [server] has no \"cert\" (Modbus/TCP Security needs ca, cert and key in "
                "PEM)"},
        {"empty role", Conf(kBroker, kGateway, l1 + server.substr(0, server.size() - 1) + ",\n"),
         conf + ":13: role \"\" in [server] write_roles is not a role name (UTF-8 text, no "
                "control characters, roles apart by commas)"},
    };
    for (const OErrorCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszName);
        EXPECT_FALSE(c.Parse(k.m_strText, conf));
        ASSERT_FALSE(c.Errors().empty());
        EXPECT_EQ(c.Errors()[0], k.m_strError) << c.ErrorText();
    }
}

TEST(OGatewayConfig, TopicLevels)
{
    for (const char* good : {"harbor", "rack 1", "Läger", "a-b_c.d", "$x"})
        EXPECT_TRUE(OGatewayConfig::IsTopicLevel(good)) << good;
    const std::string bad[] = {
        "", "a+", "#", "a/b", "a\tb", "a\x7f", "\xc3", "\xc0\x80", std::string("a\0b", 3)};
    for (const std::string& name : bad)
        EXPECT_FALSE(OGatewayConfig::IsTopicLevel(name)) << name;
}

TEST(OGatewayConfig, TheOutboxLimitIsASize)
{
    const struct
    {
        const char* m_pszValue;
        int64_t m_nBytes; // -1: refused
    } cases[] = {
        {"1G", int64_t(1) << 30},
        {"1GiB", int64_t(1) << 30},
        {"2.5G", int64_t(5) << 29},
        {"500M", int64_t(500) << 20},
        {"500 m", int64_t(500) << 20},
        {"2048K", int64_t(2) << 20},
        {"1048576", int64_t(1) << 20},
        {"1T", int64_t(1) << 40},
        {"100K", -1}, // below 1M: a handful of batches
        {"0", -1},
        {"1.5", -1}, // a fraction of a byte
        {"1X", -1},
        {"-1G", -1},
        {"G", -1},
        {"1..5G", -1},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.m_pszValue);
        OGatewayConfig c;
        const bool ok = c.Parse(
            Conf(kBroker, std::string(kGateway) + "outbox_limit = " + k.m_pszValue + "\n", kLine),
            "gateway.conf");
        if (k.m_nBytes < 0)
        {
            ASSERT_FALSE(ok);
            EXPECT_EQ(c.Errors()[0], "gateway.conf:5: outbox_limit \"" + std::string(k.m_pszValue) +
                                         "\" in [gateway] is not a size of at least 1M (bytes, "
                                         "or a number with K, M, G or T: 500M, 1G, 2.5G)");
        }
        else
        {
            ASSERT_TRUE(ok) << c.ErrorText();
            EXPECT_EQ(c.OutboxLimitBytes(), k.m_nBytes);
        }
    }
}

// Two sections on one device would take each other's replies: one device
// under two names (a link, "..", a host name and its address) is refused
// as much as the same name twice.
TEST(OGatewayConfig, OneDeviceUnderTwoNamesIsOneLine)
{
    OTempFolder dir;
    const std::string device = dir.Write("ttyV0", "");
    ASSERT_EQ(::symlink(device.c_str(), dir.File("by-id-rack").c_str()), 0);
    const std::string folder = dir.Path().substr(dir.Path().rfind('/') + 1);
    auto line = [](const std::string& name, const std::string& path)
    { return "[line " + name + "]\ndevice = " + path + "\nframing = rtu\nunits = 1\n"; };
    const struct
    {
        std::string m_strFirst, m_strSecond;
        bool m_bSame;
    } cases[] = {
        {device, dir.File("by-id-rack"), true},
        {device, dir.Path() + "/../" + folder + "/./ttyV0", true},
        {"/dev/ttyUSB7", "/dev/../dev/ttyUSB7", true}, // not there: as written, "." and ".." aside
        {"tcp://localhost:5020", "tcp://127.0.0.1:5020", true},
        {"tcp://127.0.0.1:5020", "tcp://127.0.0.1:05020", true},
        {"tcp://127.0.0.1:5020", "tcp://127.0.0.1:5021", false},
        {device, dir.File("ttyV1"), false},
        {"tcp://127.0.0.1:5020", device, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.m_strFirst + " and " + k.m_strSecond);
        OGatewayConfig c;
        const bool ok =
            c.Parse(Conf(kBroker, kGateway, line("a", k.m_strFirst) + line("b", k.m_strSecond)),
                    "gateway.conf");
        if (!k.m_bSame)
        {
            EXPECT_TRUE(ok) << c.ErrorText();
            continue;
        }
        ASSERT_FALSE(ok);
        ASSERT_EQ(c.Errors().size(), 1u) << c.ErrorText();
        EXPECT_EQ(c.Errors()[0], "gateway.conf:10: device \"" + k.m_strSecond +
                                     "\" in [line b] is the device of [line a] (\"" + k.m_strFirst +
                                     "\") too: one line, one section");
    }
}

} // namespace
