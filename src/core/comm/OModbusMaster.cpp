#include "comm/OModbusMaster.h"
#include "app/OClock.h"
#include "app/OConnState.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OLine.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"

#include <cerrno>
#include <cstring>
#include <vector>

const char* const kMsgPortBusy =
    "The communications port is busy.\nYou may retry the connection or work offline.";
const char* const kMsgReadFailed =
    "VORN read operation failed.\nYou may retry the connection or work offline.";
const char* const kMsgWriteFailed =
    "VORN write operation failed.\nYou may retry the connection or work offline.";
const char* const kMsgConnectFailed =
    "The connection failed with the configuration parameters.\nYou may retry the connection, "
    "try Auto Connect, or work offline.";
const char* const kMsgAutoConnectFailed = "Auto connect could not locate the VORN!";
const char* const kMsgServerRefused =
    "The device server does not accept the connection.\nYou may retry the connection or work "
    "offline.";
const char* const kMsgNoDevice =
    "The communications port does not exist.\nYou may retry the connection or work offline.";

// clang-format off
const OAutoConnectStep kAutoConnectTable[16] = {
    {0, 4, 8, 0}, {1, 4, 7, 1}, {1, 4, 7, 2},
    {0, 3, 8, 0}, {1, 3, 7, 1}, {1, 3, 7, 2},
    {0, 2, 8, 0}, {1, 2, 7, 1}, {1, 2, 7, 2},
    {0, 1, 8, 0}, {1, 1, 7, 1}, {1, 1, 7, 2},
    {0, 0, 8, 0}, {1, 0, 7, 1}, {1, 0, 7, 2},
    {2, 0, 0, 0},
};
// clang-format on

namespace
{
constexpr int kMaxRegisters = 32766;
constexpr int kPauseMs = 100;
constexpr int kReadTimeoutMs = 100;

const char* ParityName(int parity)
{
    switch (parity)
    {
    case 1:
        return "Odd";
    case 2:
        return "Even";
    default:
        return "None";
    }
}
} // namespace

// ---- raw transactions ------------------------------------------------------------------------

bool OModbusMaster::ReadReg(int start, uint8_t* dest, int count)
{
    SetTransaction(MB_READ_HOLDING, start, count,
                   ORegisterMap::ByteCountFor(start, count, Images()));
    if (count < 1 || count > kMaxRegisters)
        return false;
    if (!IsOpen())
        return false; // nothing to talk through (the user went offline, the device vanished)
    if (GetByteCount() > kMaxReadBytes)
        return false;
    const bool ok = Transact();
    if (ok)
        TakeReadData(dest);
    CheckLineLost();
    return ok;
}

void OModbusMaster::TakeReadData(uint8_t* dest) const
{
    if (dest && GetByteCount() > 0)
        std::memcpy(dest, ReceiveBuffer() + 3, static_cast<size_t>(GetByteCount()));
}

bool OModbusMaster::IsCommandWrite(int start, int count)
{
    static const int kCommands[] = {kLogonRegister,
                                    kBatchRequestRegister,
                                    kAlarmRequestRegister,
                                    kEepromRegister,
                                    5700,
                                    5701,
                                    5702,
                                    5703,
                                    5704,
                                    5705,
                                    5706,
                                    5707};
    for (int address : kCommands)
        if (address >= start && address < start + count)
            return true;
    return false;
}

OModbusMaster::OCommandWatch OModbusMaster::WatchFor(int start, int count)
{
    OCommandWatch watch;
    // Ending a batch opens the next ticket; resetting the totals brings them
    // down. The others may be sent again without harm: a log-on, a history
    // request, the clock, clearing latched alarms, the EEPROM commit.
    if (kEndBatchRegister >= start && kEndBatchRegister < start + count)
        watch.m_nAddress = kTicketRegister;
    else if (kResetTotalsRegister >= start && kResetTotalsRegister < start + count)
        watch.m_nAddress = kTotalsRegister;
    else
        return watch;
    watch.m_nRegisters = watch.m_nAddress == kTotalsRegister ? 4 : 1;
    for (int attempt = 0; attempt < kAttempts && !watch.m_bKnown; ++attempt)
    {
        watch.m_bKnown = ReadReg(watch.m_nAddress, watch.m_Before, watch.m_nRegisters);
        if (LastException() != 0 || IsCancelled() || !IsOpen())
            break;
    }
    return watch;
}

