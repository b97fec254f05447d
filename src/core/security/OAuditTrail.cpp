/*
 * Keeps process-wide audit settings in one mutex-guarded static, reads single unit values as the
 * value editor formats them, and builds change records from them. OAuditCapture collects one entry
 * per register address in order of first mention, filling its before, sent and after texts from
 * reads or from the caller. Commit then stamps the time, user, program, device, unit and meter ID,
 * blanks write-only and unknown variables, and appends the record once. A record that cannot be
 * appended goes to Tell, which stores the message and then calls the failure handler or shows a
 * message box. RecordUpload turns a configuration comparison into such a capture, learning what
 * the unit kept by per-setting reads or by one download, whichever takes fewer requests.
 */
#include "security/OAuditTrail.h"
#include "app/Cp1252.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigComparison.h"
#include "config/OConfigTransfer.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "config/OValueEditor.h"
#include "ui/OUserInteraction.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

// Prefix of the failure message; Commit appends the error text that AppendAuditRecord returned
// after it.
const char* const kMsgChangeNotRecorded =
    "The change was made, but it could not be recorded in the change history: ";

namespace
{

// Register-map address that ReadUnitIdentity reads to fill the meter ID into the unit's images.
constexpr int kMeterIdAddress = 1142;

// State shared by the public setters, ProgramName, Commit and Tell; every access takes m_mutex.
struct OAuditSettings
{
    std::mutex m_mutex;
    // Empty means ProgramName falls back to the process's short invocation name.
    std::string m_strProgram;
    // Read by Commit and RecordUpload; true until SetAuditRecording(false).
    bool m_bRecording = true;
    // An empty function makes Tell show a warning message box instead.
    std::function<void(const std::string&)> m_fnFailure;
    // Message of the last record that failed; kept until ClearAuditFailure clears it.
    std::string m_strFailure;
};

// Function-local static: built on first use, so the settings exist before any caller touches them,
// whatever order other files initialise in.
OAuditSettings& Settings()
{
    static OAuditSettings settings;
    return settings;
}

// Effective user's name from the password database; with no entry or an empty name, the numeric
// uid is used instead, so uid 1000 without an entry gives "1000".
std::string UserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && pw->pw_name[0])
        return pw->pw_name;
    return std::to_string(::geteuid());
}

// Returns a copy taken under the lock; an unset name falls back to glibc's short invocation name.
std::string ProgramName()
{
    OAuditSettings& s = Settings();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    return s.m_strProgram.empty() ? std::string(program_invocation_short_name) : s.m_strProgram;
}

// The device the line has open, else the path DevicePathFor gives for the configured port plus one
// (m_nComPort 0 asks for port 1).
std::string DevicePath(const OModbusMaster& line)
{
    const std::string& open = line.OpenDevice();
    return open.empty() ? line.DevicePathFor(line.Settings().m_nComPort + 1) : open;
}

// The image's fixed-size field may fill all size bytes with no terminator; strnlen stops at size,
// so a full field is taken whole before conversion to UTF-8.
std::string ImageText(const char* field, size_t size)
{
    return Cp1252ToUtf8(std::string(field, strnlen(field, size)));
}

// Stores the message and copies the handler under the lock, then calls the handler outside it, so
// a handler that calls AuditFailure or SetAuditFailureHandler does not block on the non-recursive
// mutex.
void Tell(const std::string& message)
{
    std::function<void(const std::string&)> handler;
    {
        OAuditSettings& s = Settings();
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_strFailure = message;
        handler = s.m_fnFailure;
    }
    if (handler)
        handler(message);
    else
        UI().MessageBox(message, "Change History", MB_OK | MB_ICONWARNING);
}

} // namespace

void SetAuditProgram(const std::string& name)
{
    OAuditSettings& s = Settings();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_strProgram = name;
}

void SetAuditRecording(bool on)
{
    OAuditSettings& s = Settings();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_bRecording = on;
}

bool AuditRecording()
{
    OAuditSettings& s = Settings();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    return s.m_bRecording;
}

void SetAuditFailureHandler(std::function<void(const std::string&)> handler)
{
    OAuditSettings& s = Settings();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_fnFailure = std::move(handler);
}

std::string AuditFailure()
{
    OAuditSettings& s = Settings();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    return s.m_strFailure;
}

void ClearAuditFailure()
{
    OAuditSettings& s = Settings();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_strFailure.clear();
}

// A write-only variable is rejected before any traffic. The zeroed scratch buffer receives the raw
// reply, the editor decodes it, and FormatValue gives the text. On false, text is left untouched.
bool ReadUnitText(OUnitSession& unit, const ORegisterDef& def, std::string& text)
{
    if (def.m_nAccess == RA_WRITE_ONLY || !unit.IsOnline())
        return false;
    uint8_t wire[OModbusMaster::kScratchSize] = {};
    if (!unit.Line().ReadVariable(unit, def.m_nAddress, wire))
        return false;
    OValueEditor editor;
    editor.FromWire(def, wire);
    text = editor.FormatValue(def);
    return true;
}

