/*
 * Runs Modbus RTU and ASCII transactions on a serial line: it builds a request, sends it in the
 * chosen framing, reads and checks the reply, and keeps per-unit turnarounds and line statistics.
 * Transact is written once and reaches the framing through OFramingOps tables of reply-length,
 * send and receive functions. Requests that were sent but not answered stay in m_Pending, so that
 * SettleBeforeSend can wait out or drain their late replies before the next request. A late-reply
 * file bound to the device tells the next program that opens it how long replies may still come.
 * ReceiveBy sets the per-reply state that ReadByte, the receive functions, NoteOutcome and
 * ReportReceived then share.
 */
#include "comm/OModbusFraming.h"
#include "app/OClock.h"
#include "app/OConnState.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/ModbusChecks.h"
#include "comm/OCommSettings.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"

#include <algorithm>
#include <cassert>

#include <cstring>

namespace
{

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

// Only codes 1 to 4 have names; any other code is shown by its number.
std::string ModbusExceptionName(int code)
{
    switch (code)
    {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "device failure";
    default:
        return "exception " + std::to_string(code);
    }
}

std::string RefusalText(int code)
{
    return "the unit refused the request: exception " + std::to_string(code) + " (" +
           ModbusExceptionName(code) + ")";
}

const char* LineResultText(OLineResult result)
{
    switch (result)
    {
    case OLineResult::Ok:
        return "ok";
    case OLineResult::NoAnswer:
        return "no answer";
    case OLineResult::CheckError:
        return "check error";
    case OLineResult::Exception:
        return "refused";
    case OLineResult::Cancelled:
        return "cancelled";
    case OLineResult::DeviceGone:
        return "device gone";
    case OLineResult::SendFailed:
        return "send failed";
    case OLineResult::TooLarge:
        return "too large";
    }
    return "?";
}

// Transact and ReceiveBy choose between these two tables. Transact tells the framing apart by
// comparing the table's address with kAsciiOps.
const OFramingOps OModbusFraming::kRtuOps = {"RTU", &OModbusFraming::RtuReplyLength,
                                             &OModbusFraming::RtuSend, &OModbusFraming::RtuReceive};
const OFramingOps OModbusFraming::kAsciiOps = {"ASCII", &OModbusFraming::AsciiReplyLength,
                                               &OModbusFraming::AsciiSend,
                                               &OModbusFraming::AsciiReceive};

OModbusFraming::OModbusFraming(const OLineBinding& binding) : m_Binding(binding)
{
    m_szAsciiSend[0] = ':'; // placed once; every request text begins with it
    SetOpenCancelFlag(&m_bCancel);
    // -1 marks a unit whose turnaround is not known; LateWindowMs then uses the byte timeout.
    std::fill(std::begin(m_nTurnaroundMs), std::end(m_nTurnaroundMs), -1);
}

void OModbusFraming::ForgetAnswers()
{
    // Afterwards every unit's late window falls back to the byte timeout plus slack, as for a unit
    // never heard.
    m_Answered.reset();
    std::fill(std::begin(m_nTurnaroundMs), std::end(m_nTurnaroundMs), -1);
    m_bNeedQuiet = false;
}

int64_t OModbusFraming::LateUntilMs(const OPendingRequest& pending) const
{
    // A pending request's replies may come until the later of two times. The first is its send
    // time plus the longer of its own first-byte wait (with slack) and the unit's late window. The
    // second is the last whole reply plus that window, so replies that keep coming keep the window
    // open.
    const int window = LateWindowMs(pending.m_nUnit);
    // A reply "seen" after now was timed by another clock (tests swap it).
    // Only a whole reply counts: noise never keeps a request alive.
    const int64_t lastReplyMs = m_nLastReplyMs <= Clock().NowMs() ? m_nLastReplyMs : 0;
    return std::max(pending.m_nSentMs + std::max(pending.m_nWaitMs + kLateSlackMs, window),
                    lastReplyMs + window);
}

int OModbusFraming::LateWindowMs(int unit) const
{
    // With a known turnaround the window is twice that turnaround, held between min(response
    // timeout, byte timeout) and the byte timeout. Were the byte timeout 1000 ms and the response
    // timeout 300 ms, a known 80 ms would give 160, raised to 300, and a known 700 ms would give
    // 1400, cut to 1000. A modem line, or a unit with no known turnaround, gets the byte timeout.
    const int64_t known = m_nTurnaroundMs[unit & 0xFF];
    int64_t window = kByteTimeoutMs;
    if (known >= 0 && !m_bModemLine)
        window = std::clamp(2 * known, std::min<int64_t>(m_nResponseTimeoutMs, window), window);
    return static_cast<int>(window) + kLateSlackMs;
}

uint8_t OModbusFraming::UnitId() const
{
    // A served unit's id comes from the served object, and any other id comes from the settings.
    // Only the low byte goes on the wire.
    const int unit = m_pServed != nullptr ? m_pServed->m_iPcUnitId.load() : Settings().m_nUnitId;
    return static_cast<uint8_t>(unit & 0xFF);
}

void OModbusFraming::TakeUnitAddress(uint8_t unit)
{
    if (m_pServed != nullptr)
        m_pServed->m_iPcUnitId = unit;
    else
        Settings().m_nUnitId = unit;
}

OImages& OModbusFraming::Images() const
{
    // Only a framing that serves a unit has images. The assert holds that precondition in debug
    // builds.
    assert(m_pServed != nullptr);
    return m_pServed->Images();
}

int OModbusFraming::WireMs(int characters) const
{
    const int baud = GetBaud();
    if (baud <= 0 || characters <= 0)
        return 0;
    // Counts a start bit, the data bits, a parity bit when there is one, and one stop bit.
    // Example: 8 characters at 9600 baud with 8N1 are 80 bits, and (80000 + 9599) / 9600 gives 9
    // ms, rounded up.
    const int bits = 1 + GetDataBits() + (GetParity() != 0 ? 1 : 0) + 1;
    return static_cast<int>((static_cast<int64_t>(characters) * bits * 1000 + baud - 1) / baud);
}

int OModbusFraming::FirstByteWaitMs() const
{
    // A modem line, or a unit that has answered before, gets the byte timeout. A unit never heard
    // gets the response timeout plus the wire time of the request itself: the ASCII text last
    // built, or 8 RTU bytes for a read and 9 plus the data for a write.
    if (m_bModemLine || HasAnswered(UnitId()))
        return static_cast<int>(kByteTimeoutMs);
    const int requestChars = Settings().m_nModbusType == MODBUS_ASCII
                                 ? static_cast<int>(std::strlen(m_szAsciiSend))
                                 : (m_nFunction == MB_WRITE_MULTIPLE ? 9 + m_nByteCount : 8);
    return m_nResponseTimeoutMs + WireMs(requestChars);
}

int OModbusFraming::DeadlineMs() const
{
    const int expected = ExpectedReplyLength(Settings().m_nModbusType);
    // An ASCII reply sends two hex digits per byte, plus ':' and CR LF. The deadline gives the
    // reply twice its wire time beyond the first-byte wait.
    const int replyChars = Settings().m_nModbusType == MODBUS_ASCII ? 2 * expected + 3 : expected;
    return FirstByteWaitMs() + 2 * WireMs(replyChars) + kFrameSlackMs;
}

void OModbusFraming::SetTransaction(int function, int start, int count, int byteCount,
                                    const uint8_t* data)
{
    m_nFunction = function;
    m_nStart = start;
    m_nCount = count;
    m_pData = data;
    m_nException = 0; // a refusal belongs to the transaction that got it
    m_nByteCount = byteCount;
}

int OModbusFraming::RtuReplyLength(int function, int byteCount)
{
    // A read reply is address, function, byte count, the data and a two-byte CRC; a write reply
    // echoes address, function, start and count, plus the CRC, for 8 bytes.
    return function == MB_READ_HOLDING ? byteCount + 5 : 8;
}

int OModbusFraming::AsciiReplyLength(int function, int byteCount)
{
    // ASCII counts one LRC byte where RTU counts two CRC bytes, so each length is one less.
    return function == MB_READ_HOLDING ? byteCount + 4 : 7;
}

int OModbusFraming::ExpectedReplyLength(OFraming framing) const
{
    return framing == MODBUS_ASCII ? AsciiReplyLength(m_nFunction, m_nByteCount)
                                   : RtuReplyLength(m_nFunction, m_nByteCount);
}

int OModbusFraming::BuildRequest()
{
    // A write request is address, function, start, count, byte count and the data (7 plus the byte
    // count); a read request is only the first six.
    const int length = m_nFunction == MB_WRITE_MULTIPLE ? 7 + m_nByteCount : 6;
    // Two CRC bytes (RTU) are the most any framing appends.
    if (m_nByteCount < 0 || length + 2 > kSendBufferSize)
    {
        Trace("TRANSMIT ERROR: Request too large for the send buffer\n");
        return -1;
    }
    // Start and count go high byte first, as Modbus puts them on the wire.
    m_SendBuffer[0] = UnitId();
    m_SendBuffer[1] = static_cast<uint8_t>(m_nFunction);
    m_SendBuffer[2] = static_cast<uint8_t>(m_nStart >> 8);
    m_SendBuffer[3] = static_cast<uint8_t>(m_nStart);
    m_SendBuffer[4] = static_cast<uint8_t>(m_nCount >> 8);
    m_SendBuffer[5] = static_cast<uint8_t>(m_nCount);
    if (m_nFunction == MB_WRITE_MULTIPLE)
    {
        m_SendBuffer[6] = static_cast<uint8_t>(m_nByteCount);
        if (m_nByteCount > 0)
        {
            // A write without data sends zeros.
            if (m_pData)
                std::memcpy(m_SendBuffer + 7, m_pData, static_cast<size_t>(m_nByteCount));
            else
                std::memset(m_SendBuffer + 7, 0, static_cast<size_t>(m_nByteCount));
        }
    }
    return length;
}

// ---- the transaction, written once
// ---------------------------------------------------------------

bool OModbusFraming::Transact(const OFramingOps& ops)
{
    // The result starts as Ok. Each early return sets the reason it failed, and at the end
    // NoteOutcome's result decides the answer.
    m_eResult = OLineResult::Ok;
    const int length = BuildRequest();
    if (length < 0)
    {
        m_eResult = OLineResult::TooLarge;
        return false;
    }
    // The reply's size is known before sending, so a reply the buffer could not hold fails before
    // anything goes out.
    const int expected = ops.m_pfnReplyLength(m_nFunction, m_nByteCount);
    if (expected > kReceiveBufferSize)
    {
        Trace("RECEIVE ERROR: packet too large\n");
        m_eResult = OLineResult::TooLarge;
        return false;
    }
    const OFraming framing = &ops == &kAsciiOps ? MODBUS_ASCII : MODBUS_RTU;
    m_nException = 0;
    m_nReplyUnit = UnitId();
    // Late replies to earlier requests are waited out or drained first, unless this is a retry
    // that goes at once. This keeps a stale reply from being taken as this request's answer.
    if (!SettleBeforeSend(framing))
    {
        m_eResult = OLineResult::Cancelled;
        return false;
    }
    // The late-reply file is brought up to date before the request leaves, so a program that opens
    // the device next knows a reply may still come.
    NoteRequestGoing(m_nReplyUnit);
    if (!ops.m_pfnSend(*this, length))
    {
        // A failed write while the device is still open is a send failure; a closed device is
        // gone.
        m_eResult = IsOpen() ? OLineResult::SendFailed : OLineResult::DeviceGone;
        return false;
    }
    m_nLastSentMs = Clock().NowMs();
    m_Stats.CountRequest();
    const int wait = FirstByteWaitMs();
    // The request joins m_Pending before its reply is read. NoteOutcome takes off the oldest one
    // when a reply comes; one left unanswered stays for DrainPending or a retry.
    m_Pending.push_back(OPendingRequest{m_nReplyUnit, m_nFunction, m_nStart, m_nCount, m_nByteCount,
                                        framing, m_nLastSentMs, wait});
    // The first byte is due one wait after the request was sent, not one wait after this call.
    ReceiveBy(framing, m_nLastSentMs + wait);
    NoteOutcome();
    return m_eResult == OLineResult::Ok;
}

bool OModbusFraming::ReceiveReply(OFraming framing)
{
    m_nReplyUnit = UnitId();
    // Reads another reply for the current transaction, with the first byte due one first-byte wait
    // from now.
    return ReceiveBy(framing, Clock().NowMs() + FirstByteWaitMs());
}

bool OModbusFraming::ReceiveBy(OFraming framing, int64_t firstByteMs)
{
    // Resets the per-reply state shared by ReadByte and the receive functions: the first-byte flag
    // and time, the deadline, the check note and the capture. The deadline is the first-byte time
    // plus twice the reply's wire time plus the frame slack.
    const OFramingOps& ops = framing == MODBUS_ASCII ? kAsciiOps : kRtuOps;
    const int expected = ops.m_pfnReplyLength(m_nFunction, m_nByteCount);
    m_eResult = OLineResult::Ok;
    m_nException = 0;
    if (expected > kReceiveBufferSize)
    {
        m_eResult = OLineResult::TooLarge;
        return false;
    }
    m_nSentMs = Clock().NowMs();
    m_bFirstByte = true;
    m_bWholeFrame = false;
    m_nFirstByteAtMs = -1;
    m_nFirstByteMs = firstByteMs;
    const int replyChars = framing == MODBUS_ASCII ? 2 * expected + 3 : expected;
    m_nDeadlineMs = firstByteMs + 2 * WireMs(replyChars) + kFrameSlackMs;
    m_pszCheckNote = "";
    m_RxCapture.clear();
    const int64_t from = m_nSentMs;
    const bool ok = ops.m_pfnReceive(*this, expected);
    if (m_pObserver)
        ReportReceived(framing, from, m_bDraining ? "late reply, thrown away" : nullptr);
    return ok;
}

void OModbusFraming::ReportReceived(OFraming framing, int64_t waitedFromMs, const char* late)
{
    using OKind = OFrameObserver::OKind;
    // When nothing was read and nothing answered, the observer gets one no-answer event saying how
    // long the wait lasted.
    if (m_eResult == OLineResult::NoAnswer && m_RxCapture.empty())
    {
        m_pObserver->OnFrame(OKind::NoAnswer, nullptr, 0,
                             StrPrintf("no answer in %lld ms",
                                       static_cast<long long>(Clock().NowMs() - waitedFromMs)));
        return;
    }
    if (m_RxCapture.empty())
        return;
    // The frame is the tail of what was read; anything before it was noise.
    size_t frame = m_RxCapture.size();
    // A result that had a whole frame uses the stored frame length: the ASCII text length, or the
    // RTU byte count. Otherwise every captured byte is reported as one bad frame, with no noise.
    if (m_eResult == OLineResult::Ok || m_eResult == OLineResult::Exception || m_bWholeFrame)
        frame = framing == MODBUS_ASCII ? std::strlen(m_szAsciiReceive) : m_nReceivedLength;
    frame = std::min(frame, m_RxCapture.size());
    const size_t noise = m_RxCapture.size() - frame;
    if (noise > 0)
        m_pObserver->OnFrame(OKind::Discarded, m_RxCapture.data(), noise, "noise before the frame");
    if (frame == 0)
        return;
    const uint8_t* bytes = m_RxCapture.data() + noise;
    // A late reply that was good or refused is shown as discarded; a late garbled one falls
    // through to BadReply.
    if (late && (m_eResult == OLineResult::Ok || m_eResult == OLineResult::Exception))
        m_pObserver->OnFrame(OKind::Discarded, bytes, frame, late);
    else if (m_eResult == OLineResult::Ok)
        m_pObserver->OnFrame(OKind::Reply, bytes, frame, "");
    else if (m_eResult == OLineResult::Exception)
        m_pObserver->OnFrame(OKind::Reply, bytes, frame, RefusalText(m_nException));
    else
        m_pObserver->OnFrame(OKind::BadReply, bytes, frame,
                             *m_pszCheckNote ? m_pszCheckNote : "incomplete frame");
}

void OModbusFraming::NoteDiscarded(const uint8_t* bytes, int count)
{
    if (count <= 0)
        return;
    // A whole reply while no request awaits one: the unit answered after
    // its late window had passed. Whether an earlier transaction took
    // another reply of it for its own cannot be told; it is said.
    const bool unasked = m_Pending.empty() && HoldsModbusReply(bytes, static_cast<size_t>(count));
    if (unasked)
    {
        m_Stats.CountOutOfTime();
        Trace("RECEIVE: a reply came when none was awaited: the unit answered outside the "
              "specified time\n");
    }
    if (m_pObserver)
        m_pObserver->OnFrame(OFrameObserver::OKind::Discarded, bytes, static_cast<size_t>(count),
                             unasked ? "a reply when none was awaited: the unit answered "
                                       "outside the specified time"
                                     : "purged");
}

bool OModbusFraming::AwaitReply(int64_t untilMs)
{
    // Waits until untilMs for a reply to the newest pending request. NoteOutcome(false) keeps a
    // wait that runs out here from being counted as a timeout.
    if (m_Pending.empty())
        return false; // nothing is on its way
    const OPendingRequest& last = m_Pending.back();
    m_nReplyUnit = last.m_nUnit;
    if (Clock().NowMs() >= untilMs)
    {
        m_eResult = OLineResult::NoAnswer;
        return false;
    }
    ReceiveBy(last.m_nFraming, untilMs);
    NoteOutcome(false);
    return m_eResult == OLineResult::Ok;
}

bool OModbusFraming::FailReceive()
{
    // The order decides the cause: a cancel first, then a closed port (only when no source
    // supplies the bytes), then no first byte at all, and otherwise a frame that began but did not
    // finish.
    if (IsCancelled())
        m_eResult = OLineResult::Cancelled;
    else if (!m_pSource && !IsOpen())
        m_eResult = OLineResult::DeviceGone;
    else if (m_nFirstByteAtMs < 0)
        m_eResult = OLineResult::NoAnswer;
    else
        m_eResult = OLineResult::CheckError;
    return false;
}

void OModbusFraming::TookByte(uint8_t byte)
{
    // Bytes are captured only for an observer, up to 4096 per reply.
    if (m_pObserver && m_RxCapture.size() < 4096)
        m_RxCapture.push_back(byte);
    const int64_t now = Clock().NowMs();
    // Only a reply's first byte sets the first-byte time; every byte moves the last-byte time,
    // which the quiet gap and the late windows use.
    if (m_bFirstByte)
        m_nFirstByteAtMs = now;
    m_bFirstByte = false;
    m_nLastByteMs = now;
}

void OModbusFraming::NoteOutcome(bool bCountTimeout)
{
    // A reply of the unit's (good, refused or garbled as a whole) answers
    // the oldest request still pending; its turnaround is measured from it.
    const bool replied = m_eResult == OLineResult::Ok || m_eResult == OLineResult::Exception ||
                         (m_eResult == OLineResult::CheckError && m_bWholeFrame);
    if (replied)
        m_nLastReplyMs = m_nLastByteMs;
    if (replied && !m_Pending.empty())
    {
        const OPendingRequest answered = m_Pending.front();
        m_Pending.pop_front();
        // Without a recorded first byte, the current time is used.
        const int64_t firstByteMs = m_nFirstByteAtMs >= 0 ? m_nFirstByteAtMs : Clock().NowMs();
        // Which of identical retries a reply answers cannot be told. The
        // unit's late window takes the oldest (a unit may answer queued
        // retries in turn, each as slowly: waiting too little would take a
        // late reply for the next request); the statistics take the newest
        // sent before its first byte, so a lost request does not make the
        // unit look slow there.
        const int oldest = static_cast<int>(std::max<int64_t>(0, firstByteMs - answered.m_nSentMs));
        // Example: with requests sent at 0 and 400 ms and a first byte at 450 ms, the window
        // learns 450 ms and the statistics record 50 ms.
        int64_t newestMs = answered.m_nSentMs;
        for (const OPendingRequest& p : m_Pending)
            if (p.m_nSentMs <= firstByteMs)
                newestMs = std::max(newestMs, p.m_nSentMs);
        if (m_eResult != OLineResult::CheckError)
        {
            // A known turnaround only grows, and is capped at the byte timeout. A garbled reply
            // does not change it.
            int& known = m_nTurnaroundMs[answered.m_nUnit];
            known = std::max(known, std::min(oldest, static_cast<int>(kByteTimeoutMs)));
        }
        if (m_eResult == OLineResult::Ok)
            m_Stats.CountAnswer(static_cast<double>(firstByteMs - newestMs));
    }
    switch (m_eResult)
    {
    case OLineResult::NoAnswer:
        // AwaitReply passes false, so an extra wait that runs out is not counted as a timeout.
        if (bCountTimeout)
            m_Stats.CountTimeout();
        break;
    case OLineResult::CheckError:
        m_Stats.CountCheckError();
        // After a garbled reply, the next request first waits for a quiet line, so that the rest
        // of the reply is not read as the next answer.
        m_bNeedQuiet = true;
        break;
    case OLineResult::Exception:
        m_Stats.CountException();
        break;
    default:
        break;
    }
    // The byte totals are refreshed after every outcome.
    m_Stats.SetBytes(BytesWritten(), BytesRead());
}

bool OModbusFraming::IsRetryOfPending(OFraming framing) const
{
    // Only a read identical to the newest pending one (same unit, start, count, byte count and
    // framing) counts as a retry; a write never does.
    if (m_Pending.empty() || m_nFunction != MB_READ_HOLDING)
        return false;
    const OPendingRequest& p = m_Pending.back();
    return p.m_nFunction == MB_READ_HOLDING && p.m_nUnit == m_nReplyUnit &&
           p.m_nStart == m_nStart && p.m_nCount == m_nCount && p.m_nByteCount == m_nByteCount &&
           p.m_nFraming == framing;
}

void OModbusFraming::DrainPending()
{
    // A request "sent" after now was timed by another clock (tests swap the
    // clock service): its time means nothing here.
    if (!m_Pending.empty() && m_Pending.back().m_nSentMs > Clock().NowMs())
        m_Pending.clear();
    if (!m_Pending.empty())
    {
        // The transaction about to be sent (or the last one), put back afterwards.
        const int function = m_nFunction, start = m_nStart, count = m_nCount,
                  byteCount = m_nByteCount, exception = m_nException;
        const uint8_t unit = m_nReplyUnit;
        const OLineResult result = m_eResult;
        while (!m_Pending.empty())
        {
            // The pending requests are retries of one request: the last of
            // their replies may come until the latest of their times.
            const OPendingRequest p = m_Pending.front();
            int64_t until = 0;
            // The wait is bounded by the latest LateUntilMs over every pending request; once that
            // time has passed, the rest are given up.
            for (const OPendingRequest& q : m_Pending)
                until = std::max(until, LateUntilMs(q));
            if (Clock().NowMs() >= until)
                break;
            m_nFunction = p.m_nFunction;
            m_nStart = p.m_nStart;
            m_nCount = p.m_nCount;
            m_nByteCount = p.m_nByteCount;
            m_nReplyUnit = p.m_nUnit;
            m_bDraining = true;
            // Each reply received is matched to the oldest pending request, which is then taken
            // off. No answer, a cancel, a gone device or an oversized reply ends the drain.
            const bool got = ReceiveBy(p.m_nFraming, until);
            m_bDraining = false;
            if (m_eResult == OLineResult::NoAnswer || m_eResult == OLineResult::Cancelled ||
                m_eResult == OLineResult::DeviceGone || m_eResult == OLineResult::TooLarge)
                break;
            // It came after its time: it answers nothing that is asked now.
            m_Pending.pop_front();
            // Only a whole frame, whether good, refused or garbled, moves the last-reply time that
            // keeps later windows open.
            if (got || m_eResult == OLineResult::Exception || m_bWholeFrame)
                m_nLastReplyMs = m_nLastByteMs;
            if (got || m_eResult == OLineResult::Exception)
            {
                m_Stats.CountLateReply();
                int& known = m_nTurnaroundMs[p.m_nUnit];
                // A late reply teaches the unit's turnaround too, clamped between 0 and the byte
                // timeout, so that the unit's next window is wide enough.
                known = std::max(known, static_cast<int>(std::clamp<int64_t>(
                                            m_nFirstByteAtMs - p.m_nSentMs, 0, kByteTimeoutMs)));
                Trace("RECEIVE: a late reply of unit %d to %d+%d thrown away\n", p.m_nUnit,
                      p.m_nStart, p.m_nCount);
            }
            else
            {
                m_Stats.CountCheckError();
                m_bNeedQuiet = true;
            }
        }
        // Whatever could not be drained is forgotten, and the saved transaction fields are put
        // back for the request about to go.
        m_Pending.clear();
        m_nFunction = function;
        m_nStart = start;
        m_nCount = count;
        m_nByteCount = byteCount;
        m_nReplyUnit = unit;
        m_nException = exception;
        m_eResult = result;
        m_Stats.SetBytes(BytesWritten(), BytesRead());
    }
}

bool OModbusFraming::Open(int port, int baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits)
{
    if (!OSerialPort::Open(port, baud, dataBits, parity, stopBits))
        return false;
    // On open, the device's late-reply file is read: how many replies another program's requests
    // still owe, and for how long.
    m_LateFile.Bind(OpenDevice());
    const OLateReplyFile::OWord word = m_LateFile.Read();
    const int64_t now = Clock().NowMs();
    // What this line left itself is in its pending requests too (they stay
    // across a reopen); the file adds what another program left.
    m_nInheritedUntilMs = word.m_nRemainingMs > 0 ? now + word.m_nRemainingMs : 0;
    m_nInheritedReplies = word.m_nRemainingMs > 0 ? word.m_nReplies : 0;
    // The file's written state starts as what it already holds, so NoteRequestGoing does not
    // rewrite a file that already covers enough.
    m_nFileUntilMs = m_nInheritedUntilMs;
    m_nFileReplies = m_nInheritedReplies;
    if (word.m_nRemainingMs > 0)
        Trace("LATE REPLIES: replies to %d earlier requests may come on %s for %d ms\n",
              word.m_nReplies, OpenDevice().c_str(), word.m_nRemainingMs);
    return true;
}

bool OModbusFraming::WaitOutLateReplies()
{
    if (LateRepliesUntilMs() == 0)
        return true;
    // Closed by the failure that ended the run: opened again, the device's
    // file (written as it closed) says what is still owed.
    if (!IsOpen() && !Open(GetPort(), GetBaud(), GetDataBits(), GetParity(), GetStopBits()))
        return false;
    // Inherited replies come first, then this line's own pending ones. The result is true only
    // when both were waited out without a cancel.
    if (!AwaitInheritedReplies())
        return false;
    DrainPending();
    return !IsCancelled();
}

int64_t OModbusFraming::LateRepliesUntilMs() const
{
    const int64_t now = Clock().NowMs();
    // The inherited time counts only while it is still ahead; 0 means nothing is owed.
    int64_t until = m_nInheritedUntilMs > now ? m_nInheritedUntilMs : 0;
    for (const OPendingRequest& p : m_Pending)
        if (p.m_nSentMs <= now) // a request timed by another clock means nothing here
            until = std::max(until, LateUntilMs(p));
    return until > now ? until : 0;
}

void OModbusFraming::ForgetExpired()
{
    const int64_t now = Clock().NowMs();
    // Drops requests timed by another clock and those whose late window has passed.
    std::erase_if(m_Pending, [&](const OPendingRequest& p)
                  { return p.m_nSentMs > now || LateUntilMs(p) <= now; });
}

bool OModbusFraming::AwaitInheritedReplies()
{
    if (m_nInheritedUntilMs == 0)
        return true;
    OClock& clock = Clock();
    // A unit answers queued requests in turn, each as slowly: while replies
    // are still owed, each one that comes opens a unit's whole window again.
    const int64_t window = kByteTimeoutMs + kLateSlackMs;
    // When the file said how many replies are owed, the wait may end as soon as the last one has
    // come; otherwise it runs to the end of the time.
    const bool counted = m_nInheritedReplies > 0;
    int64_t lastByteMs = 0;
    std::vector<uint8_t> burst;
    // Bursts of bytes apart by a quiet gap are one reply each, or noise.
    auto endBurst = [&]
    {
        if (burst.empty())
            return;
        const bool reply = HoldsModbusReply(burst.data(), burst.size());
        if (reply)
        {
            m_Stats.CountLateReply();
            Trace("RECEIVE: a reply to an earlier program's request thrown away\n");
            // Each reply counts one down. While more are still owed, the time is pushed to at
            // least one window past this reply's last byte; example: with 3 owed, a reply at t
            // leaves 2 owed until at least t plus the window.
            if (m_nInheritedReplies > 0 && --m_nInheritedReplies > 0)
                m_nInheritedUntilMs = std::max(m_nInheritedUntilMs, lastByteMs + window);
        }
        if (m_pObserver)
            m_pObserver->OnFrame(OFrameObserver::OKind::Discarded, burst.data(), burst.size(),
                                 reply ? "a reply to an earlier program's request, thrown away"
                                       : "noise");
        burst.clear();
    };
    for (;;)
    {
        const int64_t now = clock.NowMs();
        if (IsCancelled())
            return false;
        // A burst ends after a quiet gap of the longer of kQuietGapMs and the wire time of four
        // characters.
        if (!burst.empty() && now - lastByteMs >= std::max(kQuietGapMs, WireMs(4)))
            endBurst();
        // Every reply owed has come: the line is the program's own.
        if ((counted && m_nInheritedReplies == 0 && burst.empty()) || now >= m_nInheritedUntilMs ||
            !IsOpen())
            break;
        uint8_t byte = 0;
        if (BytesWaiting() > 0 && Read(1, &byte) == 1)
        {
            lastByteMs = m_nLastByteMs = now;
            if (burst.size() < 1024)
                burst.push_back(byte);
            continue;
        }
        // While a burst is open the wait is one quiet gap, so its end is seen; otherwise the wait
        // runs toward the inherited time, in slices.
        const int64_t left = burst.empty() ? m_nInheritedUntilMs - now : kQuietGapMs;
        if (!WaitForInput(static_cast<int>(std::min<int64_t>(left, kWaitSliceMs))))
            Host().WaitTick();
    }
    endBurst();
    // Once the wait is over nothing is inherited any more, so the next call returns at once.
    m_nInheritedUntilMs = 0;
    m_nInheritedReplies = 0;
    m_Stats.SetBytes(BytesWritten(), BytesRead());
    return !IsCancelled();
}

void OModbusFraming::NoteRequestGoing(int unit)
{
    if (m_pSource != nullptr)
        return; // the parsers alone: no device
    const int64_t now = Clock().NowMs();
    // The file must cover this request's first-byte wait plus its unit's late window, counted from
    // now.
    const int64_t needed = now + FirstByteWaitMs() + LateWindowMs(unit);
    // The request about to go and those still unanswered (retries of one).
    const int replies =
        std::min(static_cast<int>(m_Pending.size()) + 1, OLateReplyFile::kMaxReplies);
    // Written ahead with a margin; a time far ahead was another clock's.
    if (needed <= m_nFileUntilMs && replies <= m_nFileReplies &&
        m_nFileUntilMs - now <= OLateReplyFile::kMaxWaitMs)
        return;
    // The file is written with a margin, so the next requests need not rewrite it. A time beyond
    // the maximum is set afresh from now.
    m_nFileUntilMs = std::max(m_nFileUntilMs, needed + kLateFileMarginMs);
    if (m_nFileUntilMs - now > OLateReplyFile::kMaxWaitMs)
        m_nFileUntilMs = needed + kLateFileMarginMs;
    m_nFileReplies = std::max(replies, m_nFileReplies);
    m_LateFile.Write(static_cast<int>(m_nFileUntilMs - now), m_nFileReplies);
}

void OModbusFraming::RecordLateReplies()
{
    if (m_pSource != nullptr || !m_LateFile.IsBound())
        return;
    const int64_t until = LateRepliesUntilMs();
    const int64_t now = Clock().NowMs();
    if (until > now)
    {
        // Counts this line's pending requests and the inherited ones, capped at the file's
        // maximum.
        const int replies = std::min(static_cast<int>(m_Pending.size()) + m_nInheritedReplies,
                                     OLateReplyFile::kMaxReplies);
        m_LateFile.Write(static_cast<int>(until - now), replies);
        m_nFileUntilMs = until;
        m_nFileReplies = replies;
    }
    else if (m_nFileUntilMs != 0)
    {
        // With nothing more owed, a file this line wrote is removed.
        m_LateFile.Remove();
        m_nFileUntilMs = 0;
        m_nFileReplies = 0;
    }
}

bool OModbusFraming::SettleBeforeSend(OFraming framing)
{
    // The order matters: inherited replies are waited out and expired requests dropped; then a
    // retry goes at once. Otherwise pending replies are drained, the tail of a garbled reply is
    // waited out, and the input is purged.
    if (IsCancelled())
        return false;
    if (!AwaitInheritedReplies())
        return false;
    ForgetExpired();
    // A reply still on its way answers an identical read as well: the retry
    // goes at once, and what is queued may be that reply.
    if (IsRetryOfPending(framing))
        return true;
    DrainPending();
    if (IsCancelled())
        return false;
    if (m_bNeedQuiet)
        WaitQuiet();
    m_bNeedQuiet = false;
    // A source is not a port, so there is nothing to purge.
    if (m_pSource == nullptr)
        Purge();
    return !IsCancelled();
}

void OModbusFraming::WaitQuiet()
{
    OClock& clock = Clock();
    // Waits until no byte has come for one gap, at most kMaxQuietWaitMs in all. Each byte that
    // comes is purged and starts the gap again.
    const int gap = std::max(kQuietGapMs, WireMs(4));
    const int64_t start = clock.NowMs();
    // The quiet is counted from the last byte read, but from no earlier than one gap before now,
    // so a line already silent that long returns at once.
    int64_t quietSince = std::max(start - gap, m_nLastByteMs);
    for (;;)
    {
        if (IsCancelled() || !IsOpen())
            return;
        const int64_t now = clock.NowMs();
        if (BytesWaiting() > 0)
        {
            Purge();
            quietSince = m_nLastByteMs = now;
        }
        const int64_t left =
            std::min(quietSince + gap - now, start + int64_t(kMaxQuietWaitMs) - now);
        if (left <= 0)
            return;
        WaitForInput(static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)));
    }
}

