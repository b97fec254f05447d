/*
 * Builds OpenSSL contexts from a user's PEM files, runs a non-blocking handshake with a deadline
 * and a cancel flag, reads a verified peer's subject and role, and relays a TLS connection's plain
 * bytes through a Unix socket pair. MakeTlsContext gives the SSL_CTX from which a caller makes the
 * SSL it hands to OTlsRelay. Begin creates the socket pair and an eventfd; Run, on the relay's own
 * thread, does the handshake, reports it through a callback, then lets Pump move bytes until one
 * end closes or Stop is called. Stop signals the eventfd and joins the thread before it frees the
 * SSL and closes the descriptors, so the thread never uses freed state. Errors cross threads only
 * through SetError and Error, under m_mutex.
 */
#include "comm/OTls.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kSliceMs = 50;               // a cancel is seen within this
constexpr int kLingerMs = 500;             // a refused client's last bytes are read for this
// Pump stops reading from a side once the bytes queued for the other side reach this size. That
// pauses the peer that sends faster than the other side takes.
constexpr size_t kMaxBuffered = 64 * 1024; // plain bytes held for either side
// The most each SSL_write hands over at once, and the size of Pump's stack buffer for SSL_read and
// recv.
constexpr int kChunk = 16 * 1024;

// A PEM file never asks for a pass phrase on the terminal: an encrypted key
// is refused instead.
int NoPassPhrase(char*, int, int, void*)
{
    // A pass phrase of length 0 makes decrypting an encrypted key fail. PEM_read_bio_PrivateKey
    // then returns null, and MakeTlsContext reports the file as no key without a pass phrase.
    return 0;
}

// Lets an OBio free its BIO when it goes out of scope or is assigned a new one.
struct OBioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using OBio = std::unique_ptr<BIO, OBioFree>;

// The file's text in a memory BIO, read by the program's rules for files a
// user names; nullptr with error.
OBio ReadPem(const std::string& path, std::string& text, std::string& error)
{
    if (!ReadInputFile(path, text, error, 1u << 20))
        return nullptr;
    // BIO_new_mem_buf reads text's buffer in place, without a copy, so text must outlive the
    // returned BIO. MakeTlsContext keeps one text alive for that reason.
    return OBio(BIO_new_mem_buf(text.data(), int(text.size())));
}

// Picks the most telling reason. A failed certificate verification comes first, then OpenSSL's
// queued errors. For a syscall or zero-return error it gives the errno text, or a plain close when
// errno is 0. Anything else gets the numeric code. Example: SSL_ERROR_SYSCALL with errno 0 gives
// "the other end closed the connection", the exact text Pump compares against so that it records
// no error.
std::string SslFailure(SSL* ssl, int code)
{
    const long verify = SSL_get_verify_result(ssl);
    std::string text = TlsErrorText();
    if (verify != X509_V_OK)
        return "certificate verify failed: " + std::string(X509_verify_cert_error_string(verify));
    if (!text.empty())
        return text;
    if (code == SSL_ERROR_SYSCALL || code == SSL_ERROR_ZERO_RETURN)
        return errno != 0 ? SystemErrorText(errno) : "the other end closed the connection";
    return "TLS error " + std::to_string(code);
}

} // namespace

void OSslContextFree::operator()(SSL_CTX* ctx) const
{
    SSL_CTX_free(ctx);
}

// Only the mode from stat is consulted. A key that other users can read (S_IROTH, e.g. mode 0644)
// is refused, while one that only its group can read (0640) passes. The message shows the mode in
// octal together with the chmod that clears the others' bits.
bool CheckPrivateKeyFile(const std::string& path, std::string& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
    {
        error = PathForMessage(path) + ": " + SystemErrorText(errno);
        return false;
    }
    if (st.st_mode & S_IROTH)
    {
        error = StrPrintf("%s: the private key can be read by others (mode %04o); allow only "
                          "its owner and group: chmod o-rwx %s",
                          PathForMessage(path).c_str(), unsigned(st.st_mode & 07777),
                          PathForMessage(path).c_str());
        return false;
    }
    return true;
}

// Drains OpenSSL's error queue oldest first and joins the reasons with ": ". A reason already
// contained in the text is skipped, so repeated entries appear once. A code without a reason
// string is shown in hex.
std::string TlsErrorText()
{
    std::string text;
    while (const unsigned long e = ERR_get_error())
    {
        const char* reason = ERR_reason_error_string(e);
        const std::string part = reason ? reason : StrPrintf("error %lx", e);
        if (text.find(part) == std::string::npos)
            text += (text.empty() ? "" : ": ") + part;
    }
    return text;
}

