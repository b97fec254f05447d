/*
 * Keeps an append-only audit history as one JSON object per line in a file under the user's state
 * folder. AppendAuditRecord serializes a record with AuditRecordJson and appends it under an
 * exclusive lock, syncing it to disk; ReadAuditLog reads the file under a shared lock, parses each
 * line with a small strict JSON reader through ParseAuditRecord, keeps the records the
 * OAuditFilter accepts and notes the numbers of damaged lines. Stored times are UTC text in one
 * fixed layout read by ParseAuditTime, while ParseAuditSince accepts looser input. Read records
 * are shown as an aligned text table, as grid rows or as CSV.
 */
#include "app/OAuditLog.h"
#include "acquisition/OJsonOutput.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The file sits at BASE/vorn/audit.jsonl, with BASE chosen by AuditLogPath.
const char* const kFolderName = "vorn";
const char* const kFileName = "audit.jsonl";

// ---- reading JSON: just enough for the records, strict about the rest ----

struct OJson
{
    enum Kind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object,
    };
    // Only the fields of the value's kind are filled; the others keep their defaults.
    Kind m_eKind = Null;
    bool m_bValue = false;
    double m_dValue = 0;
    std::string m_strValue;
    std::vector<OJson> m_items;
    // An object's members, names and values by the same index (a vector of
    // the type being defined may hold it; a pair may not).
    std::vector<std::string> m_names;
    std::vector<OJson> m_members;

    // A linear search; with a duplicated key the first one wins.
    const OJson* Find(const std::string& key) const
    {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == key)
                return &m_members[i];
        return nullptr;
    }
};

// Reads by index from the text it is given and holds only a reference to it, so that text must
// outlive the reader.
class OJsonReader
{
public:
    explicit OJsonReader(const std::string& text) : m_text(text) {}

    // The whole text is one value (blanks around it allowed).
    bool Document(OJson& value)
    {
        // Text left after the value fails the parse, so two records on one line are rejected.
        if (!Value(value, 0))
            return false;
        SkipBlanks();
        return m_nPos == m_text.size();
    }

private:
    // Records nest two levels; anything much deeper is no record.
    static constexpr int kMaxDepth = 8;

