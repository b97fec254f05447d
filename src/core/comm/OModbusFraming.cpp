#include "comm/OModbusFraming.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/Trace.h"
#include "comm/ModbusChecks.h"
#include "comm/OCommSettings.h"
#include "config/OImages.h"

#include "config/ORegisterMap.h"
#include <algorithm>

#include <cstring>

namespace
{

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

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

const OFramingOps OModbusFraming::kRtuOps = {"RTU", &OModbusFraming::RtuReplyLength,
                                             &OModbusFraming::RtuSend, &OModbusFraming::RtuReceive};
const OFramingOps OModbusFraming::kAsciiOps = {"ASCII", &OModbusFraming::AsciiReplyLength,
                                               &OModbusFraming::AsciiSend,
                                               &OModbusFraming::AsciiReceive};

OModbusFraming::OModbusFraming(const OLineBinding& binding)
    : m_nEntryCount(ORegisterMap::GetCount()), m_Binding(binding)
{
    m_szAsciiSend[0] = ':'; // placed once; every request text begins with it
}

uint8_t OModbusFraming::UnitId() const
{
    return static_cast<uint8_t>(Settings().m_nUnitId & 0xFF);
}

int OModbusFraming::WireMs(int characters) const
{
    const int baud = GetBaud();
    if (baud <= 0 || characters <= 0)
        return 0;
    const int bits = 1 + GetDataBits() + (GetParity() != 0 ? 1 : 0) + 1;
    return static_cast<int>((static_cast<int64_t>(characters) * bits * 1000 + baud - 1) / baud);
}

int OModbusFraming::FirstByteWaitMs() const
{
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
    const int replyChars = Settings().m_nModbusType == MODBUS_ASCII ? 2 * expected + 3 : expected;
    return FirstByteWaitMs() + 2 * WireMs(replyChars) + kFrameSlackMs;
}

void OModbusFraming::SetTransaction(int function, int start, int count, const uint8_t* data)
{
    m_nFunction = function;
    m_nStart = start;
    m_nCount = count;
    m_pData = data;
    m_nException = 0; // a refusal belongs to the transaction that got it
    m_nByteCount = ORegisterMap::ByteCountFor(start, count, Images());
}

int OModbusFraming::RtuReplyLength(int function, int byteCount)
{
    return function == MB_READ_HOLDING ? byteCount + 5 : 8;
}

int OModbusFraming::AsciiReplyLength(int function, int byteCount)
{
    return function == MB_READ_HOLDING ? byteCount + 4 : 7;
}

int OModbusFraming::ExpectedReplyLength(OFraming framing) const
{
    return framing == MODBUS_ASCII ? AsciiReplyLength(m_nFunction, m_nByteCount)
                                   : RtuReplyLength(m_nFunction, m_nByteCount);
}

int OModbusFraming::BuildRequest()
{
    const int length = m_nFunction == MB_WRITE_MULTIPLE ? 7 + m_nByteCount : 6;
    // Two CRC bytes (RTU) are the most any framing appends.
    if (m_nByteCount < 0 || length + 2 > kSendBufferSize)
    {
        Trace("TRANSMIT ERROR: Request too large for the send buffer\n");
        return -1;
    }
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
    const int length = BuildRequest();
    if (length < 0)
        return false;
    const int expected = ops.m_pfnReplyLength(m_nFunction, m_nByteCount);
    if (expected > kReceiveBufferSize)
    {
        Trace("RECEIVE ERROR: packet too large\n");
        return false;
    }
    m_nException = 0;
    if (!ops.m_pfnSend(*this, length))
        return false;
    return ReceiveReply(&ops == &kAsciiOps ? MODBUS_ASCII : MODBUS_RTU);
}

bool OModbusFraming::ReceiveReply(OFraming framing)
{
    const OFramingOps& ops = framing == MODBUS_ASCII ? kAsciiOps : kRtuOps;
    const int expected = ops.m_pfnReplyLength(m_nFunction, m_nByteCount);
    if (expected > kReceiveBufferSize)
        return false;
    m_nException = 0;
    m_nSentMs = Clock().NowMs();
    m_bFirstByte = true;
    m_nFirstByteMs = m_nSentMs + FirstByteWaitMs();
    m_nDeadlineMs = m_nSentMs + DeadlineMs();
    return ops.m_pfnReceive(*this, expected);
}

void OModbusFraming::WaitForRest(int characters, int maxMs)
{
    const int64_t left = m_nDeadlineMs - Clock().NowMs();
    if (left > 0)
        WaitForCharacters(characters, static_cast<int>(std::min<int64_t>(left, maxMs)));
}

bool OModbusFraming::CheckFunction(const uint8_t* reply)
{
    if (reply[1] == m_nFunction)
        return true;
    if (reply[1] == (m_nFunction | 0x80))
    {
        m_nException = reply[2];
        NoteAnswer(reply[0]); // a refusal is an answer: the unit is there
        Trace("RECEIVE ERROR: %s\n", RefusalText(m_nException).c_str());
        return false;
    }
    Trace("RECEIVE ERROR: reply to function %d, not %d\n", reply[1], m_nFunction);
    return false;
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
    return Settings().m_nModbusType == MODBUS_ASCII ? TransactAscii() : TransactRtu();
}

bool OModbusFraming::ReadByte(uint8_t& byte, int64_t startMs, bool bAbortable)
{
    OClock& clock = Clock();
    if (m_pSource)
    {
        // The same deadlines as on a port; the source's clock decides the time.
        int64_t until = m_bFirstByte ? m_nFirstByteMs : startMs + kByteTimeoutMs;
        if (std::min(until, m_nDeadlineMs) <= clock.NowMs() || IsCancelled())
            return false;
        const bool got = m_pSource->Next(byte);
        m_bFirstByte = m_bFirstByte && !got;
        return got;
    }
    for (;;)
    {
        if (!IsOpen())
            return false; // the device went away: nothing more can come
        if (BytesWaiting() > 0 && Read(1, &byte) == 1)
        {
            m_bFirstByte = false;
            return true;
        }
        if (IsCancelled())
            return false;
        if (bAbortable && App().AbortCount() != 0)
            return false;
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
                    m_bFirstByte = false;
                    return true;
                }
            }
        }
        else
            App().LineWaitTick();
    }
}