OModbusMaster::OActed OModbusMaster::ConfirmCommand(const OCommandWatch& watch)
{
    // Its acknowledgement may still be on its way.
    if (LastResult() == OLineResult::NoAnswer && AwaitReply(LastSentMs() + LateWindowMs(UnitId())))
    {
        Trace("WriteReg: the acknowledgement came late\n");
        return OActed::Yes;
    }
    if (IsCancelled() || !IsOpen())
        return OActed::Unknown;
    if (watch.m_nAddress == 0)
        return OActed::No; // asking again does no harm
    if (!watch.m_bKnown)
        return OActed::Unknown;
    uint8_t after[sizeof watch.m_Before] = {};
    bool read = false;
    for (int attempt = 0; attempt < kAttempts && !read; ++attempt)
    {
        read = ReadReg(watch.m_nAddress, after, watch.m_nRegisters);
        if (LastException() != 0 || IsCancelled() || !IsOpen())
            break;
    }
    if (!read)
        return OActed::Unknown;
    if (watch.m_nAddress == kTicketRegister)
        return std::memcmp(after, watch.m_Before, 2) != 0 ? OActed::Yes : OActed::No;
    // Totals: forward and reverse, big-endian 32-bit. Any that came down was reset.
    bool lower = false;
    for (int i = 0; i < 2; ++i)
    {
        auto value = [](const uint8_t* p)
        { return int64_t(int32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])); };
        lower = lower || value(after + 4 * i) < value(watch.m_Before + 4 * i);
    }
    return lower ? OActed::Yes : OActed::No;
}

bool OModbusMaster::WriteReg(int start, const uint8_t* data, int count)
{
    // A command is never sent again before it is known that the unit did not act.
    const bool command = count >= 1 && count <= kMaxRegisters && IsOpen() && !IsCancelled() &&
                         IsCommandWrite(start, count);
    const OCommandWatch watch = command ? WatchFor(start, count) : OCommandWatch{};
    bool ok = false;
    int nTry = kAttempts - 1;
    while (nTry >= 0)
    {
        SetTransaction(MB_WRITE_MULTIPLE, start, count,
                       ORegisterMap::ByteCountFor(start, count, Images()), data);
        if (count < 1 || count > kMaxRegisters)
            Trace("TRANSMIT ERROR: Too many registers!\n");
        else if (!IsOpen() || IsCancelled())
            break;
        else
        {
            if (nTry < kAttempts - 1)
                Stats().CountRetry();
            ok = Transact();
            CheckLineLost();
        }
        --nTry;
        if (ok || LastException() != 0)
            break; // a refusal is not cured by asking again
        if (command &&
            (LastResult() == OLineResult::NoAnswer || LastResult() == OLineResult::CheckError))
        {
            const OActed acted = ConfirmCommand(watch);
            if (acted == OActed::Yes)
            {
                ok = true;
                break;
            }
            if (acted == OActed::Unknown)
            {
                Trace("WriteReg: not sent again: the unit may have acted on %d\n", start);
                break;
            }
        }
    }
    Trace("WriteReg: Try = %2d, Success = %d,  Start = %5d, Num = %3d\n", nTry, ok ? 1 : 0, start,
          count);
    return ok;
}

bool OModbusMaster::ReadVariable(int address, uint8_t* dest)
{
    const int index = ORegisterMap::IndexOf(address);
    if (index < 0 || index >= ORegisterMap::GetCount())
        return false;
    return ReadReg(address, dest, ORegisterMap::Entry(index).m_nSize / 2);
}

void OModbusMaster::CheckLineLost()
{
    if (m_bConnected.load() && !IsOpen())
    {
        // OSerialPort closed a dead device (unplugged adapter).
        m_bConnected = 0;
        m_bLineLost = true;
        Trace("RECEIVE ERROR: the line is gone (%s)\n", LastErrorText().c_str());
    }
}

// ---- the connection-failed dialog --------------------------------------------------------------

std::string OModbusMaster::FailureMessage(const char* message) const
{
    if (LastException() == 0)
        return message;
    // The unit answered with a refusal: say so instead of blaming the line.
    std::string text = message;
    const size_t nl = text.find('\n');
    return "The VORN refused the request: exception " + std::to_string(LastException()) + " (" +
           ModbusExceptionName(LastException()) + ")." +
           (nl == std::string::npos ? std::string() : text.substr(nl));
}