    // Only JSON's four whitespace characters count as blanks.
    void SkipBlanks()
    {
        while (m_nPos < m_text.size() && (m_text[m_nPos] == ' ' || m_text[m_nPos] == '\t' ||
                                          m_text[m_nPos] == '\r' || m_text[m_nPos] == '\n'))
            ++m_nPos;
    }
    // compare against a count past the end compares with the shorter tail, so a word cut off by
    // the end of the text fails instead of reading beyond it.
    bool Literal(const char* word)
    {
        const std::string w(word);
        if (m_text.compare(m_nPos, w.size(), w) != 0)
            return false;
        m_nPos += w.size();
        return true;
    }
    // The top value has depth 0 and each object member or array item one more, so a value nested
    // more than eight levels below the top fails.
    bool Value(OJson& value, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        SkipBlanks();
        if (m_nPos >= m_text.size())
            return false;
        const char c = m_text[m_nPos];
        if (c == '{')
            return ObjectValue(value, depth);
        if (c == '[')
            return ArrayValue(value, depth);
        if (c == '"')
        {
            value.m_eKind = OJson::String;
            return StringValue(value.m_strValue);
        }
        if (c == 't' || c == 'f')
        {
            value.m_eKind = OJson::Bool;
            value.m_bValue = c == 't';
            // The kind is set before the word is checked; a failure here fails the whole parse, so
            // the half-set value is never used.
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n')
        {
            value.m_eKind = OJson::Null;
            return Literal("null");
        }
        // Anything else is tried as a number, which also rejects stray characters.
        return NumberValue(value);
    }
    bool ObjectValue(OJson& value, int depth)
    {
        value.m_eKind = OJson::Object;
        ++m_nPos; // '{'
        SkipBlanks();
        if (m_nPos < m_text.size() && m_text[m_nPos] == '}')
        {
            ++m_nPos;
            return true;
        }
        for (;;)
        {
            SkipBlanks();
            std::string key;
            // Keys must be strings; the empty object is handled above, so a trailing comma before
            // '}' fails here.
            if (m_nPos >= m_text.size() || m_text[m_nPos] != '"' || !StringValue(key))
                return false;
            SkipBlanks();
            if (m_nPos >= m_text.size() || m_text[m_nPos] != ':')
                return false;
            ++m_nPos;
            OJson member;
            if (!Value(member, depth + 1))
                return false;
            // Key and value are pushed together, keeping m_names and m_members in step.
            value.m_names.push_back(std::move(key));
            value.m_members.push_back(std::move(member));
            SkipBlanks();
            if (m_nPos < m_text.size() && m_text[m_nPos] == ',')
            {
                ++m_nPos;
                continue;
            }
            if (m_nPos < m_text.size() && m_text[m_nPos] == '}')
            {
                ++m_nPos;
                return true;
            }
            return false;
        }
    }
    // As in ObjectValue, a trailing comma fails, since the next item must be a value and ']' is
    // none.
    bool ArrayValue(OJson& value, int depth)
    {
        value.m_eKind = OJson::Array;
        ++m_nPos; // '['
        SkipBlanks();
        if (m_nPos < m_text.size() && m_text[m_nPos] == ']')
        {
            ++m_nPos;
            return true;
        }
        for (;;)
        {
            OJson item;
            if (!Value(item, depth + 1))
                return false;
            value.m_items.push_back(std::move(item));
            SkipBlanks();
            if (m_nPos < m_text.size() && m_text[m_nPos] == ',')
            {
                ++m_nPos;
                continue;
            }
            if (m_nPos < m_text.size() && m_text[m_nPos] == ']')
            {
                ++m_nPos;
                return true;
            }
            return false;
        }
    }
    bool Hex4(unsigned& code)
    {
        if (m_nPos + 4 > m_text.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char h = m_text[m_nPos++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= unsigned(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Encodes a code point in one to four bytes: 0xE9 becomes 0xC0|3 and 0x80|0x29, the bytes C3
    // A9.
    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80)
            out += char(code);
        else if (code < 0x800)
        {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        else
        {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    // Called on the opening quote. Raw control characters fail, other bytes are copied as they
    // are, so UTF-8 text passes unchanged; text that ends before its closing quote fails.
    bool StringValue(std::string& out)
    {
        ++m_nPos; // '"'
        out.clear();
        while (m_nPos < m_text.size())
        {
            const unsigned char c = static_cast<unsigned char>(m_text[m_nPos++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
            {
                out += char(c);
                continue;
            }
            if (m_nPos >= m_text.size())
                return false;
            const char e = m_text[m_nPos++];
            switch (e)
            {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
            {
                unsigned code = 0;
                if (!Hex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00)
                {
                    unsigned low = 0;
                    if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                else if (code >= 0xDC00 && code <= 0xDFFF)
                    return false;
                AppendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool NumberValue(OJson& value)
    {
        // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = m_nPos;
        auto digits = [this]
        {
            const size_t from = m_nPos;
            while (m_nPos < m_text.size() && m_text[m_nPos] >= '0' && m_text[m_nPos] <= '9')
                ++m_nPos;
            return m_nPos > from;
        };
        if (m_nPos < m_text.size() && m_text[m_nPos] == '-')
            ++m_nPos;
        // A leading zero takes no further digits, so "01" stops after the 0 and the caller then
        // fails on the 1.
        if (m_nPos < m_text.size() && m_text[m_nPos] == '0')
            ++m_nPos;
        else if (!digits())
            return false;
        if (m_nPos < m_text.size() && m_text[m_nPos] == '.')
        {
            ++m_nPos;
            if (!digits())
                return false;
        }
        if (m_nPos < m_text.size() && (m_text[m_nPos] == 'e' || m_text[m_nPos] == 'E'))
        {
            ++m_nPos;
            if (m_nPos < m_text.size() && (m_text[m_nPos] == '+' || m_text[m_nPos] == '-'))
                ++m_nPos;
            if (!digits())
                return false;
        }
        value.m_eKind = OJson::Number;
        // The span is already checked against the grammar, so strtod reads all of it; a value too
        // large for a double becomes infinity.
        value.m_dValue = std::strtod(m_text.substr(start, m_nPos - start).c_str(), nullptr);
        return true;
    }

    const std::string& m_text;
    size_t m_nPos = 0;
};

// A missing key passes only when it is not required, leaving out unchanged; a present key of
// another kind always fails.
bool TakeString(const OJson& object, const char* key, std::string& out, bool required = true)
{
    const OJson* v = object.Find(key);
    if (!v)
        return !required;
    if (v->m_eKind != OJson::String)
        return false;
    out = v->m_strValue;
    return true;
}

// Accepts only a whole number within int range: 3.0 gives 3, while 3.5, 1e10 or a string fail.
bool TakeInt(const OJson& object, const char* key, int& out)
{
    const OJson* v = object.Find(key);
    if (!v || v->m_eKind != OJson::Number || v->m_dValue != std::floor(v->m_dValue) ||
        v->m_dValue < INT_MIN || v->m_dValue > INT_MAX)
        return false;
    out = int(v->m_dValue);
    return true;
}

// A value: a text, null or missing (not known).
bool TakeValue(const OJson& object, const char* key, std::optional<std::string>& out)
{
    const OJson* v = object.Find(key);
    if (!v || v->m_eKind == OJson::Null)
    {
        out.reset();
        return true;
    }
    if (v->m_eKind != OJson::String)
        return false;
    out = v->m_strValue;
    return true;
}

// The inverse of TakeValue: an unknown value is written as null.
std::string ValueJson(const std::optional<std::string>& value)
{
    return value ? JsonString(*value) : std::string("null");
}

// ---- the file ----

// Creates the folders of path that are missing, each 0700 (the state
// folder's rule); error "FOLDER: reason".
bool MakeFolders(const std::string& folder, std::string& error)
{
    // Walks the path a slash at a time and creates each prefix: "/a/b" tries "/a", then "/a/b". An
    // existing prefix is passed over whatever it is, so the final stat checks that the whole path
    // really is a folder.
    for (size_t pos = 1; pos <= folder.size(); ++pos)
    {
        if (pos < folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        error = PathForMessage(part) + ": " + SystemErrorText(errno);
        return false;
    }
    struct stat st;
    const int code = ::stat(folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (code != 0)
        error = PathForMessage(folder) + ": " + SystemErrorText(code);
    return code == 0;
}

// "/x/audit.jsonl" gives "/x", "/audit.jsonl" gives "/", and a bare name gives ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
                                      : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

// Whether the file's last byte is a line end: a record torn by a crash is
// then closed before the next one, so it cannot take the next one with it.
bool EndsWithLineEnd(const std::string& path, off_t size)
{
    std::string ignored;
    const int fd = OpenInputFile(path, ignored);
    // When the last byte cannot be read the file is taken as ending in a line end, so no extra
    // line end is added.
    if (fd < 0)
        return true;
    char last = '\n';
    const bool read = ::pread(fd, &last, 1, size - 1) == 1;
    ::close(fd);
    return !read || last == '\n';
}

// Retries flock when a signal interrupts it; any other failure is returned with errno set.
int LockFile(int fd, int operation)
{
    int result;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR)
    {
    }
    return result;
}

// Widths count characters, not bytes, so a name in UTF-8 lines up.
size_t Width(const std::string& text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is two bytes and one
    // character.
    size_t chars = 0;
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80;
    return chars;
}

// Text already as wide as width, or wider, is returned unchanged, not cut.
std::string Padded(const std::string& text, size_t width)
{
    const size_t chars = Width(text);
    return chars >= width ? text : text + std::string(width - chars, ' ');
}

// Only registers of string type get their values quoted; an address not in the register map counts
// as not text.
bool IsTextVariable(int address)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(address);
    return def && def->m_nType == RT_STRING;
}

// A text as one line of the history: control characters escaped ("\x0A"),
// and in quotes also a quote and a backslash, so a record or a change always
// stays on its line, whatever an edited file holds.
std::string OneLineText(const std::string& utf8, bool quoted = false)
{
    std::string out = quoted ? "\"" : "";
    for (unsigned char c : utf8)
    {
        if (quoted && (c == '"' || c == '\\'))
        {
            out += '\\';
            out += char(c);
        }
        else if (c < 0x20 || c == 0x7F)
            out += StrPrintf("\\x%02X", c);
        else
            out += char(c);
    }
    return quoted ? out + "\"" : out;
}

// An unknown value is shown as ?; a text register's value is quoted, any other shown bare.
std::string ShownValue(int address, const std::optional<std::string>& value)
{
    if (!value)
        return "?";
    return OneLineText(*value, IsTextVariable(address));
}

std::string ActionText(const OAuditRecord& r)
{
    std::string text = r.m_strAction;
    if (!r.m_bComplete)
        text += " (incomplete)";
    return text;
}

// Quotes a field only when it holds a comma, quote or line end, doubling each quote: a"b becomes
// "a""b".
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

// Keys are written in a fixed order, each change with all five of its keys and an unknown value as
// null; ParseAuditRecord reads the same keys back.
std::string AuditRecordJson(const OAuditRecord& r)
{
    std::string json =
        "{\"time\":" + JsonString(r.m_strTime) + ",\"user\":" + JsonString(r.m_strUser) +
        ",\"program\":" + JsonString(r.m_strProgram) + ",\"device\":" + JsonString(r.m_strDevice) +
        ",\"unit\":" + std::to_string(r.m_nUnit) + ",\"meter_id\":" + JsonString(r.m_strMeterId) +
        ",\"action\":" + JsonString(r.m_strAction) + ",\"detail\":" + JsonString(r.m_strDetail) +
        ",\"complete\":" + (r.m_bComplete ? "true" : "false") + ",\"changes\":[";
    for (size_t i = 0; i < r.m_changes.size(); ++i)
    {
        const OAuditChange& c = r.m_changes[i];
        json += (i ? ",{\"address\":" : "{\"address\":") + std::to_string(c.m_nAddress) +
                ",\"description\":" + JsonString(c.m_strDescription) +
                ",\"before\":" + ValueJson(c.m_before) + ",\"sent\":" + ValueJson(c.m_sent) +
                ",\"after\":" + ValueJson(c.m_after) + "}";
    }
    return json + "]}";
}

// Builds into a local record and moves it to out only on success, so a damaged line leaves out
// untouched. meter_id and detail may be missing; time, user, program, device, unit and a non-empty
// action must be present, and the time must be a valid one.
bool ParseAuditRecord(const std::string& line, OAuditRecord& out)
{
    OJson root;
    if (!OJsonReader(line).Document(root) || root.m_eKind != OJson::Object)
        return false;
    OAuditRecord r;
    std::time_t time = 0;
    if (!TakeString(root, "time", r.m_strTime) || !ParseAuditTime(r.m_strTime, time) ||
        !TakeString(root, "user", r.m_strUser) || !TakeString(root, "program", r.m_strProgram) ||
        !TakeString(root, "device", r.m_strDevice) || !TakeInt(root, "unit", r.m_nUnit) ||
        !TakeString(root, "meter_id", r.m_strMeterId, false) ||
        !TakeString(root, "action", r.m_strAction) || r.m_strAction.empty() ||
        !TakeString(root, "detail", r.m_strDetail, false))
        return false;
    // A record without complete keeps the OAuditRecord default, and one without changes has no
    // changes.
    if (const OJson* complete = root.Find("complete"))
    {
        if (complete->m_eKind != OJson::Bool)
            return false;
        r.m_bComplete = complete->m_bValue;
    }
    if (const OJson* changes = root.Find("changes"))
    {
        if (changes->m_eKind != OJson::Array)
            return false;
        for (const OJson& item : changes->m_items)
        {
            OAuditChange c;
            // One bad change makes the whole record damaged, not just that change.
            if (item.m_eKind != OJson::Object || !TakeInt(item, "address", c.m_nAddress) ||
                !TakeString(item, "description", c.m_strDescription, false) ||
                !TakeValue(item, "before", c.m_before) || !TakeValue(item, "sent", c.m_sent) ||
                !TakeValue(item, "after", c.m_after))
                return false;
            r.m_changes.push_back(std::move(c));
        }
    }
    out = std::move(r);
    return true;
}

// Formats as YYYY-MM-DDTHH:MM:SSZ, the exact 20-character layout ParseAuditTime requires; a time
// gmtime_r cannot convert gives empty text.
std::string AuditTimeText(std::time_t time)
{
    std::tm utc{};
    if (!gmtime_r(&time, &utc))
        return std::string();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace
{
// The seconds of a UTC date and time, when the calendar has it.
bool UtcSeconds(int year, int month, int day, int hour, int minute, int second, std::time_t& out)
{
    // Only years 1970 to 9999 are accepted, and a leap second (second 60) is rejected.
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    // timegm moves 31 April to 1 May: such a date is not in the calendar.
    std::tm back{};
    if (t == std::time_t(-1) || !gmtime_r(&t, &back) || back.tm_mday != day ||
        back.tm_mon != month - 1)
        return false;
    out = t;
    return true;
}
} // namespace

// The length and %n checks make sscanf account for all 20 characters, up to and including the
// final Z.
bool ParseAuditTime(const std::string& text, std::time_t& time)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    if (text.size() != 20 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &s, &used) !=
            6 ||
        used != 20)
        return false;
    return UtcSeconds(y, mo, d, h, mi, s, time);
}

// Accepts a date, a date with hours and minutes, or a full time, all as UTC, with an optional
// trailing Z or z and a blank in place of T; missing hours, minutes and seconds are zero, so a
// bare date means its midnight.
bool ParseAuditSince(const std::string& input, std::time_t& time)
{
    std::string text = input;
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
        text.pop_back();
    if (text.size() > 10 && text[10] == ' ')
        text[10] = 'T';
    // Only digits, '-', ':' and 'T' may remain, which also rules out signs and blanks that sscanf
    // would skip or accept.
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != '-' && c != ':' && c != 'T')
            return false;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    switch (text.size())
    {
    case 10:
        if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3)
            return false;
        break;
    case 16:
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &d, &h, &mi, &used) != 5)
            return false;
        break;
    case 19:
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s,
                        &used) != 6)
            return false;
        break;
    default:
        return false;
    }
    // "%2d" takes a sign or one digit as well: the layout must be exact.
    static const char kLayout[] = "dddd-dd-ddTdd:dd:dd";
    // The text has at most 19 characters here, so kLayout is always long enough.
    for (size_t i = 0; i < text.size(); ++i)
        if ((kLayout[i] == 'd') != (text[i] >= '0' && text[i] <= '9'))
            return false;
    return used == int(text.size()) && UtcSeconds(y, mo, d, h, mi, s, time);
}

// Uses XDG_STATE_HOME when it is an absolute path, else HOME/.local/state, with HOME from the
// environment or the password database; with neither, the empty result tells AppendAuditRecord and
// ReadAuditLog there is no place for the file.
std::string AuditLogPath()
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else
    {
        std::string home;
        if (const char* h = std::getenv("HOME"); h && h[0] == '/')
            home = h;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
        if (home.empty())
            return std::string();
        base = home + "/.local/state";
    }
    // Trailing slashes are dropped, so "/s/" and "/s" give the same path; a base of "/" stays as
    // it is.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/" + kFolderName + "/" + kFileName;
}

bool AppendAuditRecord(const std::string& path, const OAuditRecord& record, std::string& error)
{
    if (path.empty())
    {
        error = "no home folder to keep it in";
        return false;
    }
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder, error))
        return false;
    struct stat before;
    // Whether the file existed decides below whether its folder is synced, so that a new file's
    // name survives a crash.
    const bool existed = ::stat(path.c_str(), &before) == 0;
    const int fd = OpenAppendFile(path, error);
    if (fd < 0)
        return false;
    // Each failure after opening closes the descriptor and reports the path with the system's
    // reason.
    auto fail = [&](int code)
    {
        error = PathForMessage(path) + ": " + SystemErrorText(code);
        ::close(fd);
        return false;
    };
    // Held until the record is on the disk: another program's record goes
    // before or after this one, never into it.
    if (LockFile(fd, LOCK_EX) != 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    std::string line = AuditRecordJson(record) + "\n";
    // The size is taken after the lock, so the check sees the end any other writer left.
    if (st.st_size > 0 && !EndsWithLineEnd(path, st.st_size))
        line.insert(line.begin(), '\n');
    ssize_t written;
    while ((written = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR)
    {
    }
    if (written != ssize_t(line.size()))
    {
        // A full disk took part of it: the part goes again, so the file
        // holds whole records only.
        const int code = written < 0 ? errno : ENOSPC;
        // The file is cut back to its size before this write; a write of nothing left the file as
        // it was.
        if (written > 0)
        {
            const int ignored = ::ftruncate(fd, st.st_size);
            (void)ignored;
        }
        return fail(code);
    }
    // A failed sync is an error even though the bytes were written.
    if (::fsync(fd) != 0)
        return fail(errno);
    if (!existed)
    {
        // The new file's name is on the disk too.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    // Closing also releases the lock; a failed close is reported too.
    if (::close(fd) != 0)
    {
        error = PathForMessage(path) + ": " + SystemErrorText(errno);
        return false;
    }
    return true;
}

// A negative unit in the filter accepts every unit; with since set, a record whose time does not
// parse is left out, as is one earlier than since.
bool OAuditFilter::Accepts(const OAuditRecord& record) const
{
    if (m_nUnit >= 0 && record.m_nUnit != m_nUnit)
        return false;
    if (m_since)
    {
        std::time_t time = 0;
        if (!ParseAuditTime(record.m_strTime, time) || time < *m_since)
            return false;
    }
    return true;
}

bool ReadAuditLog(const std::string& path, const OAuditFilter& filter, OAuditReading& reading,
                  std::string& error)
{
    // reading is reset first, so after a failed read it holds only what was read before the
    // failure.
    reading = OAuditReading();
    if (path.empty())
        return true; // no home folder: nothing was ever recorded
    const int fd = OpenInputFile(path, error);
    if (fd < 0)
    {
        if (errno == ENOENT)
        {
            error.clear();
            return true;
        }
        return false;
    }
    // No record is read while one is being written.
    bool ok = LockFile(fd, LOCK_SH) == 0;
    // pending holds the bytes after the last line end read so far, so a line may span two reads.
    std::string pending;
    int lineNumber = 0;
    auto take = [&](const std::string& line)
    {
        // Lines are counted from 1, blank ones included, so a damaged line's number matches its
        // place in the file.
        ++lineNumber;
        // A line of only blanks, tabs or carriage returns is skipped, counted neither as a record
        // nor as damage.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            return;
        OAuditRecord record;
        if (!ParseAuditRecord(line, record))
            reading.m_damagedLines.push_back(lineNumber);
        else if (filter.Accepts(record))
            reading.m_records.push_back(std::move(record));
    };
    char buffer[65536];
    while (ok)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        pending.append(buffer, size_t(n));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            take(pending.substr(start, end - start));
        pending.erase(0, start);
    }
    // A last line with no line end, such as one cut by a crash, is still parsed.
    if (ok && !pending.empty())
        take(pending);
    // errno is saved before close, which could change it.
    const int code = errno;
    ::close(fd);
    if (!ok)
        error = PathForMessage(path) + ": " + SystemErrorText(code);
    return ok;
}

// Three forms: nothing known, only the sent value known ("sent 5"), or before and after, with the
// sent value added when it differs from after, as in 12 "Rate": 4 -> 5 (sent 6); an unknown side
// shows as ?.
std::string AuditChangeText(const OAuditChange& c)
{
    std::string text =
        StrPrintf("%d \"%s\": ", c.m_nAddress, OneLineText(c.m_strDescription).c_str());
    if (!c.m_before && !c.m_sent && !c.m_after)
        return text + "value not recorded";
    if (!c.m_before && !c.m_after)
        return text + "sent " + ShownValue(c.m_nAddress, c.m_sent);
    text += ShownValue(c.m_nAddress, c.m_before) + " -> " + ShownValue(c.m_nAddress, c.m_after);
    if (c.m_sent && c.m_sent != c.m_after)
        text += " (sent " + ShownValue(c.m_nAddress, c.m_sent) + ")";
    return text;
}

// Returns empty text for no records; otherwise a title row, one row per record with action and
// detail joined, and each change indented four blanks below its record. Each column is as wide as
// its widest cell or title, two blanks apart, and the last column is not padded.
std::string AuditTable(const std::vector<OAuditRecord>& records)
{
    if (records.empty())
        return std::string();
    const std::vector<std::string> titles = {"TIME (UTC)", "USER",     "PROGRAM", "DEVICE",
                                             "UNIT",       "METER ID", "ACTION"};
    std::vector<std::vector<std::string>> lines;
    for (const OAuditRecord& r : records)
    {
        std::string action = ActionText(r);
        if (!r.m_strDetail.empty())
            action += ": " + r.m_strDetail;
        std::vector<std::string> cells = {
            r.m_strTime,    r.m_strUser, r.m_strProgram, r.m_strDevice, std::to_string(r.m_nUnit),
            r.m_strMeterId, action};
        // Escaping before measuring keeps the widths right, since an escaped byte such as \x0A is
        // four characters wide.
        for (std::string& cell : cells)
            cell = OneLineText(cell);
        lines.push_back(std::move(cells));
    }
    std::vector<size_t> widths;
    widths.reserve(titles.size());
    for (const std::string& t : titles)
        widths.push_back(Width(t));
    for (const auto& line : lines)
        for (size_t i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], Width(line[i]));
    auto row = [&widths](const std::vector<std::string>& cells)
    {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i)
            text += i + 1 < cells.size() ? Padded(cells[i], widths[i]) + "  " : cells[i];
        return text + "\n";
    };
    std::string table = row(titles);
    for (size_t i = 0; i < records.size(); ++i)
    {
        table += row(lines[i]);
        for (const OAuditChange& c : records[i].m_changes)
            table += "    " + AuditChangeText(c) + "\n";
    }
    return table;
}

std::vector<std::string> AuditColumnTitles()
{
    return {"Time (UTC)", "User",    "Program",     "Device", "Unit", "Meter ID", "Action",
            "Detail",     "Address", "Description", "Before", "Sent", "After"};
}

// Flattens records to one row per change, repeating the record's eight cells on each; a record
// without changes gets one row with the five change cells empty, so every row has the 13 columns
// of AuditColumnTitles. Unknown values become empty cells.
std::vector<std::vector<std::string>> AuditRows(const std::vector<OAuditRecord>& records)
{
    std::vector<std::vector<std::string>> rows;
    for (const OAuditRecord& r : records)
    {
        const std::vector<std::string> head = {
            r.m_strTime,    r.m_strUser,   r.m_strProgram, r.m_strDevice, std::to_string(r.m_nUnit),
            r.m_strMeterId, ActionText(r), r.m_strDetail};
        if (r.m_changes.empty())
        {
            rows.push_back(head);
            rows.back().resize(AuditColumnTitles().size());
        }
        for (const OAuditChange& c : r.m_changes)
        {
            rows.push_back(head);
            rows.back().insert(rows.back().end(), {std::to_string(c.m_nAddress), c.m_strDescription,
                                                   c.m_before.value_or(""), c.m_sent.value_or(""),
                                                   c.m_after.value_or("")});
        }
    }
    return rows;
}

// Lines end in CR LF, and the title line is written even when there are no records.
std::string AuditCsv(const std::vector<OAuditRecord>& records)
{
    auto line = [](const std::vector<std::string>& cells)
    {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i)
            text += (i ? "," : "") + CsvField(cells[i]);
        return text + "\r\n";
    };
    std::string csv = line(AuditColumnTitles());
    for (const auto& row : AuditRows(records))
        csv += line(row);
    return csv;
}
