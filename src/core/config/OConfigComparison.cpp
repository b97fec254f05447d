/*
 * Two configuration images are compared variable by variable, and each difference is rendered as a
 * text line, a JSON object or table rows. Compare copies both sides into heap images and walks the
 * register map in order, keeping RC_CONFIG entries that the given filter accepts. Each held side
 * is decoded through the wire form into the value editor. A difference is recorded when only one
 * side holds the variable, or when the exact texts differ. The renderers read m_differences
 * together with the revisions set by the constructor or by UploadChanges.
 */
#include "config/OConfigComparison.h"
#include "acquisition/OJsonOutput.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "config/OConfigTransfer.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "config/OSettingForm.h"
#include "config/OValueEditor.h"
#include "ui/OUserInteraction.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace
{
// Any variable's bytes fit: its size is 8 bits.
constexpr size_t kWireBytes = 256;

// The shortest text that gives the number back ("nan" for every NaN).
template <typename T> std::string ShortestText(T value)
{
    // The NaN test comes before to_chars, which could print a sign ("-nan"), so every NaN gives
    // the same text and two NaNs compare equal.
    if (std::isnan(value))
        return "nan";
    char buf[64];
    // to_chars without a precision gives the shortest text that reads back to the same value; -0.0
    // gives "-0", so 0 and -0 differ.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// One side of a variable: the value editor's text and the exact one.
struct OSideValue
{
    std::string m_strShown;
    std::string m_strExact;
    std::string m_strWide; // all the digits of a real, in the editor's style
};

OSideValue ValueOf(const ORegisterDef& def, OImages& images)
{
    // The converters clamp an enumeration in place: the caller's images
    // are copies, so what is shown is what the unit would receive.
    uint8_t wire[kWireBytes] = {};
    ORegisterMap::Convert(def, images, wire, false);
    OValueEditor editor;
    editor.FromWire(def, wire);
    OSideValue v;
    // All three start from the editor's text, so integers and strings are compared by exactly what
    // the editor shows.
    v.m_strShown = v.m_strExact = v.m_strWide = editor.FormatValue(def);
    if (def.m_nType == RT_DOUBLE)
    {
        v.m_strExact = ShortestText(editor.m_dValue);
        // "%.16e" gives seventeen significant digits, one before the point and sixteen after.
        v.m_strWide = WidenExponents(StrPrintf("%.16e", editor.m_dValue));
    }
    else if (def.m_nType == RT_FLOAT)
        v.m_strExact = ShortestText(editor.m_fValue);
    return v;
}

// A text as a quoted literal: UTF-8, with quotes, backslashes and control
// characters escaped, so one difference always stays on one line.
std::string Quoted(const std::string& cp1252)
{
    std::string out = "\"";
    // The bytes of the UTF-8 text are walked one at a time; bytes of 0x80 and above pass through
    // unchanged, so multibyte characters stay whole; a tab becomes \x09.
    for (unsigned char c : Cp1252ToUtf8(cp1252))
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += char(c);
        }
        else if (c < 0x20 || c == 0x7F)
            out += StrPrintf("\\x%02X", c);
        else
            out += char(c);
    }
    return out + "\"";
}

std::string ShownValue(const ORegisterDef& def, const std::string& shown)
{
    return def.m_nType == RT_STRING ? Quoted(shown) : Cp1252ToUtf8(shown);
}

std::string JsonValue(const ORegisterDef& def, const std::string& shown, const std::string& exact)
{
    switch (def.m_nType)
    {
    case RT_STRING:
        return JsonString(Cp1252ToUtf8(shown));
    case RT_FLOAT:
    case RT_DOUBLE:
        // JSON has no literal for non-finite numbers, so the texts ShortestText and to_chars give
        // for them become null.
        return exact == "nan" || exact == "inf" || exact == "-inf" ? std::string("null") : exact;
    default:
        return shown; // a decimal integer
    }
}