OConnectChoice OModbusMaster::ConnectionFailed(const char* message)
{
    if (IsCancelled())
    {
        // The user (or a signal) already said to stop: nobody to ask.
        Disconnect();
        return CONNECT_OFFLINE;
    }
    OLineFailure failure;
    failure.m_strMessage = FailureMessage(message);
    failure.m_nLastError = LastException() != 0 ? 0 : LastError();
    // A unit that stopped answering leaves no error of the port's: the
    // reason is the wait that ran out.
    if (failure.m_nLastError == 0 && LastException() == 0 && LastResult() == OLineResult::NoAnswer)
        failure.m_nLastError = ETIMEDOUT;
    failure.m_bAllowAuto = Host().AllowScan();
    const bool allowAuto = failure.m_bAllowAuto;
    const OConnectChoice choice = Host().LineFailed(failure);
    if (choice == CONNECT_OFFLINE)
    {
        Disconnect();
        return CONNECT_OFFLINE;
    }
    if (choice == CONNECT_AUTO && allowAuto)
    {
        Disconnect();
        if (AutoConnect())
            Host().SettingsFound();
    }
    return CONNECT_RETRY;
}

bool OModbusMaster::ReopenForRetry()
{
    if (m_bConnected.load())
        return true;
    return EnsureOpen();
}

// ---- ranges
// --------------------------------------------------------------------------------------

bool OModbusMaster::ReadRegisters(int start, int count)
{
    std::vector<uint8_t> buffer(kScratchSize);
    bool ok = false;
    for (;;)
    {
        m_bLineLost = false;
        int64_t firstSentMs = -1;
        for (int attempt = 0; attempt < kAttempts && !ok; ++attempt)
        {
            if (attempt > 0)
                Stats().CountRetry();
            const uint64_t sentBefore = RequestsSent();
            ok = ReadReg(start, buffer.data(), count);
            const bool sent = RequestsSent() > sentBefore;
            if (sent && firstSentMs < 0)
                firstSentMs = LastSentMs();
            // A refusal is not cured by asking again; a cancelled or closed
            // line does not come back by itself.
            if (LastException() != 0 || IsCancelled() || !IsOpen() || Host().AbortCount() != 0)
                break;
            // A unit not heard from yet may be slow rather than absent. It is
            // asked twice (a lost request goes again at once) and then
            // listened to until the first contact's time is up: a slow unit
            // is read, and no more requests queue up at it, each of whose
            // replies would have to be waited out; a silent line is still
            // reported when that time is up.
            if (!ok && sent && LastResult() == OLineResult::NoAnswer && !HasAnswered(UnitId()) &&
                !IsModemLine() && attempt + 1 >= kFirstContactRequests)
            {
                if (AwaitReply(firstSentMs + kFirstContactMs + FirstContactSlackMs()))
                {
                    ok = true;
                    TakeReadData(buffer.data());
                }
                else if (LastResult() == OLineResult::NoAnswer)
                    break;
            }
        }
        if (ok)
            break;
        // Connected: the line was open when the attempts began (a line that
        // vanished during them still counts, so the user hears of it).
        const bool connected = m_bConnected.load() != 0 || m_bLineLost;
        if (!connected || Host().AbortCount() != 0)
            break; // no dialog; not connected ends here (see the header)
        if (ConnectionFailed(kMsgReadFailed) == CONNECT_OFFLINE)
            break;
        if (UnitConnState() == CONN_OFFLINE || Host().AbortCount() != 0)
            break;
        if (!ReopenForRetry())
            break;
    }
    if (ok)
    {
        const auto lock = LockImages();
        ORegisterMap::Decode(Images(), start, count, buffer.data(),
                             static_cast<size_t>(GetByteCount()));
    }
    if (Host().AbortCount() == 0)
        SetUnitConnState(ok ? CONN_ONLINE : CONN_OFFLINE);
    return ok;
}

bool OModbusMaster::WriteRegisters(int start, int count)
{
    std::vector<uint8_t> buffer(kScratchSize);
    {
        const auto lock = LockImages();
        ORegisterMap::Encode(Images(), start, count, buffer.data(), buffer.size());
    }
    return WriteData(start, count, buffer.data());
}