// An address missing from the register map yields nullopt without touching the line; a read text
// is converted to UTF-8 for the record.
std::optional<std::string> ReadUnitValue(OUnitSession& unit, int address)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(address);
    std::string text;
    if (!def || !ReadUnitText(unit, *def, text))
        return std::nullopt;
    return Cp1252ToUtf8(text);
}

// The raw read happens first without the session lock; the lock is taken only while Convert (true:
// from wire into images, as RecordUpload uses it after a read) stores the meter ID. Returns
// Convert's answer.
bool ReadUnitIdentity(OUnitSession& unit)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(kMeterIdAddress);
    uint8_t wire[OModbusMaster::kScratchSize] = {};
    if (!def || !unit.IsOnline() || !unit.Line().ReadVariable(unit, kMeterIdAddress, wire))
        return false;
    const auto lock = unit.Lock();
    return ORegisterMap::Convert(*def, unit.Images(), wire, true);
}

// Works in the direction opposite to ReadUnitIdentity: Convert with false fills the wire bytes
// from the images, and the editor then decodes them as it would any reply. Returns an empty string
// for an unknown address.
std::string ImageValue(int address, const OImages& images)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(address);
    if (!def)
        return std::string();
    // The converters clamp an enumeration in place: they work on a copy.
    auto copy = std::make_unique<OImages>(images);
    uint8_t wire[OModbusMaster::kScratchSize] = {};
    ORegisterMap::Convert(*def, *copy, wire, false);
    OValueEditor editor;
    editor.FromWire(*def, wire);
    return editor.ShownText(*def);
}

// ---- OAuditCapture ----

OAuditCapture::OAuditCapture(OUnitSession& unit, std::string action, std::string detail)
    : m_rUnit(unit)
{
    m_record.m_strAction = std::move(action);
    m_record.m_strDetail = std::move(detail);
}

// Linear search keeps one entry per address. A new entry takes its description from the register
// map, or none when the address is unknown. The returned reference is valid only until another new
// address is appended.
OAuditChange& OAuditCapture::Change(int address)
{
    for (OAuditChange& c : m_record.m_changes)
        if (c.m_nAddress == address)
            return c;
    OAuditChange c;
    c.m_nAddress = address;
    if (const ORegisterDef* def = ORegisterMap::FindByAddress(address))
        c.m_strDescription = Cp1252ToUtf8(def->m_pszDescription);
    m_record.m_changes.push_back(std::move(c));
    return m_record.m_changes.back();
}

// Stores nullopt when the unit is offline, does not answer, or the variable is write-only.
void OAuditCapture::ReadBefore(int address)
{
    Change(address).m_before = ReadUnitValue(m_rUnit, address);
}

void OAuditCapture::SetBefore(int address, std::optional<std::string> value)
{
    Change(address).m_before = std::move(value);
}

void OAuditCapture::SetSent(int address, std::optional<std::string> value)
{
    Change(address).m_sent = std::move(value);
}

void OAuditCapture::SetAfter(int address, std::optional<std::string> value)
{
    Change(address).m_after = std::move(value);
}

// One raw read per recorded variable, in their order; each failed read leaves that after value
// empty.
void OAuditCapture::ReadAfter()
{
    for (OAuditChange& c : m_record.m_changes)
        c.m_after = ReadUnitValue(m_rUnit, c.m_nAddress);
}

// A nonzero last exception code means the unit sent an exception reply, so Commit will write
// nothing; any other failure marks the record incomplete.
bool OAuditCapture::Written(bool acknowledged)
{
    if (acknowledged)
        return true;
    if (m_rUnit.Line().LastException() != 0)
        m_bNothingChanged = true;
    else
        SetIncomplete();
    return false;
}

// Returns true without writing when the record was already committed, the unit changed nothing, or
// recording is off. m_bCommitted is set before the append, so a failed append is not tried again
// by a second call.
bool OAuditCapture::Commit()
{
    if (m_bCommitted || m_bNothingChanged || !AuditRecording())
        return true;
    m_bCommitted = true;
    OAuditRecord& r = m_record;
    r.m_strTime = AuditTimeText(std::time(nullptr));
    r.m_strUser = UserName();
    r.m_strProgram = ProgramName();
    r.m_strDevice = DevicePath(m_rUnit.Line());
    r.m_nUnit = m_rUnit.m_iPcUnitId;
    // A meter ID the caller set wins; otherwise it is read from the images under the session lock.
    if (m_optMeterId)
        r.m_strMeterId = *m_optMeterId;
    else
    {
        const auto lock = m_rUnit.Lock();
        const OCfgGeneral& g = m_rUnit.Images().m_Config.m_General;
        r.m_strMeterId = ImageText(g.m_szMeterId, sizeof g.m_szMeterId);
    }
    // A password is never recorded, whoever filled in its values.
    for (OAuditChange& c : r.m_changes)
        if (const ORegisterDef* def = ORegisterMap::FindByAddress(c.m_nAddress);
            !def || def->m_nAccess == RA_WRITE_ONLY)
            c.m_before = c.m_sent = c.m_after = std::nullopt;
    // The append reports its reason in error; on failure the change stays made and only the
    // message is raised.
    std::string error;
    if (AppendAuditRecord(AuditLogPath(), r, error))
        return true;
    // The failure handler or message box hears the full message, and AuditFailure keeps it.
    Tell(kMsgChangeNotRecorded + error);
    return false;
}