// ---- RTU
// ---------------------------------------------------------------------------------------------

bool OModbusFraming::RtuSend(OModbusFraming& self, int length)
{
    const int frameLength =
        static_cast<int>(AppendCrc(self.m_SendBuffer, static_cast<size_t>(length)));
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
    while (count < expected)
    {
        uint8_t byte = 0;
        if (!self.ReadByte(byte, Clock().NowMs(), false))
        {
            Trace("RECEIVE ERROR: RTU timed out\n");
            return false;
        }
        const uint8_t unit = self.UnitId();
        if (buf[0] != unit)
        {
            if (unit != 0)
                count = 0; // not the unit's address: the frame starts again
            else
                self.Settings().m_nUnitId = buf[0]; // the first answer gives the address
        }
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
    if (ModbusCrc(buf, static_cast<size_t>(count)) != 0)
    {
        Trace("Bad Crc\n");
        return false;
    }
    if (!self.CheckFunction(buf))
        return false;
    self.NoteAnswer(buf[0]);
    return true;
}

// ---- ASCII
// -------------------------------------------------------------------------------------------

bool OModbusFraming::AsciiSend(OModbusFraming& self, int length)
{
    uint8_t* req = self.m_SendBuffer;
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

    self.Purge();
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
                  static_cast<long>((clock.NowMs() - start) / 1000), self.App().AbortCount(),
                  charsRead);
            return false;
        }
        ++charsRead;
        if (text[0] != ':')
            length = 0;
        if (length + 1 >= kAsciiTextSize)
        {
            Trace("RECEIVE ERROR: packet too large\n");
            return false;
        }
        if (c == ':')
            length = 0;
        text[length++] = static_cast<char>(c);
        text[length] = '\0';
        if (text[0] == ':' && length >= 3 && text[length - 2] == '\r' && text[length - 1] == '\n')
            break;
        // The rest of the text cannot come faster than the line carries it.
        const int textLength = 2 * expected + 3;
        if (text[0] == ':' && length < textLength && self.BytesWaiting() == 0)
            self.WaitForRest(textLength - length, kAbortCheckMs);
    }

    const int hexChars = length - 3;
    if (hexChars % 2 != 0)
    {
        Trace("RECEIVE ERROR: Odd length illegal for ascii\n");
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
            return false;
        }
        buf[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    const uint8_t unit = self.UnitId();
    if (decoded > 0 && buf[0] != unit && unit == 0)
        self.Settings().m_nUnitId = buf[0];

    self.m_nReceivedLength = static_cast<uint16_t>(decoded);
    uint8_t sum = 0;
    for (int i = 0; i < decoded; ++i)
        sum = static_cast<uint8_t>(sum + buf[i]);
    if (sum != 0)
    {
        Trace("Bad checksum\n");
        return false;
    }
    if (decoded < 4)
    {
        Trace("Bad Length\n");
        return false;
    }
    if (unit != 0 && buf[0] != unit)
    {
        // Another unit on the line answered (or a stale reply): not ours.
        Trace("RECEIVE ERROR: reply from unit %d, not %d\n", buf[0], unit);
        return false;
    }
    if (!self.CheckFunction(buf))
        return false;
    if (decoded != expected)
    {
        Trace("Bad Length\n");
        return false;
    }
    self.NoteAnswer(buf[0]);
    return true;
}
