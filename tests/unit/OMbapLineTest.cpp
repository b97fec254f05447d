// Modbus/TCP on the client side: MBAP frames parsed from a stream, mbap://
// and mbaps:// addresses, and a line against a scripted Modbus/TCP server
// on a loopback port (the request's bytes, a reply with another transaction
// id thrown away and counted, a gateway's exception, a header that makes the
// stream unusable).
#include "OScriptedInteraction.h"
#include "app/OAppCore.h"
#include "app/OAppLineHost.h"
#include "comm/OCommSettings.h"
#include "comm/OMbapFrame.h"
#include "comm/OModbusMaster.h"
#include "comm/OTcpDevice.h"
#include "comm/OUnitSession.h"

#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using OBytes = std::vector<uint8_t>;

// Reads two hex digits every three characters, so pairs must be split by exactly one separator;
// for "00 07" it reads "00" at 0 and "07" at 3, then stops at 6 because 6 + 1 is not below 5.
OBytes Hex(const std::string& text)
{
    OBytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// One row: the trace name, the bytes as hex pairs, the parse result expected and how many bytes
// the parse must report as used.
struct OParseCase
{
    const char* m_pszName;
    std::string m_strBytes;
    OMbapParse m_eResult;
    size_t m_nUsed;
};

TEST(OMbapFrame, AStreamGivesWholeFramesOnlyAndRefusesImpossibleHeaders)
{
    // The length field counts the unit byte and the PDU, so the frame takes 6 + length bytes: 6 +
    // 6 = 12 for the read, and 6 + 3 = 9 when a second frame's "00 08" follows. A wrong protocol
    // id, a length of 1 that leaves no function code, or a length of 255 is refused from the
    // header alone, before the rest arrives.
    const OParseCase cases[] = {
        {"a read request", "00 07 00 00 00 06 01 03 04 4D 00 01", OMbapParse::Frame, 12},
        {"a frame and the start of the next", "00 07 00 00 00 03 01 83 02 00 08", OMbapParse::Frame,
         9},
        {"header cut short", "00 07 00 00 00", OMbapParse::Incomplete, 0},
        {"PDU cut short", "00 07 00 00 00 06 01 03 04", OMbapParse::Incomplete, 0},
        {"protocol id 1", "00 07 00 01 00 06 01 03 04 4D 00 01", OMbapParse::Malformed, 0},
        {"protocol id seen early", "00 07 12 34", OMbapParse::Malformed, 0},
        {"no function code", "00 07 00 00 00 01 01", OMbapParse::Malformed, 0},
        {"a PDU of 254 bytes", "00 07 00 00 00 FF 01", OMbapParse::Malformed, 0},
    };
    for (const OParseCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszName);
        const OBytes bytes = Hex(k.m_strBytes);
        OMbapFrame frame;
        // Starts at 99, not 0, so the check on used shows the parse writes 0 itself when it gives
        // no frame.
        size_t used = 99;
        const char* why = nullptr;
        EXPECT_EQ(ParseMbapFrame(bytes.data(), bytes.size(), frame, used, &why), k.m_eResult);
        EXPECT_EQ(used, k.m_nUsed);
        // A reason is given exactly when the bytes are Malformed, and never for a whole or
        // incomplete frame.
        EXPECT_EQ(why != nullptr, k.m_eResult == OMbapParse::Malformed);
    }
    // The largest frame there is, and back to its bytes.
    const OBytes pdu(kMbapMaxPduBytes, 0x10);
    // A PDU of kMbapMaxPduBytes under unit 247 must make a frame of exactly kMbapMaxFrameBytes
    // that parses back to the same transaction, unit and PDU.
    const OBytes bytes = MbapFrameBytes(0xBEEF, 247, pdu);
    ASSERT_EQ(bytes.size(), size_t(kMbapMaxFrameBytes));
    OMbapFrame frame;
    size_t used = 0;
    ASSERT_EQ(ParseMbapFrame(bytes.data(), bytes.size(), frame, used), OMbapParse::Frame);
    EXPECT_EQ(frame, (OMbapFrame{0xBEEF, 247, pdu}));
}

// One row: the address, whether the secure scheme is expected, whether it parses, and the host and
// port it must give.
struct OAddressCase
{
    std::string m_strPath;
    bool m_bTls;
    bool m_bOk;
    std::string m_strHost;
    std::string m_strPort;
};