void OModbusFraming::WaitForRest(int characters, int maxMs)
{
    // In short slices, so a cancel is seen within one of them.
    const int64_t left = m_nDeadlineMs - Clock().NowMs();
    if (left > 0 && !IsCancelled())
        WaitForCharacters(characters,
                          static_cast<int>(std::min<int64_t>({left, maxMs, kWaitSliceMs})));
}

bool OModbusFraming::CheckReply(const uint8_t* reply, int length)
{
    if (reply[1] == (m_nFunction | 0x80))
    {
        // An exception reply has function | 0x80 in byte 1 and the exception code in byte 2. It is
        // reported as Exception, not as a check error.
        m_nException = reply[2];
        NoteAnswer(reply[0]); // a refusal is an answer: the unit is there
        Trace("RECEIVE ERROR: %s\n", RefusalText(m_nException).c_str());
        m_eResult = OLineResult::Exception;
        return false;
    }
    // Every mismatch below leaves CheckError, with a note for the observer.
    m_eResult = OLineResult::CheckError;
    if (reply[1] != m_nFunction)
    {
        Trace("RECEIVE ERROR: reply to function %d, not %d\n", reply[1], m_nFunction);
        m_pszCheckNote = "another function";
        return false;
    }
    // Here length excludes the check bytes, so a read reply is address, function, byte count and
    // the data.
    if (m_nFunction == MB_READ_HOLDING && (reply[2] != m_nByteCount || length != 3 + m_nByteCount))
    {
        Trace("RECEIVE ERROR: the reply counts %d bytes and carries %d; %d were asked for\n",
              reply[2], length - 3, m_nByteCount);
        m_pszCheckNote = "byte count";
        return false;
    }
    // A write reply echoes the start and the count: 6 bytes without the check bytes.
    if (m_nFunction == MB_WRITE_MULTIPLE &&
        (length != 6 || (reply[2] << 8 | reply[3]) != (m_nStart & 0xFFFF) ||
         (reply[4] << 8 | reply[5]) != (m_nCount & 0xFFFF)))
    {
        Trace("RECEIVE ERROR: the write reply names another start or count\n");
        m_pszCheckNote = "write echo";
        return false;
    }
    m_eResult = OLineResult::Ok;
    return true;
}

