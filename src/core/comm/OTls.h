#pragma once
// TLS for Modbus/TCP Security (mbaps://), over OpenSSL: TLS 1.2 or later,
// both ends prove themselves with an X.509 certificate, and each trusts only
// the authority it was given for the other's. The client's role travels in
// its certificate, in the extension kModbusRoleOid, as a UTF8String.
//
// The certificate files are read as the program reads every file a user
// names (a regular file only; a pipe never blocks), and a private key that
// others may read is refused.
//
// OTlsRelay carries the plain bytes of a TLS connection through a socket of
// the program's own, on a thread of its own: the line and the gateway's
// server then read, write, poll and count queued bytes on it as on any other
// descriptor, and never see a half-decrypted record. Everything that talks
// on the TLS socket (handshake, records, the close) runs on that thread,
// which blocks SIGPIPE: a peer gone away is an error there, never a signal
// that ends the program.
#include "comm/OLineTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <openssl/types.h>
#include <string>
#include <thread>

// The Modbus/TCP Security role of a client certificate.
constexpr const char* kModbusRoleOid = "1.3.6.1.4.1.50316.802.1";

struct OSslContextFree
{
    void operator()(SSL_CTX* ctx) const;
};
using OSslContext = std::unique_ptr<SSL_CTX, OSslContextFree>;

// False with "KEY: ..." when others than the file's owner and group may read
// the private key at path (or it cannot be looked at).
bool CheckPrivateKeyFile(const std::string& path, std::string& error);

// A context that speaks TLS 1.2 or later, shows files' certificate and key
// and trusts files' authority alone for the other end's certificate. A
// server's asks for a client certificate and refuses a client without one.
// nullptr with error naming the file at fault.
OSslContext MakeTlsContext(bool server, const OTlsFiles& files, std::string& error);

// What the TLS library last said went wrong, in its words ("" when nothing);
// its error queue is emptied.
std::string TlsErrorText();

// Who is at the other end of a verified connection.
struct OTlsPeer
{
    std::string m_strSubject; // "CN=tech1,O=Site" (RFC 2253)
    bool m_bHasRole = false;  // the certificate carries the role extension
    std::string m_strRole;    // its UTF8String
};
OTlsPeer TlsPeerOf(SSL* ssl);
// The role in a certificate; false when it has none (or not a UTF8String).
bool CertificateRole(X509* cert, std::string& role);

// The handshake on a non-blocking socket, waiting in poll() at most
// timeoutMs; gives up when *cancel turns non-zero (checked every slice).
// False with error ("certificate verify failed: ...").
bool TlsHandshake(SSL* ssl, int fd, bool server, int timeoutMs, const std::atomic<int>* cancel,
                  std::string& error);

class OTlsRelay
{
public:
    // Called on the relay's thread once the handshake ended: ok, or why not.
    using OOnHandshake = std::function<void(bool ok, const std::string& error, const OTlsPeer&)>;

    OTlsRelay() = default;
    ~OTlsRelay();
    OTlsRelay(const OTlsRelay&) = delete;
    OTlsRelay& operator=(const OTlsRelay&) = delete;

    // Takes a client's connection (ssl and its non-blocking socket, both
    // owned from now on, whatever the outcome: freed and closed by the
    // relay), runs the handshake (at most
    // handshakeMs, given up when *cancel turns non-zero) and returns the
    // program's end once it succeeded: a non-blocking stream socket carrying
    // the plain bytes. -1 with error otherwise.
    int StartConnected(SSL* ssl, int socket, int handshakeMs, const std::atomic<int>* cancel,
                       std::string& error);
    // The same for a connection a server accepted, without waiting: the
    // relay's thread runs the handshake and tells onHandshake; a failed
    // handshake closes the program's end.
    int StartAccepted(SSL* ssl, int socket, int handshakeMs, OOnHandshake onHandshake,
                      std::string& error);
    // Ends the connection (a TLS close when it can) and the thread.
    void Stop();
    // Why the TLS connection ended, when it was not the program's doing.
    std::string Error() const;

private:
    int Begin(SSL* ssl, int socket, std::string& error);
    void Run(bool server, int handshakeMs, const std::atomic<int>* cancel,
             const OOnHandshake& onHandshake);
    // Moves bytes both ways until either end closes or Stop; when the TLS
    // side failed, the reason is kept (Error).
    void Pump();
    // After a refused handshake: lets the alert reach the client before the close.
    void LetAlertArrive();
    void SetError(const std::string& text);

    SSL* m_pSsl = nullptr;
    int m_nSocket = -1;
    int m_nRelayFd = -1; // the relay's end of the program's socket pair
    int m_nStopFd = -1;  // an eventfd Stop writes
    std::atomic<int> m_nStopping{0};
    bool m_bBroken = false; // the TLS side failed: no close_notify
    std::thread m_Thread;
    mutable std::mutex m_mutex;
    std::string m_strError;
};