bool OModbusMaster::WriteData(int start, int count, const uint8_t* data)
{
    bool ok = false;
    for (;;)
    {
        m_bLineLost = false;
        ok = WriteReg(start, data, count);
        if (ok)
            break;
        Trace("Id = %d\n", UnitId());
        if (ConnectionFailed(kMsgWriteFailed) == CONNECT_OFFLINE)
            break;
        if (!ReopenForRetry())
            break;
    }
    SetUnitConnState(ok ? CONN_ONLINE : CONN_OFFLINE);
    return ok;
}

// ---- groups ------------------------------------------------------------------------------------

bool OModbusMaster::ReadGroup(int mask, OProgress* pProgress)
{
    bool ok = true;
    OBlockSplitter block(kReadBlockBytes);
    const int entries = ORegisterMap::GetCount();
    for (int i = 0; i < entries; ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        if ((def.m_nCategory & mask) == 0)
            continue;
        // Only what the unit's firmware has counts.
        if (ORegisterMap::IsSupported(def, Images()))
            block.Add(def.m_nAddress, def.m_nSize);
        if (block.IsFull())
        {
            ok = ReadRegisters(block.Start(), block.Count());
            block.Reset();
            if (!ok)
                break;
        }
        if (pProgress)
            pProgress->SetPos(i);
    }
    if (block.HasOpenBlock() && ok)
        ok = ReadRegisters(block.Start(), block.Count());
    return ok;
}

bool OModbusMaster::WriteGroup(int mask, OProgress* pProgress, int fileRevision)
{
    bool ok = true;
    OBlockSplitter block(kWriteBlockBytes);
    const int entries = ORegisterMap::GetCount();
    for (int i = 0; i < entries; ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        if ((def.m_nCategory & mask) == 0)
            continue;
        // What the unit has and the configuration lacks stays the unit's:
        // the block ends before it. Every other entry counts, supported or not.
        const bool kept = ORegisterMap::IsSupported(def, Images()) &&
                          !ORegisterMap::IsSupported(def, fileRevision);
        if (!kept)
            block.Add(def.m_nAddress, def.m_nSize);
        if (block.HasOpenBlock() && (kept || block.IsFull()))
        {
            ok = WriteRegisters(block.Start(), block.Count());
            block.Reset();
            if (!ok)
                break;
        }
        if (pProgress)
            pProgress->SetPos(i);
    }
    if (block.HasOpenBlock() && ok)
        ok = WriteRegisters(block.Start(), block.Count());
    return ok;
}

// ---- a unit's session ---------------------------------------------------------------------------

bool OModbusMaster::OffLineThread() const
{
    return m_pLine != nullptr && m_pLine->IsRunning() && !m_pLine->IsLineThread();
}

// The line serves `unit` for one call: its address, its images, its state.
class OModbusMaster::OServing
{
public:
    OServing(OModbusMaster& line, OUnitSession& unit) : m_line(line), m_pOld(line.Served())
    {
        m_line.SetServed(&unit);
    }
    ~OServing() { m_line.SetServed(m_pOld); }
    OServing(const OServing&) = delete;
    OServing& operator=(const OServing&) = delete;

private:
    OModbusMaster& m_line;
    OUnitSession* m_pOld;
};

int OModbusMaster::UnitConnState() const
{
    return Served() ? Served()->m_nConnState.load() : Host().ConnState();
}

void OModbusMaster::SetUnitConnState(int state)
{
    if (Served())
        Served()->m_nConnState = state;
    else
        Host().SetConnState(state);
}

std::unique_lock<std::mutex> OModbusMaster::LockImages() const
{
    return Served() ? Served()->Lock() : std::unique_lock<std::mutex>();
}

bool OModbusMaster::ReadRegisters(OUnitSession& unit, int start, int count)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.ReadRegisters(unit, start, count); });
    const OServing serving(*this, unit);
    return ReadRegisters(start, count);
}

bool OModbusMaster::WriteRegisters(OUnitSession& unit, int start, int count)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.WriteRegisters(unit, start, count); });
    const OServing serving(*this, unit);
    return WriteRegisters(start, count);
}

bool OModbusMaster::WriteData(OUnitSession& unit, int start, int count, const uint8_t* data)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.WriteData(unit, start, count, data); });
    const OServing serving(*this, unit);
    return WriteData(start, count, data);
}

bool OModbusMaster::ReadReg(OUnitSession& unit, int start, uint8_t* dest, int count)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.ReadReg(unit, start, dest, count); });
    const OServing serving(*this, unit);
    return ReadReg(start, dest, count);
}