OSslContext MakeTlsContext(bool server, const OTlsFiles& files, std::string& error)
{
    if (files.m_strCaFile.empty() || files.m_strCertFile.empty() || files.m_strKeyFile.empty())
    {
        error = "Modbus/TCP Security needs a certificate authority, a certificate and its "
                "private key";
        return nullptr;
    }
    // Clears the queue so that TlsErrorText below reports only this setup's errors, not ones left
    // on this thread by earlier calls.
    ERR_clear_error();
    OSslContext ctx(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1)
    {
        error = "cannot set up TLS: " + TlsErrorText();
        return nullptr;
    }
    // Partial writes let SSL_write return after part of the data, which Pump then erases from
    // toTls. A moving buffer is allowed because new bytes may reallocate toTls before a write that
    // waited for the socket is retried.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    std::string text;
    // The certificate, then the authorities between it and the site's.
    OBio bio = ReadPem(files.m_strCertFile, text, error);
    if (!bio)
        return nullptr;
    // The first certificate in the file is the one shown. SSL_CTX_use_certificate keeps its own
    // reference, so the local one is freed on both paths.
    X509* cert = PEM_read_bio_X509_AUX(bio.get(), nullptr, &NoPassPhrase, nullptr);
    if (!cert || SSL_CTX_use_certificate(ctx.get(), cert) != 1)
    {
        X509_free(cert);
        error = PathForMessage(files.m_strCertFile) + ": not a PEM certificate (" + TlsErrorText() +
                ")";
        return nullptr;
    }
    X509_free(cert);
    // Every further certificate becomes part of the chain sent to the peer. On success add0 takes
    // ownership, so only a rejected certificate is freed here. The loop ends at the first read
    // that finds no more certificates.
    while (X509* more = PEM_read_bio_X509(bio.get(), nullptr, &NoPassPhrase, nullptr))
        if (SSL_CTX_add0_chain_cert(ctx.get(), more) != 1)
            X509_free(more);
    ERR_clear_error(); // the end of the file

    // The key file's mode is checked before its contents are read.
    if (!CheckPrivateKeyFile(files.m_strKeyFile, error))
        return nullptr;
    bio = ReadPem(files.m_strKeyFile, text, error);
    if (!bio)
        return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, &NoPassPhrase, nullptr);
    // The key's PEM text is wiped as soon as parsing is over, whether or not it succeeded.
    OPENSSL_cleanse(text.data(), text.size());
    if (!key)
    {
        error = PathForMessage(files.m_strKeyFile) +
                ": not a PEM private key without a pass phrase (" + TlsErrorText() + ")";
        return nullptr;
    }
    // The context keeps its own reference to the key, so the local one is freed at once.
    // check_private_key then confirms that the key matches the certificate loaded above.
    const bool used = SSL_CTX_use_PrivateKey(ctx.get(), key) == 1;
    EVP_PKEY_free(key);
    if (!used || SSL_CTX_check_private_key(ctx.get()) != 1)
    {
        // OpenSSL's queued text is dropped because the message below replaces it.
        ERR_clear_error();
        error = PathForMessage(files.m_strKeyFile) +
                ": the key does not belong to the certificate " +
                PathForMessage(files.m_strCertFile);
        return nullptr;
    }

    bio = ReadPem(files.m_strCaFile, text, error);
    if (!bio)
        return nullptr;
    X509_STORE* store = SSL_CTX_get_cert_store(ctx.get());
    int authorities = 0;
    // Every certificate in the authority file becomes a trust anchor for the peer's certificate. A
    // server also lists each one in the client CA names of its certificate request. Unless at
    // least one is added, the context is refused.
    while (X509* ca = PEM_read_bio_X509(bio.get(), nullptr, &NoPassPhrase, nullptr))
    {
        if (X509_STORE_add_cert(store, ca) == 1)
            ++authorities;
        if (server)
            SSL_CTX_add_client_CA(ctx.get(), ca);
        X509_free(ca);
    }
    ERR_clear_error();
    if (authorities == 0)
    {
        error = PathForMessage(files.m_strCaFile) + ": holds no PEM certificate of an authority";
        return nullptr;
    }
    // With no callback, OpenSSL's own verdict decides. A failed verification aborts the handshake,
    // and SslFailure reads it back through SSL_get_verify_result.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | (server ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                       nullptr);
    return ctx;
}