TEST(OMbapFrame, AddressesTakeTheirSchemesDefaultPort)
{
    const OAddressCase cases[] = {
        {"mbap://gateway.site", false, true, "gateway.site", "502"},
        {"mbap://10.0.0.5:1502", false, true, "10.0.0.5", "1502"},
        {"mbaps://10.0.0.5", true, true, "10.0.0.5", "802"},
        {"mbaps://[fe80::1]", true, true, "fe80::1", "802"},
        {"mbaps://[::1]:8802/", true, true, "::1", "8802"},
        {"mbap://::1", false, false, "", ""},
        {"mbap://host:0", false, false, "", ""},
        {"mbap://host:", false, false, "", ""},
        {"mbap://:502", false, false, "", ""},
        {"mbaps://host", false, false, "", ""}, // not mbap://
    };
    for (const OAddressCase& k : cases)
    {
        SCOPED_TRACE(k.m_strPath);
        std::string host, port;
        EXPECT_EQ(OTcpDevice::ParseAddress(
                      k.m_strPath, k.m_bTls ? OTcpDevice::kMbaps : OTcpDevice::kMbap, host, port),
                  k.m_bOk);
        if (k.m_bOk)
        {
            EXPECT_EQ(host, k.m_strHost);
            EXPECT_EQ(port, k.m_strPort);
        }
    }
    std::string host, port;
    // Without a scheme argument, an address with no port is refused.
    EXPECT_FALSE(
        OTcpDevice::ParseAddress("tcp://host", host, port)); // a device server's needs its port
}

// A Modbus/TCP server on a loopback port that answers each request with the
// frames its script makes of it, and remembers the requests.
class OScriptedServer
{
public:
    using OScript = std::function<std::vector<OBytes>(const OMbapFrame&, const OBytes&)>;