bool OModbusMaster::WriteReg(OUnitSession& unit, int start, const uint8_t* data, int count)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.WriteReg(unit, start, data, count); });
    const OServing serving(*this, unit);
    return WriteReg(start, data, count);
}

bool OModbusMaster::ReadVariable(OUnitSession& unit, int address, uint8_t* dest)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.ReadVariable(unit, address, dest); });
    const OServing serving(*this, unit);
    return ReadVariable(address, dest);
}

bool OModbusMaster::ReadGroup(OUnitSession& unit, int mask, OProgress* pProgress)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.ReadGroup(unit, mask, pProgress); });
    const OServing serving(*this, unit);
    return ReadGroup(mask, pProgress);
}

bool OModbusMaster::WriteGroup(OUnitSession& unit, int mask, OProgress* pProgress, int fileRevision)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line)
                             { return line.WriteGroup(unit, mask, pProgress, fileRevision); });
    const OServing serving(*this, unit);
    return WriteGroup(mask, pProgress, fileRevision);
}

bool OModbusMaster::EnsureOpen(OUnitSession& unit)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line) { return line.EnsureOpen(unit); });
    const OServing serving(*this, unit);
    return EnsureOpen();
}

bool OModbusMaster::VerifyConnection(OUnitSession& unit)
{
    if (OffLineThread())
        return m_pLine->Call([&](OModbusMaster& line) { return line.VerifyConnection(unit); });
    const OServing serving(*this, unit);
    return VerifyConnection();
}

// ---- connection
// ----------------------------------------------------------------------------------

bool OModbusMaster::OpenLine(int baud, int dataBits, OParity parity)
{
    SetResponseTimeout(Host().ResponseTimeoutMs());
    if (!Open(Settings().m_nComPort + 1, baud, static_cast<uint8_t>(dataBits),
              static_cast<uint8_t>(ToInt(parity)),
              static_cast<uint8_t>(ToInt(Settings().m_nStopBits))))
        return false;
    ForgetAnswers(); // new parameters: every unit has to prove itself again
    SetReadTimeout(kReadTimeoutMs);
    return true;
}

const char* OModbusMaster::OpenFailureMessage() const
{
    if (IsTcpPath(OpenDevice()))
        return kMsgServerRefused;
    return LastError() == ENOENT ? kMsgNoDevice : kMsgPortBusy;
}

bool OModbusMaster::EnsureOpen()
{
    if (OffLineThread())
        return m_pLine->Call([](OModbusMaster& line) { return line.EnsureOpen(); });
    OCommSettings& settings = Settings();
    ApplyFramingDefaults(settings, settings.m_nModbusType);
    if (m_bConnected.load())
        return true;
    OConnectChoice choice = CONNECT_RETRY;
    do
    {
        // Taken afresh each time: Auto Connect may have changed them.
        const int baud = BaudFromIndex(settings.m_nBaudIndex);
        settings.m_nDataBits = settings.m_nParity == OParity::None ? 8 : 7;
        if (OpenLine(baud, settings.m_nDataBits, settings.m_nParity))
            m_bConnected = 1;
        else
        {
            choice = ConnectionFailed(OpenFailureMessage());
            Close();
        }
    } while (!m_bConnected.load() && choice != CONNECT_OFFLINE && !IsCancelled());
    if (!m_bConnected.load())
        SetUnitConnState(CONN_OFFLINE);
    return m_bConnected.load() != 0;
}

bool OModbusMaster::VerifyConnection()
{
    bool ok = false;
    OConnectChoice choice = CONNECT_RETRY;
    do
    {
        for (int attempt = 0; attempt < kAttempts && !ok; ++attempt)
        {
            // The pause separates retries; the first try goes at once.
            if (attempt > 0)
                Clock().SleepMs(kPauseMs);
            ok = ReadRegisters(kFirmwareRegister, 1);
            // Offline in the read's dialog, a cancel or an abort ends the check.
            if (!m_bConnected.load() || IsCancelled() || Host().AbortCount() != 0)
                break;
        }
        if (!ok && m_bConnected.load() && !IsCancelled())
            choice = ConnectionFailed(kMsgConnectFailed);
        else if (!ok)
            choice = CONNECT_OFFLINE;
    } while (!ok && choice != CONNECT_OFFLINE && UnitConnState() != CONN_OFFLINE);
    SetUnitConnState(ok ? CONN_ONLINE : CONN_OFFLINE);
    return ok;
}

