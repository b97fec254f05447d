#pragma once
// The gateway's configuration: an INI file with a [broker] section, a
// [gateway] section and one [line NAME] section per serial line or tcp://
// device server. Comments start with ';' or '#', on a line of their own or
// after a value (preceded by a space). Keys are written in lower case.
//
//   [broker]   url (mqtt://HOST[:PORT] or mqtts://HOST[:PORT]), ca, cert,
//              key, username, password_file
//   [gateway]  site, state, interval, outbox_limit
//   [line N]   device, framing, baud, parity, units; ca, cert, key for an
//              mbaps:// device; serve, serve_tls, allow_plain_remote
//   [server]   ca, cert, key, write_roles: the Modbus/TCP Security server
//
// Every error names the file, the line and the key or section it is about
// ("gateway.conf:7: unknown key "baudrate" in [line rack1]"); all errors of a
// file are collected, not only the first. Relative paths are taken from the
// folder of the file. The broker's password is read from password_file,
// never from the INI itself, and only from a regular file that others cannot
// read. A device that is not there yet is no error here: the line waits for it.
#include "comm/OLineTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct OBrokerConfig
{
    std::string m_strUrl; // as written
    bool m_bTls = false;  // mqtts://
    std::string m_strHost;
    int m_nPort = 1883;
    // TLS: the CA certificates as a file or a folder (the system's folder
    // unless ca is given), and the client's certificate and key (both or neither).
    std::string m_strCaFile;
    std::string m_strCaPath;
    std::string m_strCertFile;
    std::string m_strKeyFile;
    std::string m_strUsername;
    std::string m_strPasswordFile;
    std::string m_strPassword; // read from m_strPasswordFile

    bool operator==(const OBrokerConfig&) const = default;
};

// The gateway's Modbus/TCP Security server: its certificate and key, the
// authority that signs its clients' certificates, and the roles (in the
// client certificates) that may write.
struct OServerConfig
{
    OTlsFiles m_Tls;
    std::vector<std::string> m_writeRoles;
    int m_nFileLine = 0; // where [server] starts; 0: no [server]

    bool operator==(const OServerConfig&) const = default;
};

struct OGatewayLineConfig
{
    std::string m_strName;
    // An absolute device path, tcp://HOST:PORT, mbap://HOST[:PORT] or
    // mbaps://HOST[:PORT] (with m_Tls).
    std::string m_strDevice;
    OTlsFiles m_Tls;
    OFraming m_nFraming = OFraming::Rtu;
    int m_nBaud = 19200;
    OParity m_nParity = OParity::None;
    std::vector<int> m_units; // 1..247, in the order written
    int m_nFileLine = 0;      // where the section starts
    // Where the line is served to remote clients: Modbus/TCP (on a loopback
    // address unless m_bAllowPlainRemote) and Modbus/TCP Security; "" none.
    std::string m_strServe;
    std::string m_strServeTls;
    bool m_bAllowPlainRemote = false;

    bool operator==(const OGatewayLineConfig&) const = default;
};

class OGatewayConfig
{
public:
    static constexpr const char* kDefaultState = "/var/lib/vorn-gateway";
    static constexpr const char* kSystemCaPath = "/etc/ssl/certs";
    static constexpr int kDefaultMqttPort = 1883;
    static constexpr int kDefaultMqttsPort = 8883;
    static constexpr int kDefaultIntervalMs = 1000;
    static constexpr int kMinIntervalMs = 100;
    static constexpr int kMaxIntervalMs = 3600 * 1000;
    static constexpr int kMaxPasswordBytes = 65535; // what an MQTT CONNECT can carry
    static constexpr int64_t kDefaultOutboxLimitBytes = int64_t(1) << 30;
    static constexpr int64_t kMinOutboxLimitBytes = int64_t(1) << 20;

    // Reads and checks the file; false with Errors() otherwise.
    bool Load(const std::string& path);
    // Checks `text` as the contents of `fileName`, which names it in the
    // messages and whose folder relative paths are taken from.
    bool Parse(const std::string& text, const std::string& fileName);

    const std::vector<std::string>& Errors() const { return m_errors; }
    // The errors, one a line.
    std::string ErrorText() const;

    const OBrokerConfig& Broker() const { return m_Broker; }
    const std::string& Site() const { return m_strSite; }
    const std::string& StateDirectory() const { return m_strState; }
    int IntervalMs() const { return m_nIntervalMs; }
    // The most the outbox's records may take on disk.
    int64_t OutboxLimitBytes() const { return m_nOutboxLimitBytes; }
    const std::vector<OGatewayLineConfig>& Lines() const { return m_lines; }
    const OServerConfig& Server() const { return m_Server; }

    // Whether `name` can stand as one level of an MQTT topic: not empty,
    // valid UTF-8, none of '+', '#', '/' and no control character. `why`
    // says what is wrong.
    static bool IsTopicLevel(const std::string& name, std::string* why = nullptr);

private:
    struct OSection;
    void Error(int line, const std::string& text);
    void Finish(std::vector<OSection>& sections);
    void TakeBroker(const OSection& s);
    void TakeGateway(const OSection& s);
    void TakeLine(const OSection& s);
    void TakeServer(const OSection& s);
    // An mbaps:// device's certificates and the line's serve keys; false
    // when one is wrong (said).
    bool TakeLineNetwork(const OSection& s, OGatewayLineConfig& line);
    // ca, cert and key of a section; false when one is wrong (said).
    bool TakeTlsFiles(const OSection& s, OTlsFiles& files);
    std::string Resolve(const std::string& path) const;
    bool CheckReadableFile(const OSection& s, const std::string& key, const std::string& path,
                           bool secret);

    std::string m_strFile;
    std::string m_strFolder;
    std::vector<std::string> m_errors;
    std::vector<std::pair<int, std::string>> m_found; // line (INT32_MAX: the file), message
    OBrokerConfig m_Broker;
    std::string m_strSite;
    std::string m_strState = kDefaultState;
    int m_nIntervalMs = kDefaultIntervalMs;
    int64_t m_nOutboxLimitBytes = kDefaultOutboxLimitBytes;
    std::vector<OGatewayLineConfig> m_lines;
    OServerConfig m_Server;
};