    // Binds port 0 on loopback (sin_port is zeroed by a{}), so the kernel picks a free port, and
    // getsockname reads it back. If any step fails, m_nPort stays 0. The thread starts last, so it
    // sees the socket ready.
    explicit OScriptedServer(OScript script) : m_fnScript(std::move(script))
    {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_nListen, 4) == 0 &&
            ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            m_nPort = ntohs(a.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    // Shutting the listening socket down lets an accept still waiting in Serve return, so join can
    // finish even when no client connected.
    ~OScriptedServer()
    {
        ::shutdown(m_nListen, SHUT_RDWR);
        ::close(m_nListen);
        m_Thread.join();
    }
    std::string Path() const { return "mbap://127.0.0.1:" + std::to_string(m_nPort); }
    // Written by the server's thread; read after the client is done with it.
    std::vector<OBytes> m_requests;

private:
    // Serves a single connection. Received bytes pile up in `in`, whole frames are taken off its
    // front in order, each is recorded, and the script's replies are sent back. A part of a frame
    // stays buffered until more bytes arrive.
    void Serve()
    {
        const int fd = ::accept(m_nListen, nullptr, nullptr);
        if (fd < 0)
            return;
        OBytes in;
        uint8_t buffer[512];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        {
            in.insert(in.end(), buffer, buffer + n);
            OMbapFrame frame;
            size_t used = 0;
            // Several requests that came in one recv are each answered in turn.
            while (ParseMbapFrame(in.data(), in.size(), frame, used) == OMbapParse::Frame)
            {
                const OBytes request(in.begin(), in.begin() + std::ptrdiff_t(used));
                in.erase(in.begin(), in.begin() + std::ptrdiff_t(used));
                m_requests.push_back(request);
                for (const OBytes& reply : m_fnScript(frame, request))
                    (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        ::close(fd);
    }

    OScript m_fnScript;
    int m_nListen = -1;
    int m_nPort = 0;
    std::thread m_Thread;
};

// Sees what the frame log would show.
struct OFrames : OFrameObserver
{
    // Records the kind, a copy of the bytes and the note, in the order the line reports them.
    void OnFrame(OKind kind, const uint8_t* bytes, size_t count, const std::string& note) override
    {
        m_seen.push_back({kind, OBytes(bytes, bytes + count), note});
    }
    struct OSeen
    {
        OKind m_eKind;
        OBytes m_Bytes;
        std::string m_strNote;
    };
    std::vector<OSeen> m_seen;
};

// The reply to a read of 1101 (the firmware revision, 300) under a transaction id.
OBytes FirmwareReply(uint16_t id, uint8_t unit)
{
    // Function 3, a byte count of 2, then 0x012C, which is 300.
    return MbapFrameBytes(id, unit, {0x03, 0x02, 0x01, 0x2C});
}

// One row: the replies a case sends, and the result, late-reply count, exception code and open
// state it must end with.
struct OReplyCase
{
    const char* m_pszName;
    // The frames sent for the request with transaction id `id` to `unit`.
    std::function<std::vector<OBytes>(uint16_t id, uint8_t unit)> m_fnReplies;
    OLineResult m_eResult;
    uint64_t m_nLate;
    int m_nException;
    bool m_bStaysOpen;
};

TEST(OMbapLine, AReplyMustCarryItsRequestsTransactionId)
{
    // A reply under another transaction id is thrown away and counted as late: if the right one
    // follows, the read succeeds, and if not, it ends as NoAnswer. 0x83 is function 3 with its
    // exception bit, and 0x0B is exception 11. A wrong unit is a check error. A wrong protocol id
    // also closes the line, since the stream can no longer be followed.
    const OReplyCase cases[] = {
        {"its own reply",
         [](uint16_t id, uint8_t unit) { return std::vector<OBytes>{FirmwareReply(id, unit)}; },
         OLineResult::Ok, 0, 0, true},
        {"a late reply first, then its own",
         [](uint16_t id, uint8_t unit) {
             return std::vector<OBytes>{FirmwareReply(uint16_t(id - 1), unit),
                                        FirmwareReply(id, unit)};
         },
         OLineResult::Ok, 1, 0, true},
        {"only another request's reply",
         [](uint16_t id, uint8_t unit)
         { return std::vector<OBytes>{FirmwareReply(uint16_t(id + 7), unit)}; },
         OLineResult::NoAnswer, 1, 0, true},
        {"the gateway's unit did not answer",
         [](uint16_t id, uint8_t unit) {
             return std::vector<OBytes>{MbapFrameBytes(id, unit, {0x83, 0x0B})};
         },
         OLineResult::Exception, 0, 11, true},
        {"another unit's reply",
         [](uint16_t id, uint8_t unit)
         { return std::vector<OBytes>{FirmwareReply(id, uint8_t(unit + 1))}; },
         OLineResult::CheckError, 0, 0, true},
        {"a protocol id that is not Modbus",
         [](uint16_t id, uint8_t unit)
         {
             OBytes reply = FirmwareReply(id, unit);
             reply[3] = 1;
             return std::vector<OBytes>{reply};
         },
         OLineResult::CheckError, 0, 0, false},
    };
    for (const OReplyCase& k : cases)
    {
        SCOPED_TRACE(k.m_pszName);
        // The script receives the transaction id and unit the server parsed from the request, so
        // each reply can match them or deliberately miss.
        OScriptedServer server([&k](const OMbapFrame& f, const OBytes&)
                               { return k.m_fnReplies(f.m_nTransaction, f.m_nUnit); });
        OScriptedInteraction user;
        // Puts the scripted interaction in place for this case. The old one comes back after
        // Disconnect.
        OUserInteraction* old = SetUI(&user);
        OCommSettings settings;
        settings.m_nModbusType = MODBUS_ASCII; // what the settings say does not matter
        settings.m_nUnitId = 7;
        OAppCore app;
        OAppLineHost host(app);
        OModbusMaster line(OLineBinding{&settings, &host});
        OFrames frames;
        line.SetFrameObserver(&frames);
        line.SetDeviceOverride(server.Path());
        OUnitSession unit(7, &line);
        ASSERT_TRUE(line.EnsureOpen(unit)) << line.LastErrorText();
        EXPECT_EQ(line.LineFraming(), MODBUS_MBAP);
        uint8_t revision[2] = {};
        // ReadReg returns true only for an Ok result, so the bool is compared with that.
        EXPECT_EQ(line.ReadReg(unit, 1101, revision, 1), k.m_eResult == OLineResult::Ok);
        EXPECT_EQ(line.LastResult(), k.m_eResult);
        EXPECT_EQ(line.Stats().Counts().m_nLateReplies, k.m_nLate);
        EXPECT_EQ(line.LastException(), k.m_nException);
        EXPECT_EQ(line.IsOpen(), k.m_bStaysOpen);
        EXPECT_EQ(line.LateRepliesUntilMs(), 0); // nothing is waited out over Modbus/TCP
        if (k.m_eResult == OLineResult::Ok)
            EXPECT_EQ(revision[0] << 8 | revision[1], 300);
        line.Disconnect();
        SetUI(old);
        // The request as the wire carries it: the MBAP header, unit 7, no CRC.
        ASSERT_EQ(server.m_requests.size(), 1u);
        // Transaction 1 (each case opens a new line), protocol 0, length 6, unit 7, function 3,
        // address 0x044D = 1101 and a count of 1.
        EXPECT_EQ(server.m_requests[0], Hex("00 01 00 00 00 06 07 03 04 4D 00 01"));
        ASSERT_FALSE(frames.m_seen.empty());
        EXPECT_EQ(frames.m_seen[0].m_strNote, "MBAP transaction 1, unit 7");
        if (k.m_nLate > 0)
        {
            ASSERT_GE(frames.m_seen.size(), 2u);
            // The late reply is the second frame the observer sees, marked Discarded.
            EXPECT_EQ(frames.m_seen[1].m_eKind, OFrameObserver::OKind::Discarded);
            EXPECT_NE(frames.m_seen[1].m_strNote.find("a late reply, thrown away"),
                      std::string::npos)
                << frames.m_seen[1].m_strNote;
        }
    }
    // Exception 11 has its own wording naming the gateway's target device.
    EXPECT_EQ(RefusalText(11), "the unit did not answer the gateway: exception 11 (gateway "
                               "target device failed to respond)");
}

} // namespace