void Compare(OConfigComparison& c, const OConfigImage& a, const OConfigImage& b,
             bool (*include)(const ORegisterDef&, int, int))
{
    // Each image is a copy, so clamping in ValueOf never touches a or b; they are on the heap
    // because images are large.
    auto ia = std::make_unique<OImages>();
    auto ib = std::make_unique<OImages>();
    ia->m_Config = a;
    ib->m_Config = b;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        if (!(def.m_nCategory & RC_CONFIG) || !include(def, c.m_nRevisionA, c.m_nRevisionB))
            continue;
        OConfigDifference d;
        d.m_pDef = &def;
        d.m_bInA = ORegisterMap::IsSupported(def, c.m_nRevisionA);
        d.m_bInB = ORegisterMap::IsSupported(def, c.m_nRevisionB);
        // A variable neither revision holds is not listed at all; one that only one side holds is
        // always listed.
        if (!d.m_bInA && !d.m_bInB)
            continue;
        OSideValue va, vb;
        if (d.m_bInA)
            va = ValueOf(def, *ia);
        if (d.m_bInB)
            vb = ValueOf(def, *ib);
        // Only variables both sides hold are compared, and only by their exact texts.
        if (d.Compared() && va.m_strExact == vb.m_strExact)
            continue;
        // Equal to the editor's digits, yet not equal: all the digits.
        const bool wide = d.Compared() && va.m_strShown == vb.m_strShown;
        d.m_strA = wide ? va.m_strWide : va.m_strShown;
        d.m_strB = wide ? vb.m_strWide : vb.m_strShown;
        d.m_strExactA = va.m_strExact;
        d.m_strExactB = vb.m_strExact;
        c.m_differences.push_back(std::move(d));
    }
}

// Filter for the plain constructors: every configuration variable is considered.
bool EveryVariable(const ORegisterDef&, int, int)
{
    return true;
}

} // namespace

// Delegates, taking each side's revision from its own general settings.
OConfigComparison::OConfigComparison(const OConfigImage& a, const OConfigImage& b)
    : OConfigComparison(a, a.m_General.m_nFirmwareRevision, b, b.m_General.m_nFirmwareRevision)
{
}

OConfigComparison::OConfigComparison(const OConfigImage& a, int revisionA, const OConfigImage& b,
                                     int revisionB)
    : m_nRevisionA(revisionA), m_nRevisionB(revisionB)
{
    Compare(*this, a, b, &EveryVariable);
}

OConfigComparison OConfigComparison::UploadChanges(const OConfigImage& unit,
                                                   const OConfigImage& sent, int fileRevision)
{
    OConfigComparison c;
    // A is the unit as last read; B takes the file's revision, which decides which variables the
    // upload holds; UploadSends limits the walk to what an upload sends.
    c.m_nRevisionA = unit.m_General.m_nFirmwareRevision;
    c.m_nRevisionB = fileRevision;
    Compare(c, unit, sent, &UploadSends);
    return c;
}

std::string OConfigComparison::RevisionText(int revision)
{
    // Revisions are hundredths: 250 gives "2.50", 1234 gives "12.34".
    return StrPrintf("%.2f", revision / 100.0);
}

std::string OConfigComparison::Line(const OConfigDifference& d, const std::string& nameA,
                                    const std::string& nameB) const
{
    const ORegisterDef& def = *d.m_pDef;
    std::string line =
        StrPrintf("%u \"%s\": ", def.m_nAddress, Cp1252ToUtf8(def.m_pszDescription).c_str());
    // A side that lacks the variable is named with its firmware, and no value is given.
    if (!d.m_bInA)
        return line + "not in " + nameA + " (firmware " + RevisionText(m_nRevisionA) + ")";
    if (!d.m_bInB)
        return line + "not in " + nameB + " (firmware " + RevisionText(m_nRevisionB) + ")";
    return line + ShownValue(def, d.m_strA) + " -> " + ShownValue(def, d.m_strB);
}