bool OModbusFraming::TransactRtu()
{
    return Transact(kRtuOps);
}

bool OModbusFraming::TransactAscii()
{
    return Transact(kAsciiOps);
}

bool OModbusFraming::Transact()
{
    // The settings choose the framing; anything but ASCII is sent as RTU.
    return Settings().m_nModbusType == MODBUS_ASCII ? TransactAscii() : TransactRtu();
}

bool OModbusFraming::ReadByte(uint8_t& byte, int64_t startMs, bool bAbortable)
{
    OClock& clock = Clock();
    // A source replays bytes without a port. The same first-byte, per-byte and frame deadlines
    // apply by the clock, and an exhausted source ends the read.
    if (m_pSource)
    {
        // The same deadlines as on a port; the source's clock decides the time.
        int64_t until = m_bFirstByte ? m_nFirstByteMs : startMs + kByteTimeoutMs;
        if (std::min(until, m_nDeadlineMs) <= clock.NowMs() || IsCancelled())
            return false;
        if (!m_pSource->Next(byte))
            return false;
        TookByte(byte);
        return true;
    }
    for (;;)
    {
        // Looked at before every byte: a device that never stops sending
        // cannot hide a cancel.
        if (IsCancelled())
            return false;
        if (!IsOpen())
            return false; // the device went away: nothing more can come
        if (BytesWaiting() > 0 && Read(1, &byte) == 1)
        {
            TookByte(byte);
            return true;
        }
        // Only AsciiReceive asks for this: a running host abort countdown ends the wait.
        if (bAbortable && Host().AbortCount() != 0)
            return false;
        // The first byte is due by the first-byte time and each later byte within the byte timeout
        // of startMs, and neither may come after the reply deadline.
        int64_t until = m_bFirstByte ? m_nFirstByteMs : startMs + kByteTimeoutMs;
        until = std::min(until, m_nDeadlineMs);
        const int64_t left = until - clock.NowMs();
        if (left <= 0)
            return false;
        const int wait = static_cast<int>(std::min<int64_t>(left, kWaitSliceMs));
        // Sleeps in poll() until input, the end of the wait or the next look
        // at the cancel flag and the abort countdown.
        if (WaitForInput(wait))
        {
            if (BytesWaiting() == 0)
            {
                // Readable with nothing queued: a hang-up. The read reports it
                // (and closes a dead device) instead of the loop spinning on it.
                if (Read(1, &byte) == 1)
                {
                    TookByte(byte);
                    return true;
                }
            }
        }
        else
            Host().WaitTick();
    }
}