bool CertificateRole(X509* cert, std::string& role)
{
    // With its second argument set to 1, OBJ_txt2obj accepts the text only in dotted numeric form.
    // A certificate without the extension returns false and leaves role untouched.
    ASN1_OBJECT* oid = OBJ_txt2obj(kModbusRoleOid, 1);
    const int at = oid ? X509_get_ext_by_OBJ(cert, oid, -1) : -1;
    ASN1_OBJECT_free(oid);
    if (at < 0)
        return false;
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert, at));
    const unsigned char* p = ASN1_STRING_get0_data(data);
    const long length = ASN1_STRING_length(data);
    const unsigned char* end = p + length;
    // The extension's value must be exactly one DER UTF8String. d2i advances p past what it
    // parsed, and requiring p == end rejects trailing bytes. Example: a 12-byte value made of a
    // 10-byte encoded string plus 2 stray bytes gives false.
    ASN1_UTF8STRING* text = d2i_ASN1_UTF8STRING(nullptr, &p, length);
    const bool whole = text != nullptr && p == end;
    if (whole)
        role.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                    size_t(ASN1_STRING_length(text)));
    ASN1_UTF8STRING_free(text);
    // A malformed value leaves a parse error queued. Clearing it keeps it out of a later
    // TlsErrorText.
    ERR_clear_error();
    return whole;
}

OTlsPeer TlsPeerOf(SSL* ssl)
{
    OTlsPeer peer;
    // get1 hands over a reference that is freed below. Without a peer certificate the result has
    // an empty subject and no role.
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert)
        return peer;
    if (BIO* bio = BIO_new(BIO_s_mem()))
    {
        // Uses RFC 2253 order and escaping, but drops ESC_MSB so bytes above 0x7F are printed as
        // they are instead of as escapes.
        X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0,
                           XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        peer.m_strSubject.assign(data, size_t(std::max(0L, n)));
        BIO_free(bio);
    }
    peer.m_bHasRole = CertificateRole(cert, peer.m_strRole);
    X509_free(cert);
    return peer;
}

// Calls SSL_accept or SSL_connect until it returns 1. After each WANT_READ or WANT_WRITE it polls
// the socket for that direction in slices of at most kSliceMs, checking cancel and the deadline
// between slices. The deadline is set once for the whole handshake. Example: timeoutMs 10000 with
// 9980 ms gone leaves a final poll of 20 ms, and the message reads "10 s".
bool TlsHandshake(SSL* ssl, int fd, bool server, int timeoutMs, const std::atomic<int>* cancel,
                  std::string& error)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        // The queue and errno are reset before each attempt so that SslFailure sees only this
        // attempt's causes.
        ERR_clear_error();
        errno = 0;
        const int rc = server ? SSL_accept(ssl) : SSL_connect(ssl);
        if (rc == 1)
            return true;
        const int code = SSL_get_error(ssl, rc);
        if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE)
        {
            error = SslFailure(ssl, code);
            return false;
        }
        pollfd p{fd, short(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        for (;;)
        {
            if (cancel && cancel->load() != 0)
            {
                error = "cancelled";
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
            {
                error =
                    "no answer to the TLS handshake in " + std::to_string(timeoutMs / 1000) + " s";
                return false;
            }
            const int ready = ::poll(&p, 1, int(std::min<long long>(left, kSliceMs)));
            if (ready > 0)
                break;
            // An interrupted poll, like one that timed out, just starts the next slice.
            if (ready < 0 && errno != EINTR)
            {
                error = SystemErrorText(errno);
                return false;
            }
        }
    }
}

// ---- the relay
// -------------------------------------------------------------------------------

OTlsRelay::~OTlsRelay()
{
    Stop();
}

// On failure Begin itself closes the given socket and frees the SSL, so the caller never has to.
// m_nStopFd stays negative, which makes a later Stop do nothing. On success pair[0] goes to the
// program and pair[1] stays with the relay; both are non-blocking.
int OTlsRelay::Begin(SSL* ssl, int socket, std::string& error)
{
    m_pSsl = ssl;
    m_nSocket = socket;
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0 ||
        (m_nStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) < 0)
    {
        error = SystemErrorText(errno);
        for (const int fd : {pair[0], pair[1], m_nSocket})
            if (fd >= 0)
                ::close(fd);
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
        m_nSocket = -1;
        return -1;
    }
    m_nRelayFd = pair[1];
    return pair[0];
}

