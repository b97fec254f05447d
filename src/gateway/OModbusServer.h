#pragma once
// The gateway's Modbus/TCP server for one line: technicians' tools and
// generic Modbus/TCP clients reach the line's units through it, over plain
// Modbus/TCP (on a loopback address unless told otherwise) and over
// Modbus/TCP Security (TLS 1.2 or later, port 802 by custom).
//
// A request's unit id picks the unit at that address on the line (1..247,
// polled or not); the request goes to the line through an OModbusForwarder
// and its reply comes back with the request's transaction id. The units
// speak functions 3 (read) and 16 (write) and take 6 for a 16-bit register;
// anything else is answered with exception 01 without reaching the line.
//
// Security: a Modbus/TCP Security client must show a certificate signed by
// the server's authority (else it is refused at the handshake); it may read,
// and it may write only when its certificate's role (kModbusRoleOid) is one
// of the write roles: a write from any other is answered with exception 01
// and sent nowhere. A plain client may read and write: plain Modbus/TCP
// serves on a loopback address (the gateway's own machine) unless remote
// plain clients are allowed, which the log warns of once.
//
// Every write passed on is appended to the audit file (one JSON record a
// line, as the desktop program's change history): time, the client's
// certificate subject or address, line, unit, register, the bytes sent and
// the unit's answer, before the client gets the reply.
//
// Limits: at most kMaxClients connections (a further one is closed at
// once), a connection idle for the idle time is closed, a frame begun must
// end within the frame time, and a malformed frame (protocol id not 0, a
// length beyond 254, a header cut short) closes its connection without
// reaching the line. One request per connection is on its way at a time;
// requests sent ahead wait their turn.
//
// The server runs on a thread of its own, waiting in poll(); it never waits
// for a line: replies come back through the forwarder's callback, on any
// thread. The TLS of each Modbus/TCP Security connection (its handshake
// included) runs on its relay's thread (OTlsRelay).
#include "comm/OLineTypes.h"
#include "gateway/OModbusForwarder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct OModbusServerOptions
{
    std::string m_strLine;   // the line's name, for the log and the audit
    std::string m_strDevice; // the line's device, for the audit
    // HOST:PORT to serve plain Modbus/TCP and Modbus/TCP Security on; ""
    // serves none. Port 0 takes a free one (PlainPort, TlsPort say which).
    std::string m_strPlain;
    std::string m_strTls;
    bool m_bAllowPlainRemote = false;
    OTlsFiles m_Tls; // the server's certificate and key, its clients' authority
    std::vector<std::string> m_writeRoles;
    std::string m_strAuditPath; // "" keeps no audit
    int m_nMaxClients = 8;
    int m_nIdleMs = 60000;
    int m_nFrameMs = 5000;
    int m_nHandshakeMs = 10000;
    // How long Stop waits for requests still on a line, so that their
    // writes are audited.
    int m_nStopWaitMs = 6000;
};

class OModbusServer
{
public:
    using OLog = std::function<void(const std::string&)>;

    // Counts since Start.
    struct OStats
    {
        uint64_t m_nConnections = 0;     // accepted (and verified, for TLS)
        uint64_t m_nRefusedFull = 0;     // closed at once: kMaxClients were connected
        uint64_t m_nHandshakeFailed = 0; // refused at the TLS handshake
        uint64_t m_nMalformed = 0;       // connections closed for a malformed frame
        uint64_t m_nIdleClosed = 0;      // closed after the idle time or a frame cut short
        uint64_t m_nRequests = 0;        // requests answered
        uint64_t m_nForwarded = 0;       // passed on to the line
        uint64_t m_nWritesRefused = 0;   // writes answered 01 for want of a role
    };

    OModbusServer(const OModbusServerOptions& options, OModbusForwarder& forwarder, OLog log);
    ~OModbusServer();
    OModbusServer(const OModbusServer&) = delete;
    OModbusServer& operator=(const OModbusServer&) = delete;

    // Listens (and, for TLS, loads the certificates) and starts the thread;
    // false with error when it cannot serve.
    bool Start(std::string& error);
    void Stop();

    // The ports listened on (0: none).
    int PlainPort() const { return m_nPlainPort; }
    int TlsPort() const { return m_nTlsPort; }
    OStats Stats() const;

private:
    struct OImpl;
    std::unique_ptr<OImpl> m_pImpl;
    int m_nPlainPort = 0;
    int m_nTlsPort = 0;
};