// ---- RTU
// ---------------------------------------------------------------------------------------------

bool OModbusFraming::RtuSend(OModbusFraming& self, int length)
{
    // The CRC goes after the request in the same buffer; BuildRequest left room for it.
    const int frameLength =
        static_cast<int>(AppendCrc(self.m_SendBuffer, static_cast<size_t>(length)));
    if (self.m_pObserver)
        self.m_pObserver->OnFrame(OFrameObserver::OKind::Request, self.m_SendBuffer,
                                  static_cast<size_t>(frameLength), "");
    if (!self.Write(self.m_SendBuffer, frameLength))
    {
        Trace("RECEIVE ERROR: Failed to send command\n");
        return false;
    }
    ++self.m_nRequestsSent;
    return true;
}

bool OModbusFraming::RtuReceive(OModbusFraming& self, int expected)
{
    uint8_t* buf = self.m_ReceiveBuffer;
    buf[0] = 0;
    self.m_nReceivedLength = 0;
    int count = 0;
    const uint8_t unit = self.m_nReplyUnit;
    while (count < expected)
    {
        uint8_t byte = 0;
        if (!self.ReadByte(byte, Clock().NowMs(), false))
        {
            Trace("RECEIVE ERROR: RTU timed out\n");
            return self.FailReceive();
        }
        // When the byte stored first is not the unit's address, the frame starts over with this
        // byte. Only a frame that begins with the address grows; unit 0 accepts any address.
        if (buf[0] != unit && unit != 0)
            count = 0; // not the unit's address: the frame starts again
        buf[count++] = byte;
        // An exception reply is five bytes: address, function | 0x80, code, CRC.
        if (count == 2 && buf[1] == (self.m_nFunction | 0x80))
            expected = 5;
        // The rest of the frame cannot come faster than the line carries it.
        if (count < expected && self.BytesWaiting() == 0)
            self.WaitForRest(expected - count, 250);
    }
    Trace("RECEIVE: got an RTU packet \n");
    self.m_nReceivedLength = static_cast<uint16_t>(count);
    self.m_bWholeFrame = true;
    // Taken over the whole frame, CRC bytes included, the CRC of a good frame is 0.
    if (ModbusCrc(buf, static_cast<size_t>(count)) != 0)
    {
        Trace("Bad Crc\n");
        self.m_pszCheckNote = "CRC";
        self.m_eResult = OLineResult::CheckError;
        return false;
    }
    // The frame is checked without its two CRC bytes.
    if (!self.CheckReply(buf, count - 2))
        return false;
    if (unit == 0)
        self.TakeUnitAddress(buf[0]); // a checked answer to unit 0 gives the address
    self.NoteAnswer(buf[0]);
    return true;
}