// ---- uploads ----

int DownloadRequests(int unitRevision)
{
    // As the master's group read splits the configuration into blocks.
    OBlockSplitter block(OModbusMaster::kReadBlockBytes);
    // Counts full blocks as they fill. For example, entries that fill three blocks and leave part
    // of a fourth give 3 + 1 = 4.
    int requests = 0;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        if ((def.m_nCategory & RC_CONFIG) == 0)
            continue;
        // An unsupported entry is left out of the block, but the full check still runs after it.
        if (ORegisterMap::IsSupported(def, unitRevision))
            block.Add(def.m_nAddress, def.m_nSize);
        if (block.IsFull())
        {
            ++requests;
            block.Reset();
        }
    }
    return requests + (block.HasOpenBlock() ? 1 : 0);
}

bool RecordUpload(OUnitSession& unit, const OConfigImage& before, const OConfigImage& sent,
                  int fileRevision, const OConfigImage* pReadBack, const std::string& detail,
                  bool complete)
{
    // With recording off nothing is read back, so no extra traffic is spent.
    if (!AuditRecording())
        return true;
    // The unit's revision comes from the configuration as last read, not from the file.
    const int unitRevision = before.m_General.m_nFirmwareRevision;
    const OConfigComparison changes = OConfigComparison::UploadChanges(before, sent, fileRevision);
    OAuditCapture capture(unit, "upload", detail);
    // The meter ID is taken from before here because a download below may overwrite the unit's
    // images.
    capture.SetMeterId(
        ImageText(before.m_General.m_szMeterId, sizeof before.m_General.m_szMeterId));
    if (!complete)
        capture.SetIncomplete();

    // What the unit holds now: the caller's download, else the changed
    // settings read back one by one into a copy of what was sent, else (for
    // many changes) a download.
    auto after = std::make_unique<OImages>();
    // Unread settings start as the values sent; known holds the per-difference flags and is all
    // true when the caller gave a read-back.
    after->m_Config = sent;
    std::vector<bool> known(changes.m_differences.size(), pReadBack != nullptr);
    if (pReadBack)
        after->m_Config = *pReadBack;
    else if (!changes.m_differences.empty() && unit.IsOnline())
    {
        // Chooses the cheaper way: 12 differences against 5 download requests takes the download;
        // 3 against 5 takes three single reads, as does an equal count.
        if (int(changes.m_differences.size()) > DownloadRequests(unitRevision))
        {
            // Downloads into the unit's images; they are copied only if the line is still online,
            // and otherwise every value after stays unknown.
            DownloadConfiguration(unit, RC_CONFIG);
            if (unit.IsOnline())
            {
                const auto lock = unit.Lock();
                after->m_Config = unit.Images().m_Config;
                known.assign(known.size(), true);
            }
        }
        else
            for (size_t i = 0; i < changes.m_differences.size(); ++i)
            {
                const ORegisterDef& def = *changes.m_differences[i].m_pDef;
                uint8_t wire[OModbusMaster::kScratchSize] = {};
                // A failed or skipped read leaves known[i] false, so that setting's after value is
                // recorded as not known.
                if (unit.IsOnline() && unit.Line().ReadVariable(unit, def.m_nAddress, wire))
                {
                    ORegisterMap::Convert(def, *after, wire, true);
                    known[i] = true;
                }
            }
    }
    // A setting the unit kept otherwise than sent shows as it holds it.
    after->m_Config.m_General.m_nFirmwareRevision = int16_t(unitRevision);
    // Compares what was sent with what the unit holds, both at the unit's revision; its
    // differences are the settings the unit kept otherwise.
    const OConfigComparison taken(sent, unitRevision, after->m_Config, unitRevision);
    for (size_t i = 0; i < changes.m_differences.size(); ++i)
    {
        const OConfigDifference& d = changes.m_differences[i];
        const int address = int(d.m_pDef->m_nAddress);
        // Before and sent texts come from the upload comparison, the before side with false and
        // the sent side with true.
        capture.SetBefore(address, changes.CellText(d, false));
        capture.SetSent(address, changes.CellText(d, true));
        std::optional<std::string> value;
        // Unknown settings keep an empty after value; known ones show the sent text unless the
        // unit kept another value, which replaces it.
        if (known[i])
        {
            value = changes.CellText(d, true);
            for (const OConfigDifference& refused : taken.m_differences)
                if (refused.m_pDef == d.m_pDef)
                    value = taken.CellText(refused, true);
        }
        capture.SetAfter(address, value);
    }
    return capture.Commit();
}
