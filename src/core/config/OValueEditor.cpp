/*
 * Backs the unit-variable editor. Two parallel lists, one of register addresses and one of
 * descriptions, pick the same register map entry, and a text control shows that variable's value.
 * One set of typed members holds the value between forms: ParseValue and FormatValue convert to
 * and from the control's text, and FromWire and ToWire convert to and from the Modbus register
 * bytes. Every selection change and both buttons first go through ReadControls, which parses an
 * edited text into the member for the variable still current, so a refused value keeps the
 * selection where it was. The Read and Write buttons open the line, check that the unit is online,
 * then move m_nSize/2 registers; the write also records the before, sent and read-back text in an
 * audit capture.
 */
#include "config/OValueEditor.h"
#include "app/Cp1252.h"
#include "app/OAppCore.h"
#include "app/StrUtil.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OFieldRules.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"
#include "security/OAuditTrail.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{

// The framework's own parse messages (their wording is not the program's).
const char* const kParseUnsigned = "Please enter a positive integer.";
// Given when no address is selected, as straight after Open, when both selections are -1.
const char* const kPickVariable = "Pick a variable by its address or description first.";

// Lets a parsed number carry trailing blanks, so "12 " is taken but "12a" and "12 3" are not.
bool OnlyBlanksFrom(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

// Parses a base-10 int32, refusing empty text, trailing characters and anything outside
// INT32_MIN..INT32_MAX: "3000000000" parses as a long long but fails the range test. strtoll skips
// leading whitespace itself, and value is left untouched on refusal.
bool ParseSigned(const std::string& text, int32_t& value)
{
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || errno != 0 || !OnlyBlanksFrom(end) || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// strtoull would accept a leading minus and negate the result, so "-0" would pass as 0; the minus
// is refused before it. Values above UINT32_MAX, such as 4294967296, and overflow (errno set) are
// refused, leaving value untouched.
bool ParseUnsigned(const std::string& text, uint32_t& value)
{
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    if (*s == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (end == s || errno != 0 || !OnlyBlanksFrom(end) || v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// ---- the lists
// -----------------------------------------------------------------------------------

int OValueEditor::ItemCount()
{
    // Both lists have one item per register map entry in map order, so an item index in either
    // list is an index into ORegisterMap.
    return ORegisterMap::GetCount();
}

std::string OValueEditor::AddressItem(int item)
{
    return StrPrintf("%d", ORegisterMap::Entry(item).m_nAddress);
}

std::string OValueEditor::DescriptionItem(int item)
{
    const char* text = ORegisterMap::Entry(item).m_pszDescription;
    // An entry with no description shows an empty item rather than a null pointer.
    return text ? text : "";
}

const ORegisterDef& OValueEditor::CurrentEntry() const
{
    // Looks up by m_nCurAddress, the address ShowMembers last took from m_nIndex, so until the
    // next Display this is the variable whose value the text still shows.
    return ORegisterMap::Entry(ORegisterMap::IndexOf(m_nCurAddress));
}

// ---- showing and reading the controls
// ------------------------------------------------------------

void OValueEditor::Open()
{
    // Order matters: with both selections at -1, ShowMembers disables both buttons, and only after
    // that is m_bListsFilled set so that the next Display syncs the selections to m_nIndex.
    m_bListsFilled = false;
    m_Controls.m_nAddrSel = m_Controls.m_nDescSel = -1;
    ShowMembers(false); // the lists are empty: nothing to select yet
    g_App.SetAbortCount(0);
    m_bListsFilled = true; // filled now, without a selection
    m_strError.clear();
}

void OValueEditor::Display()
{
    ShowMembers(m_bListsFilled);
}

void OValueEditor::ShowMembers(bool bListsFilled)
{
    // Both lists show the same item; an m_nIndex outside the lists leaves the selections as they
    // were.
    if (bListsFilled && m_nIndex >= 0 && m_nIndex < ItemCount())
    {
        m_Controls.m_nAddrSel = m_nIndex;
        m_Controls.m_nDescSel = m_nIndex;
    }
    const ORegisterDef& def = ORegisterMap::Entry(m_nIndex);
    m_nCurAddress = def.m_nAddress;
    // Nothing picked yet (straight after opening): neither button, so
    // nothing goes to a variable the user did not choose.
    const uint8_t access = m_Controls.m_nAddrSel >= 0 ? def.m_nAccess : RA_SWITCHED_INPUTS;
    // Read-only variables can only be read, write-only ones only written, and parameters and
    // weights-and-measures both; every other access value disables both buttons.
    switch (access)
    {
    case RA_READ_ONLY:
        m_Controls.m_bReadEnabled = true;
        m_Controls.m_bWriteEnabled = false;
        break;
    case RA_WRITE_ONLY:
        m_Controls.m_bReadEnabled = false;
        m_Controls.m_bWriteEnabled = true;
        break;
    case RA_PARAMETER:
    case RA_WEIGHTS_MEASURES:
        m_Controls.m_bReadEnabled = true;
        m_Controls.m_bWriteEnabled = true;
        break;
    default: // the switched input and output maps
        m_Controls.m_bReadEnabled = false;
        m_Controls.m_bWriteEnabled = false;
        break;
    }
    // m_strShown keeps the exact text put in the control, so ReadControls can tell an untouched
    // value from an edit. The typed members are one set for all variables, so a newly selected
    // variable shows its type's member as it stands until a read fills it.
    m_Controls.m_strText = m_strShown = ShownText(CurrentEntry());
}

bool OValueEditor::ReadControls()
{
    m_bValueRefused = false;
    // The text as shown stands for the member it was made from: a value the
    // unit sent that no text gives back ("nan", a double's seventeenth
    // digit) is kept as it is, and never stops a change of variable.
    if (m_Controls.m_strText != m_strShown && !ParseValue(CurrentEntry(), m_Controls.m_strText))
        return false;
    // Selections are copied only after the pending value is taken; on refusal m_nDescIndex and
    // m_nAddrIndex keep their earlier values.
    m_nDescIndex = m_Controls.m_nDescSel;
    m_nAddrIndex = m_Controls.m_nAddrSel;
    return true;
}

// Formats the member that matches def's type. Reals use %e with eight decimals, e.g. 0.5 gives
// "5.00000000e-01" before WidenExponents; the width 3 never pads because that text is longer.
std::string OValueEditor::FormatValue(const ORegisterDef& def) const
{
    switch (def.m_nType)
    {
    case RT_BOOL:
    case RT_ENUM:
        return StrPrintf("%d", m_nValue);
    case RT_INT:
        return StrPrintf("%ld", static_cast<long>(m_nValue));
    case RT_UNSIGNED:
        return StrPrintf("%lu", static_cast<unsigned long>(m_dwValue));
    case RT_FLOAT:
        return WidenExponents(StrPrintf("%3.8e", static_cast<double>(m_fValue)));
    case RT_DOUBLE:
        return WidenExponents(StrPrintf("%3.8e", m_dValue));
    case RT_STRING:
        return m_strValue;
    default:
        return std::string();
    }
}

std::string OValueEditor::ShownText(const ORegisterDef& def) const
{
    // Converts from code page 1252, in which the members hold text, to the UTF-8 the control uses.
    return Cp1252ToUtf8(FormatValue(def));
}

std::string OValueEditor::FieldName(const ORegisterDef& def)
{
    // Example: address 1203 with description Flow Rate gives 1203 "Flow Rate", which ParseValue
    // passes to UnitTextFromUtf8 with the text.
    return StrPrintf("%u \"", unsigned(def.m_nAddress)) + Cp1252ToUtf8(def.m_pszDescription) + "\"";
}

bool OValueEditor::ParseValue(const ORegisterDef& def, const std::string& text)
{
    // Each case returns true on success, or Refuse's false with the message stored, so `parse ||
    // Refuse(...)` is false exactly when the text is refused. Bool and enum use the signed parser,
    // leaving their range to CheckMember's rules. Types with no case accept any text and change
    // nothing.
    switch (def.m_nType)
    {
    case RT_BOOL:
    case RT_ENUM:
    case RT_INT:
        return ParseSigned(text, m_nValue) || Refuse(kMsgEnterInteger);
    case RT_UNSIGNED:
        return ParseUnsigned(text, m_dwValue) || Refuse(kParseUnsigned);
    case RT_FLOAT:
    case RT_DOUBLE:
    {
        std::string message =
            def.m_nType == RT_FLOAT ? ParseRealText(text, m_fValue) : ParseRealText(text, m_dValue);
        return message.empty() || Refuse(std::move(message));
    }
    case RT_STRING:
    {
        // Typed as characters, held as the unit's bytes: a character the
        // unit cannot hold is refused, never sent as UTF-8.
        std::string message;
        return UnitTextFromUtf8(text, FieldName(def), m_strValue, message) ||
               Refuse(std::move(message));
    }
    default:
        return true;
    }
}

// Always returns false so it can end a failed `||` chain; m_bValueRefused lets callers tell a
// refused value from other failures.
bool OValueEditor::Refuse(std::string message)
{
    m_strError = std::move(message);
    m_bValueRefused = true;
    return false;
}

bool OValueEditor::CheckValue(const ORegisterDef& def, const std::string& text)
{
    m_bValueRefused = false;
    // A value that parses but then breaks a rule is still left in the member.
    if (!ParseValue(def, text))
        return false;
    return CheckMember(def);
}

bool OValueEditor::CheckMember(const ORegisterDef& def)
{
    // Each numeric member is widened to double for VariableRuleMessage; int32 and uint32 fit
    // exactly, e.g. 4294967295 stays 4294967295.0. The default case covers bool, enum and int, all
    // held in m_nValue.
    double value = 0;
    switch (def.m_nType)
    {
    case RT_FLOAT:
        value = double(m_fValue);
        break;
    case RT_DOUBLE:
        value = m_dValue;
        break;
    case RT_UNSIGNED:
        value = double(m_dwValue);
        break;
    case RT_STRING:
        return true;
    default:
        value = double(m_nValue);
        break;
    }
    std::string message = VariableRuleMessage(def, value);
    return message.empty() || Refuse(std::move(message));
}

// ---- selection
// -----------------------------------------------------------------------------------

bool OValueEditor::OnDescriptionChanged(int item)
{
    // The new selection is set before ReadControls so it is copied into m_nDescIndex, while
    // CurrentEntry still names the old variable the pending edit belongs to.
    m_Controls.m_nDescSel = item;
    if (!ReadControls())
    {
        // On refusal both lists return to the shown variable (or to no selection before the lists
        // are filled), the error stays and m_nIndex does not move.
        m_Controls.m_nDescSel = m_Controls.m_nAddrSel = m_bListsFilled ? m_nIndex : -1;
        return false;
    }
    m_strError.clear();
    m_nIndex = m_nDescIndex;
    // Display re-syncs the address list to the same item and sets the buttons for the new
    // variable.
    Display();
    return true;
}

bool OValueEditor::OnAddressChanged(int item)
{
    m_Controls.m_nAddrSel = item;
    if (!ReadControls())
    {
        m_Controls.m_nDescSel = m_Controls.m_nAddrSel = m_bListsFilled ? m_nIndex : -1;
        return false;
    }
    m_strError.clear();
    m_nIndex = m_nAddrIndex;
    Display();
    return true;
}

bool OValueEditor::SelectAddress(int address)
{
    // Takes the first entry with this address; an unknown address sets the error without touching
    // the selection or the pending text.
    for (int i = 0; i < ItemCount(); ++i)
        if (ORegisterMap::Entry(i).m_nAddress == address)
            return OnAddressChanged(i);
    m_strError = StrPrintf("No unit variable has the address %d.", address);
    return false;
}

// ---- wire conversion
// -----------------------------------------------------------------------------

void OValueEditor::FromWire(const ORegisterDef& def, const uint8_t* wire)
{
    // The converter kind picks the member, and for 16- and 32-bit integers so does whether the
    // variable is unsigned.
    const OConverter& cvt = def.m_Cvt;
    switch (cvt.m_eKind)
    {
    case CVT_FLOAT:
        ORegisterMap::ReadField(cvt, &m_fValue, wire);
        break;
    case CVT_DOUBLE:
        ORegisterMap::ReadField(cvt, &m_dValue, wire);
        break;
    case CVT_INT32:
        if (def.m_nType == RT_UNSIGNED)
            ORegisterMap::ReadField(cvt, &m_dwValue, wire);
        else
            ORegisterMap::ReadField(cvt, &m_nValue, wire);
        break;
    case CVT_INT16:
        if (def.m_nType == RT_UNSIGNED)
        {
            // Widened by type: a wire word of 0xFFFF becomes 65535 for an unsigned variable and -1
            // otherwise.
            uint16_t v = 0;
            ORegisterMap::ReadField(cvt, &v, wire);
            m_dwValue = v;
        }
        else
        {
            int16_t v = 0;
            ORegisterMap::ReadField(cvt, &v, wire);
            m_nValue = v;
        }
        break;
    case CVT_ENUM:
    {
        // Enumerations are read as an unsigned 32-bit field and kept in the signed member.
        uint32_t v = 0;
        ORegisterMap::ReadField(cvt, &v, wire);
        m_nValue = static_cast<int32_t>(v);
        break;
    }
    case CVT_BOOL:
    case CVT_RAW_WORD:
        ORegisterMap::ReadField(cvt, &m_nValue, wire);
        break;
    case CVT_STRING:
    {
        // Text ends at the first zero byte within m_nSize bytes; with no zero byte all m_nSize
        // bytes are kept. For example, "Pump" followed by four zero bytes in an 8-byte field gives
        // "Pump".
        const size_t n = def.m_nSize;
        const void* nul = std::memchr(wire, 0, n);
        const size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - wire) : n;
        m_strValue.assign(reinterpret_cast<const char*>(wire), len);
        break;
    }
    case CVT_NONE:
        break;
    }
}

void OValueEditor::ToWire(const ORegisterDef& def, uint8_t* wire)
{
    const OConverter& cvt = def.m_Cvt;
    switch (cvt.m_eKind)
    {
    case CVT_FLOAT:
        ORegisterMap::WriteField(cvt, &m_fValue, wire);
        break;
    case CVT_DOUBLE:
        ORegisterMap::WriteField(cvt, &m_dValue, wire);
        break;
    case CVT_INT32:
        if (def.m_nType == RT_UNSIGNED)
            ORegisterMap::WriteField(cvt, &m_dwValue, wire);
        else
            ORegisterMap::WriteField(cvt, &m_nValue, wire);
        break;
    case CVT_INT16:
        if (def.m_nType == RT_UNSIGNED)
        {
            // Only the low 16 bits are sent: an unsigned 70000 goes out as 4464.
            uint16_t v = static_cast<uint16_t>(m_dwValue);
            ORegisterMap::WriteField(cvt, &v, wire);
        }
        else
        {
            int16_t v = static_cast<int16_t>(m_nValue);
            ORegisterMap::WriteField(cvt, &v, wire);
        }
        break;
    case CVT_ENUM:
    {
        // The converter clamps the field in place: the member takes it.
        uint32_t v = static_cast<uint32_t>(m_nValue);
        ORegisterMap::WriteField(cvt, &v, wire);
        m_nValue = static_cast<int32_t>(v);
        break;
    }
    case CVT_BOOL:
    case CVT_RAW_WORD:
        ORegisterMap::WriteField(cvt, &m_nValue, wire);
        break;
    case CVT_STRING:
    {
        const size_t n = def.m_nSize;
        // Zeroing first pads shorter text with zero bytes; text longer than m_nSize is cut to
        // m_nSize bytes with no terminator.
        std::memset(wire, 0, n);
        std::memcpy(wire, m_strValue.data(), m_strValue.size() < n ? m_strValue.size() : n);
        break;
    }
    case CVT_NONE:
        break;
    }
}

// ---- the two buttons
// -----------------------------------------------------------------------------

bool OValueEditor::ReadFromMeter(OUnitSession& unit)
{
    // A pending edit must parse before the read, and ReadControls also sets m_nAddrIndex from the
    // address list.
    if (!ReadControls())
        return false;
    m_strError.clear();
    if (m_nAddrIndex < 0)
    {
        m_strError = kPickVariable;
        return false;
    }
    OModbusMaster& line = unit.Line();
    line.EnsureOpen(unit);
    // EnsureOpen can leave the unit offline; this check stops the read before any traffic.
    if (!unit.IsOnline())
    {
        m_strError = "The unit is offline.";
        return false;
    }
    const ORegisterDef& def = CurrentEntry();
    uint8_t buffer[OModbusMaster::kScratchSize] = {};
    // m_nSize counts bytes and each register is two, so a 4-byte float reads 2 registers.
    const bool ok = line.ReadReg(unit, m_nCurAddress, buffer, def.m_nSize / 2);
    if (ok)
        FromWire(def, buffer);
    else if (line.LastException() != 0)
        m_strError = ::RefusalText(line.LastException());
    else
        m_strError = StrPrintf("The unit did not answer the read of %d.", m_nCurAddress);
    // Redisplays in every case, so the text is remade from the member: the fresh value on success,
    // the just-parsed edit otherwise.
    Display();
    return ok;
}

bool OValueEditor::WriteToMeter(OUnitSession& unit)
{
    m_strError.clear();
    // Reset first so a failed write never leaves the previous write's read-back.
    m_optReadBack.reset();
    // The value is taken and checked before the line is touched: a refused
    // value opens nothing and sends nothing.
    if (!ReadControls())
        return false;
    if (m_nAddrIndex < 0 || m_nAddrIndex >= ItemCount())
    {
        m_strError = kPickVariable;
        return false;
    }
    // The address list's number at m_nAddrIndex.
    const int address = ORegisterMap::Entry(m_nAddrIndex).m_nAddress;
    const ORegisterDef& def = ORegisterMap::Entry(ORegisterMap::IndexOf(address));
    // Rules are checked here and not in ReadControls, so switching variables needs only a parsable
    // value, but writing needs one within the rules.
    if (!CheckMember(def))
        return false;
    OModbusMaster& line = unit.Line();
    line.EnsureOpen(unit);
    if (!unit.IsOnline())
    {
        m_strError = "The unit is offline.";
        return false;
    }
    // The unit's value as it is now, for the change history.
    OAuditCapture capture(unit, "write");
    std::string text;
    // The before-value comes from the unit, since the member already holds the new value; a failed
    // read is recorded as no value.
    capture.SetBefore(address, ReadUnitText(unit, def, text) ? std::optional(Cp1252ToUtf8(text))
                                                             : std::nullopt);
    uint8_t buffer[OModbusMaster::kScratchSize] = {};
    // ToWire can clamp an enum member, and it runs before SetSent, so ShownText records the value
    // actually encoded.
    ToWire(def, buffer);
    const bool ok = line.WriteReg(unit, address, buffer, def.m_nSize / 2);
    if (!ok)
        m_strError = line.LastException() != 0
                         ? ::RefusalText(line.LastException())
                         : StrPrintf("The unit did not take the write of %d.", address);
    // Read back only when the capture accepts the write outcome; the read-back stays in the unit's
    // code page and is converted only for the record.
    if (capture.Written(ok) && ReadUnitText(unit, def, text))
        m_optReadBack = text;
    capture.SetSent(address, ShownText(def));
    capture.SetAfter(address,
                     m_optReadBack ? std::optional(Cp1252ToUtf8(*m_optReadBack)) : std::nullopt);
    // Reached after failed writes too, with the outcome passed to Written.
    capture.Commit();
    return ok;
}