int OTlsRelay::StartConnected(SSL* ssl, int socket, int handshakeMs, const std::atomic<int>* cancel,
                              std::string& error)
{
    const int fd = Begin(ssl, socket, error);
    if (fd < 0)
        return -1;
    // "" when the handshake succeeded. Shared: the thread may still be in
    // set_value when this call has its answer and returns.
    auto outcome = std::make_shared<std::promise<std::string>>();
    // done.get() blocks this thread until the callback fires, which happens once the handshake has
    // succeeded, failed, timed out or been cancelled.
    std::future<std::string> done = outcome->get_future();
    m_Thread = std::thread(
        [this, handshakeMs, cancel, outcome]
        {
            Run(false, handshakeMs, cancel,
                [outcome](bool ok, const std::string& why, const OTlsPeer&) {
                    outcome->set_value(ok ? std::string() : why.empty() ? "TLS error" : why);
                });
        });
    error = done.get();
    if (error.empty())
        return fd;
    ::close(fd);
    Stop();
    return -1;
}

int OTlsRelay::StartAccepted(SSL* ssl, int socket, int handshakeMs, OOnHandshake onHandshake,
                             std::string& error)
{
    // Returns the descriptor while the handshake is still running. The handshake's cancel flag is
    // m_nStopping, so Stop also cuts short a handshake that is still pending.
    const int fd = Begin(ssl, socket, error);
    if (fd >= 0)
        m_Thread = std::thread([this, handshakeMs, done = std::move(onHandshake)]
                               { Run(true, handshakeMs, &m_nStopping, done); });
    return fd;
}

void OTlsRelay::Run(bool server, int handshakeMs, const std::atomic<int>* cancel,
                    const OOnHandshake& onHandshake)
{
    // pthread_sigmask changes only this thread's mask, and this is the thread that writes to the
    // TLS socket.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::string error;
    const bool ok = TlsHandshake(m_pSsl, m_nSocket, server, handshakeMs, cancel, error);
    if (!ok)
    {
        SetError(error);
        m_bBroken = true; // no connection to close politely
    }
    // Told before the relay runs: the outcome's callback may end the
    // waiting Open, which then uses the program's end.
    onHandshake(ok, error, ok ? TlsPeerOf(m_pSsl) : OTlsPeer{});
    // Only a server that refused the handshake lingers for the client's bytes; a client just
    // closes.
    if (!ok && server)
        LetAlertArrive();
    if (ok)
    {
        Pump();
        // A close_notify when the connection is still sound; never waits.
        if (!m_bBroken)
            SSL_shutdown(m_pSsl);
    }
    // Clears this thread's OpenSSL error queue before the thread ends.
    ERR_clear_error();
    // The program's end reads the end of the connection.
    ::close(m_nRelayFd);
    m_nRelayFd = -1;
}