std::string OConfigComparison::Json(const OConfigDifference& d) const
{
    const ORegisterDef& def = *d.m_pDef;
    std::string json = StrPrintf("{\"address\":%u,\"description\":%s", def.m_nAddress,
                                 JsonString(Cp1252ToUtf8(def.m_pszDescription)).c_str());
    // The missing side is named, but the following tests still add the present side's value, so
    // such an object has one of "a" or "b".
    if (!d.m_bInA)
        json += ",\"not_in\":\"a\",\"firmware\":" + JsonString(RevisionText(m_nRevisionA));
    else if (!d.m_bInB)
        json += ",\"not_in\":\"b\",\"firmware\":" + JsonString(RevisionText(m_nRevisionB));
    if (d.m_bInA)
        json += ",\"a\":" + JsonValue(def, d.m_strA, d.m_strExactA);
    if (d.m_bInB)
        json += ",\"b\":" + JsonValue(def, d.m_strB, d.m_strExactB);
    return json + "}";
}

std::string OConfigComparison::CellText(const OConfigDifference& d, bool sideB) const
{
    // A side without the variable gets a message in place of a value.
    if (!(sideB ? d.m_bInB : d.m_bInA))
        return "not in firmware " + RevisionText(sideB ? m_nRevisionB : m_nRevisionA);
    return Cp1252ToUtf8(sideB ? d.m_strB : d.m_strA);
}

std::vector<std::vector<std::string>> OConfigComparison::Rows() const
{
    std::vector<std::vector<std::string>> rows;
    for (const OConfigDifference& d : m_differences)
        rows.push_back({StrPrintf("%u", d.m_pDef->m_nAddress),
                        Cp1252ToUtf8(d.m_pDef->m_pszDescription), CellText(d, false),
                        CellText(d, true)});
    return rows;
}

std::vector<std::vector<std::string>> OConfigComparison::ShownRows(const OConfigImage& a,
                                                                   const OConfigImage& b) const
{
    std::vector<std::vector<std::string>> rows;
    for (const OConfigDifference& d : m_differences)
    {
        const ORegisterDef& def = *d.m_pDef;
        const OSettingPlace place = SettingPlace(def);
        // A held side shows the configuration sheet's text in its display units; a missing side
        // shows CellText's message.
        std::string shownA = d.m_bInA ? SettingValue(def, a).Text() : CellText(d, false);
        std::string shownB = d.m_bInB ? SettingValue(def, b).Text() : CellText(d, true);
        // Display units can round two different values to the same text, so both fall back to the
        // editor's text that Compare chose, which does tell them apart.
        if (d.Compared() && shownA == shownB)
        {
            shownA = CellText(d, false);
            shownB = CellText(d, true);
        }
        rows.push_back(
            {place.m_strPage, place.m_strLabel, shownA, shownB,
             StrPrintf("%u %s", def.m_nAddress, Cp1252ToUtf8(def.m_pszDescription).c_str())});
    }
    return rows;
}

std::vector<std::string> OConfigComparison::ShownColumns(const std::string& nameA,
                                                         const std::string& nameB)
{
    return {"Page", "Setting", nameA, nameB, "Register"};
}

bool ConfirmUploadChanges(const OConfigImage& unit, const OConfigImage& sent, int fileRevision)
{
    const OConfigComparison changes = OConfigComparison::UploadChanges(unit, sent, fileRevision);
    const size_t n = changes.m_differences.size();
    std::string text;
    // With no difference the user is still asked, since the unit may have changed since it was
    // read.
    if (n == 0)
        text = "No setting differs from the VORN's configuration as last read from it.\n\n"
               "Upload anyway?";
    else if (n == 1)
        text = "This setting of the VORN will change (against its configuration as last read "
               "from it):";
    else
        text = StrPrintf("These %zu settings of the VORN will change (against its configuration "
                         "as last read from it):",
                         n);
    // Only IDOK counts as consent; any other answer returns false.
    return UI().ConfirmList(text, "Upload Configuration",
                            OConfigComparison::ShownColumns("VORN", "Upload"),
                            changes.ShownRows(unit, sent)) == IDOK;
}