bool OModbusMaster::AutoConnect()
{
    if (OffLineThread())
        return m_pLine->Call([](OModbusMaster& line) { return line.AutoConnect(); });
    // The scan is the line's own: it asks unit 0 at every setting through a
    // probe session of its own, whichever unit's call it interrupts. That
    // unit keeps its address and gets the outcome as its state; a scan no
    // unit's call asked for gives the settings the address of the unit that
    // answered.
    const bool forUnit = Served() != nullptr;
    OUnitSession probe(0, this);
    bool found = false;
    {
        const OServing serving(*this, probe);
        found = Scan(!forUnit);
    }
    SetUnitConnState(found ? CONN_ONLINE : CONN_OFFLINE);
    return found;
}

bool OModbusMaster::Scan(bool takeAddress)
{
    OCommSettings& settings = Settings();
    const OCommSettings before = settings;
    m_strScanFailure.clear();
    // Behind a device server the speed is the server's own business: one
    // step per framing and parity, all on one connection.
    const bool tcp = IsTcpPath(DevicePathFor(settings.m_nComPort + 1));
    bool found = false;
    for (const OAutoConnectStep* step = kAutoConnectTable; step->m_nFraming != 2 && !found; ++step)
    {
        // A click (the abort countdown) or a cancel ends the scan here.
        if (IsCancelled() || Host().AbortCount() != 0)
            break;
        if (tcp && step->m_nBaudIndex != kAutoConnectTable[0].m_nBaudIndex)
            continue;
        const OFraming framing = FramingFromInt(step->m_nFraming);
        const OParity parity = ParityFromInt(step->m_nParity);
        ApplyFramingDefaults(settings, framing);
        const int baud = BaudFromIndex(step->m_nBaudIndex);
        Host().ScanProgress(StrPrintf("Trying %s Mode, Com%d: %d baud- %d Data Bits - %s Parity",
                                      step->m_nFraming ? "ASCII" : "RTU", settings.m_nComPort + 1,
                                      baud, step->m_nDataBits, ParityName(step->m_nParity)));
        // A reply to another step's request is noise at these settings.
        ForgetPending();
        bool opened = tcp && IsOpen();
        if (!opened)
        {
            OWaitCursor wait;
            opened = OpenLine(baud, step->m_nDataBits, parity);
        }
        if (!opened)
        {
            // The device itself cannot be had (missing, busy, not allowed, a
            // server that does not accept): every other step would fail the same way.
            if (IsCancelled())
                break;
            m_strScanFailure = (tcp ? "cannot connect to " : "cannot open ") + OpenDevice() + ": " +
                               LastErrorText();
            break;
        }
        uint8_t buffer[16] = {};
        found = ReadReg(kFirmwareRegister, buffer, 1);
        if (found)
        {
            settings.m_nModbusType = framing;
            settings.m_nBaudIndex = step->m_nBaudIndex;
            settings.m_nDataBits = step->m_nDataBits;
            settings.m_nParity = parity;
            if (takeAddress)
                settings.m_nUnitId = UnitId();
        }
        else if (!tcp || !IsOpen())
        {
            // A probe's reply at other settings is noise to the next step
            // and to the next program: nothing is left waiting for it.
            ForgetPending();
            Close();
        }
    }
    if (found)
    {
        SetUnitConnState(CONN_ONLINE);
        Host().ScanProgress("");
        Host().SettingsFound();
    }
    else
    {
        ForgetPending();
        if (IsOpen())
            Close();
        // Nothing answered: the settings stay as the user had them.
        settings = before;
        SetUnitConnState(CONN_OFFLINE);
        Host().ScanProgress("");
        if (!IsCancelled())
            Host().ScanFailed(m_strScanFailure.empty()
                                  ? std::string(kMsgAutoConnectFailed)
                                  : std::string(kMsgAutoConnectFailed) + "\n\n" + m_strScanFailure);
    }
    m_bConnected = found ? 1 : 0;
    return found;
}

void OModbusMaster::Disconnect()
{
    if (OffLineThread())
    {
        m_pLine->Call([](OModbusMaster& line) { line.Disconnect(); });
        return;
    }
    OSerialPort::Close();
    m_bConnected = 0;
    SetUnitConnState(CONN_OFFLINE);
    Host().ConnectionChanged();
    SetRtsMode(ORtsMode::Toggle);
}