void OTlsRelay::LetAlertArrive()
{
    // The refusal's alert is on its way; a client that finished its side of
    // the handshake may already have sent a request. Closed with those bytes
    // unread, the socket would reset the connection and the client could
    // lose the alert, and with it the reason. Our side ends first; what the
    // client sent is read and dropped until it closes, for a short while.
    ::shutdown(m_nSocket, SHUT_WR);
    // The deadline is fixed, and each poll waits for what is left of it. The loop ends at the
    // deadline, at the client's close (recv returns 0) or at a hard error.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    char sink[512];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd p{m_nSocket, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return;
        const ssize_t n = ::recv(m_nSocket, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

void OTlsRelay::Pump()
{
    // toTls holds bytes read from the program that are waiting for SSL_write; toApp holds
    // decrypted bytes waiting to be sent to the program. Each turn writes toTls, reads TLS
    // records, flushes toApp, then polls only for what can still progress.
    std::vector<char> toTls, toApp; // plain bytes on their way
    char buffer[kChunk];
    bool appClosed = false, tlsClosed = false;
    for (;;)
    {
        // The eventfd written by Stop wakes the poll below, so this check is reached soon after
        // Stop.
        if (m_nStopping.load() != 0)
            return;
        bool wantSocketOut = false;
        // The program's bytes into TLS records.
        while (!toTls.empty())
        {
            ERR_clear_error();
            const int n =
                SSL_write(m_pSsl, toTls.data(), int(std::min<size_t>(toTls.size(), kChunk)));
            if (n > 0)
            {
                toTls.erase(toTls.begin(), toTls.begin() + n);
                continue;
            }
            const int code = SSL_get_error(m_pSsl, n);
            // A WANT_READ from a write needs no special step: the socket's input is polled below,
            // and the write is retried on the next turn.
            if (code == SSL_ERROR_WANT_WRITE)
                wantSocketOut = true;
            else if (code != SSL_ERROR_WANT_READ)
            {
                SetError(SslFailure(m_pSsl, code));
                m_bBroken = true;
                return;
            }
            break;
        }
        if (appClosed && toTls.empty())
            return; // Stop (or the destructor) says goodbye to the other end
        // TLS records into plain bytes for the program.
        while (!tlsClosed && toApp.size() < kMaxBuffered)
        {
            ERR_clear_error();
            errno = 0;
            const int n = SSL_read(m_pSsl, buffer, sizeof buffer);
            if (n > 0)
            {
                toApp.insert(toApp.end(), buffer, buffer + n);
                continue;
            }
            const int code = SSL_get_error(m_pSsl, n);
            if (code == SSL_ERROR_WANT_WRITE)
                wantSocketOut = true;
            else if (code == SSL_ERROR_ZERO_RETURN)
                tlsClosed = true;
            else if (code != SSL_ERROR_WANT_READ)
            {
                const std::string why = SslFailure(m_pSsl, code);
                // A peer that dropped TCP without a close_notify is marked broken, so no
                // close_notify is sent, but it leaves no error text.
                if (why != "the other end closed the connection")
                    SetError(why);
                m_bBroken = true;
                tlsClosed = true;
            }
            break;
        }
        while (!toApp.empty())
        {
            const ssize_t n = ::send(m_nRelayFd, toApp.data(), toApp.size(), MSG_NOSIGNAL);
            if (n > 0)
            {
                toApp.erase(toApp.begin(), toApp.begin() + n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            // A send that returns 0, or fails with anything but EINTR or EAGAIN, means the
            // program's end is closed, and the relay stops.
            return; // the program's end is gone
        }
        // A TLS close reaches the program only after every decrypted byte has been delivered.
        if (tlsClosed && toApp.empty())
            return;
        // A descriptor with nothing to wait for stays out of the poll: a
        // hang-up on it would otherwise wake the loop at once, again and again.
        const short relayEvents = short((!appClosed && toTls.size() < kMaxBuffered ? POLLIN : 0) |
                                        (!toApp.empty() ? POLLOUT : 0));
        const short socketEvents = short((!tlsClosed && toApp.size() < kMaxBuffered ? POLLIN : 0) |
                                         (wantSocketOut ? POLLOUT : 0));
        // The eventfd is always polled. poll ignores an entry whose descriptor is -1, and a
        // timeout of -1 waits with no limit.
        pollfd fds[3] = {{m_nStopFd, POLLIN, 0},
                         {relayEvents ? m_nRelayFd : -1, relayEvents, 0},
                         {socketEvents ? m_nSocket : -1, socketEvents, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
        {
            SetError(SystemErrorText(errno));
            return;
        }
        // POLLHUP and POLLERR also lead to a recv, so a closed program end shows up as 0 or an
        // error. Socket readiness needs no check: the next turn retries SSL_read and SSL_write,
        // which ask to wait again if nothing is ready.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
        {
            const ssize_t n = ::recv(m_nRelayFd, buffer, sizeof buffer, 0);
            if (n > 0)
                toTls.insert(toTls.end(), buffer, buffer + n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                appClosed = true;
        }
    }
}

// A negative m_nStopFd means the relay never began or was already stopped, so the teardown runs
// only once. The flag is set before the eventfd is written, so the woken thread sees it. The join
// comes before SSL_free and the closes.
void OTlsRelay::Stop()
{
    if (m_nStopFd < 0)
        return;
    m_nStopping = 1;
    const uint64_t one = 1;
    (void)!::write(m_nStopFd, &one, sizeof one);
    if (m_Thread.joinable())
        m_Thread.join();
    SSL_free(m_pSsl);
    m_pSsl = nullptr;
    if (m_nSocket >= 0)
        ::close(m_nSocket);
    if (m_nRelayFd >= 0)
        ::close(m_nRelayFd);
    ::close(m_nStopFd);
    m_nSocket = m_nRelayFd = m_nStopFd = -1;
}

// The lock lets Error read the text on another thread while the relay's thread sets it.
void OTlsRelay::SetError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strError = text;
}

std::string OTlsRelay::Error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}