// ---- ASCII
// -------------------------------------------------------------------------------------------

bool OModbusFraming::AsciiSend(OModbusFraming& self, int length)
{
    uint8_t* req = self.m_SendBuffer;
    // The LRC is appended to the binary request before everything becomes hex text. Example: a
    // 6-byte read becomes 7 bytes, 14 hex digits, ':' and CR LF: 17 characters.
    req[length] = ModbusLrc(req, static_cast<size_t>(length));
    ++length;
    char* text = self.m_szAsciiSend; // text[0] is the ':' placed by the constructor
    int pos = 1;
    for (int i = 0; i < length; ++i)
    {
        text[pos++] = kHexDigits[req[i] >> 4];
        text[pos++] = kHexDigits[req[i] & 0x0F];
    }
    text[pos++] = '\r';
    text[pos++] = '\n';
    text[pos] = '\0';

    if (self.m_pObserver)
        self.m_pObserver->OnFrame(OFrameObserver::OKind::Request,
                                  reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(pos),
                                  "");
    if (!self.Write(reinterpret_cast<const uint8_t*>(text), pos))
    {
        Trace("Write Failed!\n");
        return false;
    }
    ++self.m_nRequestsSent;
    return true;
}

bool OModbusFraming::AsciiReceive(OModbusFraming& self, int expected)
{
    OClock& clock = Clock();
    char* text = self.m_szAsciiReceive;
    text[0] = '\0';
    self.m_nReceivedLength = 0;
    int length = 0;    // characters stored
    int charsRead = 0; // characters read in this transaction
    for (;;)
    {
        const int64_t start = clock.NowMs();
        uint8_t c = 0;
        if (!self.ReadByte(c, start, true))
        {
            Trace("Failed Read! time = %ld, abort = %d BytesRead = %d\n",
                  static_cast<long>((clock.NowMs() - start) / 1000), self.Host().AbortCount(),
                  charsRead);
            return self.FailReceive();
        }
        ++charsRead;
        // A character that comes before any ':' is dropped, because storing restarts at 0 until
        // the text begins with ':'.
        if (text[0] != ':')
            length = 0;
        // Leaves room for the terminating NUL.
        if (length + 1 >= kAsciiTextSize)
        {
            Trace("RECEIVE ERROR: packet too large\n");
            self.m_eResult = OLineResult::CheckError;
            self.m_pszCheckNote = "too long";
            return false;
        }
        // A new ':' starts the frame again, dropping any broken frame before it.
        if (c == ':')
            length = 0;
        text[length++] = static_cast<char>(c);
        text[length] = '\0';
        // A frame ends at the CR LF after its ':'.
        if (text[0] == ':' && length >= 3 && text[length - 2] == '\r' && text[length - 1] == '\n')
            break;
        // The rest of the text cannot come faster than the line carries it.
        const int textLength = 2 * expected + 3;
        if (text[0] == ':' && length < textLength && self.BytesWaiting() == 0)
            self.WaitForRest(textLength - length, kAbortCheckMs);
    }

    self.m_eResult = OLineResult::CheckError;
    // The hex digits lie between ':' and CR LF; example: 17 characters hold 14 digits, which
    // decode to 7 bytes.
    const int hexChars = length - 3;
    if (hexChars % 2 != 0)
    {
        Trace("RECEIVE ERROR: Odd length illegal for ascii\n");
        self.m_pszCheckNote = "odd length";
        return false;
    }
    uint8_t* buf = self.m_ReceiveBuffer;
    const int decoded = hexChars / 2;
    for (int i = 0; i < decoded; ++i)
    {
        const int hi = HexDigitValue(text[1 + 2 * i]);
        const int lo = HexDigitValue(text[2 + 2 * i]);
        if (hi < 0 || lo < 0)
        {
            Trace("RECEIVE ERROR: Illegal ascii character\n");
            self.m_pszCheckNote = "not hex";
            return false;
        }
        buf[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    const uint8_t unit = self.m_nReplyUnit;

    self.m_nReceivedLength = static_cast<uint16_t>(decoded);
    // A whole frame of the unit's, even when it fails a check below.
    self.m_bWholeFrame = decoded > 0 && (unit == 0 || buf[0] == unit);
    // A good frame's bytes, LRC included, sum to 0 modulo 256.
    uint8_t sum = 0;
    for (int i = 0; i < decoded; ++i)
        sum = static_cast<uint8_t>(sum + buf[i]);
    if (sum != 0)
    {
        Trace("Bad checksum\n");
        self.m_pszCheckNote = "LRC";
        return false;
    }
    // Fewer than 4 bytes cannot hold an address, a function, a data byte and the LRC.
    if (decoded < 4)
    {
        Trace("Bad Length\n");
        self.m_pszCheckNote = "length";
        return false;
    }
    if (unit != 0 && buf[0] != unit)
    {
        // Another unit on the line answered (or a stale reply): not ours.
        Trace("RECEIVE ERROR: reply from unit %d, not %d\n", buf[0], unit);
        self.m_pszCheckNote = "another unit";
        return false;
    }
    // expected counts the LRC. An exception reply is shorter, so it is let through to CheckReply.
    if (decoded != expected && buf[1] != (self.m_nFunction | 0x80))
    {
        Trace("Bad Length\n");
        self.m_pszCheckNote = "length";
        return false;
    }
    // The frame is checked without its LRC byte.
    if (!self.CheckReply(buf, decoded - 1))
        return false;
    if (unit == 0)
        self.TakeUnitAddress(buf[0]); // a checked answer to unit 0 gives the address
    self.NoteAnswer(buf[0]);
    return true;
}
