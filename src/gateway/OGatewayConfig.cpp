/*
 * Parses the gateway's INI-style configuration into broker, gateway, line and server settings,
 * gathering every problem instead of stopping at the first. Parse cuts the text into lines and
 * builds one OSection per header, with its entries in file order. Finish then checks each
 * section's keys against its kind's list, drops repeated sections and hands each section to
 * TakeBroker, TakeGateway, TakeLine or TakeServer. It ends with checks that span lines: serve_tls
 * needs a [server], no address is served twice, and the required sections are present. Each
 * problem goes through Error into m_found; Parse sorts those by line into m_errors, and the result
 * is good only when none were found. Load and Parse both start from a fresh OGatewayConfig, so an
 * object holds one file's result.
 */
#include "gateway/OGatewayConfig.h"

#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "comm/OPortDevice.h"
#include "comm/OTcpDevice.h"
#include "gateway/OServeAddress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mosquitto.h>
#include <netdb.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Carriage return is a blank here, so lines of a CRLF file lose their trailing '\r' when trimmed;
// '\n' needs no place because Parse splits on it.
const char* const kBlanks = " \t\r";

std::string Trim(const std::string& text)
{
    // The explicit :: is needed: inside this namespace the one-argument Trim hides the global one,
    // and an unqualified call would not find the two-argument form.
    return ::Trim(text, kBlanks);
}

// A comment after a value starts at ';' or '#' with a blank before it.
std::string StripComment(const std::string& value)
{
    // A marker at index 0 also starts a comment. For example "a;b" stays whole, while "a ;b" gives
    // "a " (callers trim the blank), and "pass#1" stays whole.
    for (size_t i = 0; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') &&
            (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t'))
            return value.substr(0, i);
    return value;
}

// A value as a message quotes it.
std::string Quoted(const std::string& text)
{
    return "\"" + PathForMessage(text) + "\"";
}

bool ParseWhole(const std::string& text, long lo, long hi, long& value)
{
    // Only digits pass, so signs, blanks and "0x" are rejected. Nine digits at most keep strtol
    // far below the range of a long; for example "0065535" is 7 digits and reads as 65535.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= lo && value <= hi;
}

// A size as systemd writes one: a number of bytes, or with K, M, G or T
// (powers of 1024, "iB" may follow), a fraction allowed with a unit.
bool ParseSize(const std::string& text, int64_t& bytes)
{
    static const char* const kUnits = "KMGT";
    // Without a letter the whole text is the number. With a letter, the text splits there: "2.5
    // GiB" gives number "2.5" and unit "GiB", then "G" once "iB" is erased; "B" alone means bytes.
    std::string number = text, unit;
    const size_t letter = text.find_first_not_of("0123456789.");
    if (letter != std::string::npos)
    {
        number = Trim(text.substr(0, letter));
        unit = Trim(text.substr(letter));
        if (unit == "B")
            unit.clear();
        else if (unit.size() == 3 && unit.compare(1, 2, "iB") == 0)
            unit.erase(1);
    }
    // A fraction needs a unit, so "1.5" is rejected while "1.5M" is 1572864 bytes. At most 15
    // characters keeps the digits within what a double holds exactly.
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(number.begin(), number.end(), '.') > 1 || number.front() == '.' ||
        number.back() == '.' || number.size() > 15 ||
        (unit.empty() && number.find('.') != std::string::npos))
        return false;
    double scale = 1;
    if (!unit.empty())
    {
        // toupper lets "k" stand for "K". A unit like "kib" keeps its three letters, because only
        // "iB" is erased, and so it fails here.
        const char* at = unit.size() == 1 ? std::strchr(kUnits, std::toupper(unit[0])) : nullptr;
        // strchr also matches the string's terminating NUL, so a unit made of one NUL byte would
        // otherwise land past "T"; this test rejects it.
        if (!at || unit[0] == '\0')
            return false;
        // One 1024 for each letter up to the unit's own: K is 1024, M is 1048576, G is 1073741824,
        // so "2.5G" is 2684354560.
        for (const char* u = kUnits; u <= at; ++u)
            scale *= 1024;
    }
    const double value = std::strtod(number.c_str(), nullptr) * scale;
    // A limit below 2^53 keeps the conversion to int64_t in range and exact for whole numbers.
    if (!std::isfinite(value) || value > 9.0e15)
        return false;
    bytes = int64_t(value);
    return true;
}

// The numeric addresses a host name stands for; the name itself (in lower
// case) when it cannot be resolved.
std::set<std::string> Addresses(const std::string& host)
{
    std::set<std::string> found;
    // Only SOCK_STREAM is asked for, so each address comes once rather than once per socket type;
    // the set removes any repeats that remain.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0)
    {
        for (const addrinfo* a = list; a; a = a->ai_next)
        {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                              NI_NUMERICHOST) == 0)
                found.insert(text);
        }
        ::freeaddrinfo(list);
    }
    // An unresolvable name stands for itself in lower case, so "PLC1" and "plc1" still compare
    // equal.
    if (found.empty())
    {
        std::string lower = host;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        found.insert(lower);
    }
    return found;
}

// Whether two device names name one device: paths as the files they lead
// to (links followed, "." and ".." resolved), tcp:// servers by port and
// by the addresses their hosts stand for. Two lines on one device would
// take each other's replies.
bool SameDevice(const std::string& a, const std::string& b)
{
    // Equal text decides at once, without any lookup or filesystem call.
    if (a == b)
        return true;
    if (IsTcpPath(a) != IsTcpPath(b))
        return false;
    if (IsTcpPath(a))
    {
        std::string hostA, portA, hostB, portB;
        // Ports compare as numbers, so "502" and "0502" match. An address that cannot be parsed
        // never matches another.
        if (!OTcpDevice::ParseAddress(a, hostA, portA) ||
            !OTcpDevice::ParseAddress(b, hostB, portB) ||
            std::strtol(portA.c_str(), nullptr, 10) != std::strtol(portB.c_str(), nullptr, 10))
            return false;
        // One shared address is enough: a host name that resolves to the same address as a numeric
        // one names the same server.
        const std::set<std::string> one = Addresses(hostA), other = Addresses(hostB);
        return std::any_of(one.begin(), one.end(),
                           [&other](const std::string& x) { return other.count(x) > 0; });
    }
    auto named = [](const std::string& path)
    {
        std::error_code ec;
        // canonical follows links but fails for a path that does not exist yet. The lexical form
        // is the fallback, so "/dev/./ttyS0" and "/dev/ttyS0" still match when the device is
        // absent.
        const std::filesystem::path real = std::filesystem::canonical(path, ec);
        return ec ? std::filesystem::path(path).lexically_normal() : real;
    };
    return named(a) == named(b);
}

// UTF-8 as MQTT takes it (no overlong forms, surrogates or NUL), by the
// client library's own rule.
bool ValidUtf8(const std::string& text)
{
    // MQTT strings carry a two-byte length, hence 65535 bytes at most; the limit also keeps the
    // int cast in range.
    return text.size() <= 65535 &&
           mosquitto_validate_utf8(text.data(), int(text.size())) == MOSQ_ERR_SUCCESS;
}

} // namespace

// One section as written: its header and its keys in order.
struct OGatewayConfig::OSection
{
    // The kind is the header's first word as written; unknown kinds are kept so that their keys do
    // not fall into the section before them.
    std::string m_strKind;  // "broker", "gateway", "line"
    std::string m_strName;  // a line's name
    std::string m_strTitle; // "[line rack1]", for messages
    // The header's line, used for messages about the section as a whole; each entry keeps its own
    // line for messages about that key.
    int m_nLine = 0;
    struct OEntry
    {
        std::string m_strKey;
        std::string m_strValue;
        int m_nLine = 0;
    };
    std::vector<OEntry> m_entries; // in the file's order

    // Returns the first entry with the key. Parse drops a repeated key, so there is at most one.
    const OEntry* Find(const std::string& key) const
    {
        for (const OEntry& e : m_entries)
            if (e.m_strKey == key)
                return &e;
        return nullptr;
    }
};

bool OGatewayConfig::IsTopicLevel(const std::string& name, std::string* why)
{
    std::string reason;
    // An empty name gets its reason here, and the loop below then has nothing to check.
    if (name.empty())
        reason = "it is empty";
    for (unsigned char c : name)
    {
        // '+' and '#' are MQTT wildcards and '/' separates levels, so none can sit inside one
        // level. The first bad byte ends the loop.
        if (c == '+' || c == '#' || c == '/')
            reason = StrPrintf("it holds \"%c\"", c);
        else if (c < 0x20 || c == 0x7F)
            reason = "it holds a control character";
        if (!reason.empty())
            break;
    }
    // Bytes at or above 0x80 pass the loop and are judged here as UTF-8; this runs only when no
    // earlier reason was found.
    if (reason.empty() && !ValidUtf8(name))
        reason = "it is not valid UTF-8";
    // why is always written, and cleared on success, so a caller's earlier text does not survive.
    if (why)
        *why = reason;
    return reason.empty();
}

std::string OGatewayConfig::ErrorText() const
{
    std::string text;
    // One message per line, each ending in a newline; the text is empty when the file had no
    // problems.
    for (const std::string& e : m_errors)
        text += e + "\n";
    return text;
}

void OGatewayConfig::Error(int line, const std::string& text)
{
    // A line of 0 or less marks a problem with the whole file. INT32_MAX sorts it after every
    // numbered message, and Parse then prints it without a line number.
    m_found.emplace_back(line > 0 ? line : INT32_MAX, text);
}

bool OGatewayConfig::Load(const std::string& path)
{
    std::string text, error;
    if (!ReadInputFile(path, text, error))
    {
        *this = OGatewayConfig();
        m_errors.push_back(error);
        return false;
    }
    return Parse(text, path);
}

std::string OGatewayConfig::Resolve(const std::string& path) const
{
    // A relative path is taken from the configuration file's folder, not from the working
    // directory. For example, with folder "/etc/vorn", "ca.pem" becomes "/etc/vorn/ca.pem". Empty
    // or absolute paths, or a file named without a folder, stay as given.
    if (path.empty() || path[0] == '/' || m_strFolder.empty())
        return path;
    return m_strFolder + "/" + path;
}

bool OGatewayConfig::Parse(const std::string& text, const std::string& fileName)
{
    *this = OGatewayConfig();
    m_strFile = PathForMessage(fileName);
    // "/etc/g.conf" gives "/etc" and "g.conf" gives no folder. "/g.conf" has its slash at 0, so
    // the empty substring is replaced with "/" below.
    const size_t slash = fileName.rfind('/');
    m_strFolder = slash == std::string::npos ? std::string() : fileName.substr(0, slash);
    if (slash == 0)
        m_strFolder = "/";

    std::vector<OSection> sections;
    int lineNo = 0;
    size_t pos = 0;
    // A final line without '\n' is still read, and a trailing '\n' adds no empty line because pos
    // then equals the size. Numbering starts at 1.
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string line = Trim(raw);
        // A whole-line comment needs no blank before ';' or '#', unlike a comment after a value.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos)
        {
            Error(lineNo, "holds a NUL byte: is this a text file?");
            continue;
        }
        // A header that fails a check is still pushed below, so the keys that follow attach to it
        // and not to the section before; Finish skips it.
        if (line[0] == '[')
        {
            // Only after the closing bracket may a comment start: a name
            // with '#' in it is reported as a name, not cut short.
            const size_t close = line.find(']');
            const std::string after =
                close == std::string::npos ? std::string() : Trim(line.substr(close + 1));
            if (close == std::string::npos ||
                (!after.empty() && after[0] != ';' && after[0] != '#'))
            {
                Error(lineNo, "expected [SECTION]: " + Quoted(Trim(StripComment(line))));
                continue;
            }
            // The header splits at its first blank or tab: "[line  rack 1]" gives kind "line" and
            // name "rack 1".
            const std::string inner = Trim(line.substr(1, close - 1));
            OSection s;
            s.m_nLine = lineNo;
            const size_t blank = inner.find_first_of(" \t");
            s.m_strKind = inner.substr(0, blank);
            if (blank != std::string::npos)
                s.m_strName = Trim(inner.substr(blank));
            s.m_strTitle = "[" + inner + "]";
            if (s.m_strKind == "line")
            {
                if (s.m_strName.empty())
                    Error(lineNo, "a [line] section needs a name: [line NAME]");
            }
            else if (s.m_strKind != "broker" && s.m_strKind != "gateway" && s.m_strKind != "server")
                Error(lineNo, "unknown section " + PathForMessage(s.m_strTitle) +
                                  " (known: [broker], [gateway], [line NAME], [server])");
            else if (!s.m_strName.empty())
                Error(lineNo, "[" + s.m_strKind + "] takes no name");
            sections.push_back(s);
            continue;
        }
        // The first '=' splits the line, so a value may contain '='. Only the value loses a
        // trailing comment, and the key keeps everything before '='.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
        {
            Error(lineNo, "expected KEY = VALUE: " + Quoted(line));
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(StripComment(line.substr(eq + 1)));
        if (key.empty())
        {
            Error(lineNo, "expected KEY = VALUE: no key before \"=\"");
            continue;
        }
        if (sections.empty())
        {
            Error(lineNo, "key " + Quoted(key) + " comes before any section");
            continue;
        }
        OSection& s = sections.back();
        // A repeated key is reported with the first one's line, and the first value stays in
        // force.
        if (const OSection::OEntry* first = s.Find(key))
        {
            Error(lineNo,
                  StrPrintf("key %s given twice in %s (first on line %d)", Quoted(key).c_str(),
                            PathForMessage(s.m_strTitle).c_str(), first->m_nLine));
            continue;
        }
        s.m_entries.push_back(OSection::OEntry{key, value, lineNo});
    }
    Finish(sections);
    // In the order of the file; what concerns the whole file last.
    std::stable_sort(m_found.begin(), m_found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [line, message] : m_found)
        m_errors.push_back(line != INT32_MAX
                               ? StrPrintf("%s:%d: %s", m_strFile.c_str(), line, message.c_str())
                               : m_strFile + ": " + message);
    m_found.clear();
    return m_errors.empty();
}

void OGatewayConfig::Finish(std::vector<OSection>& sections)
{
    // Both the keys allowed per section and the list of kinds Finish accepts; a kind missing here
    // is skipped.
    static const std::map<std::string, std::vector<std::string>> kKeys = {
        {"broker", {"url", "ca", "cert", "key", "username", "password_file"}},
        {"gateway", {"site", "state", "interval", "outbox_limit"}},
        {"line",
         {"device", "framing", "baud", "parity", "units", "ca", "cert", "key", "serve", "serve_tls",
          "allow_plain_remote"}},
        {"server", {"ca", "cert", "key", "write_roles"}},
    };
    // Lines count as the same section by name ("line rack1"), other kinds by kind alone. A
    // repeated section is ignored whole: its keys are neither checked nor taken.
    std::map<std::string, int> firstOf; // a section's title to its line
    for (const OSection& s : sections)
    {
        const auto known = kKeys.find(s.m_strKind);
        if (known == kKeys.end() || (s.m_strKind == "line" && s.m_strName.empty()))
            continue; // already reported
        const std::string key = s.m_strKind == "line" ? "line " + s.m_strName : s.m_strKind;
        if (const auto it = firstOf.find(key); it != firstOf.end())
        {
            Error(s.m_nLine, s.m_strKind == "line"
                                 ? StrPrintf("line %s given twice (first on line %d)",
                                             Quoted(s.m_strName).c_str(), it->second)
                                 : StrPrintf("section %s given twice (first on line %d)",
                                             PathForMessage(s.m_strTitle).c_str(), it->second));
            continue;
        }
        firstOf[key] = s.m_nLine;
        // Unknown keys are reported, but the section is still taken, so its other problems appear
        // in the same run.
        for (const OSection::OEntry& e : s.m_entries)
            if (std::find(known->second.begin(), known->second.end(), e.m_strKey) ==
                known->second.end())
                Error(e.m_nLine,
                      "unknown key " + Quoted(e.m_strKey) + " in " + PathForMessage(s.m_strTitle));
        if (s.m_strKind == "broker")
            TakeBroker(s);
        else if (s.m_strKind == "gateway")
            TakeGateway(s);
        else if (s.m_strKind == "server")
            TakeServer(s);
        else
            TakeLine(s);
    }
    // Modbus/TCP Security needs the server's certificates; two lines never
    // share an address.
    std::map<std::string, std::string> served; // address to its line
    // These checks wait until every section is taken, because [server] may come after the lines. A
    // line rejected in TakeLine is not in m_lines and is skipped here.
    for (const OGatewayLineConfig& line : m_lines)
    {
        // TakeServer sets m_nFileLine, so 0 means the file has no [server] section.
        if (!line.m_strServeTls.empty() && m_Server.m_nFileLine == 0)
            Error(line.m_nFileLine, "serve_tls in [line " + PathForMessage(line.m_strName) +
                                        "] needs a [server] section with ca, cert and key");
        for (const std::string* address : {&line.m_strServe, &line.m_strServeTls})
        {
            std::string host;
            int port = 0;
            // Port 0 takes a free port: never the same twice.
            if (address->empty() || !ParseServeAddress(*address, host, port) || port == 0)
                continue;
            // Addresses compare as written, so one line's serve and serve_tls clash as well when
            // their text is equal.
            const auto [it, fresh] = served.emplace(*address, line.m_strName);
            if (!fresh)
                Error(line.m_nFileLine, "[line " + PathForMessage(line.m_strName) + "] serves " +
                                            Quoted(*address) + " as [line " +
                                            PathForMessage(it->second) +
                                            "] does: one address, one line");
        }
    }
    if (!firstOf.count("broker"))
        Error(0, "no [broker] section: the gateway needs url = mqtt://HOST[:PORT]");
    if (!firstOf.count("gateway"))
        Error(0, "no [gateway] section: the gateway needs site = NAME");
    // The missing-line message appears only when no line section exists at all. Lines that all
    // failed have already been reported.
    if (m_lines.empty() && std::none_of(sections.begin(), sections.end(),
                                        [](const OSection& s) { return s.m_strKind == "line"; }))
        Error(0, "no [line NAME] section: there is nothing to publish");
}

bool OGatewayConfig::CheckReadableFile(const OSection& s, const std::string& key,
                                       const std::string& path, bool secret)
{
    // Callers pass only keys present in the section, so e is not null here.
    const OSection::OEntry* e = s.Find(key);
    std::string error;
    // The file is opened to prove it can be read, then closed at once. fstat looks at that same
    // opened file, whatever the path led to.
    const int fd = OpenInputFile(path, error);
    if (fd < 0)
    {
        Error(e->m_nLine, key + " in " + PathForMessage(s.m_strTitle) + ": " + error);
        return false;
    }
    struct stat st;
    const bool statOk = ::fstat(fd, &st) == 0;
    ::close(fd);
    // Others must neither read a secret nor write it (and so choose what
    // the gateway sends).
    if (secret && statOk && (st.st_mode & (S_IROTH | S_IWOTH)))
    {
        Error(e->m_nLine,
              StrPrintf("%s in %s: %s can be %s by others (mode %04o); "
                        "allow only its owner and group: chmod o-rwx %s",
                        key.c_str(), PathForMessage(s.m_strTitle).c_str(),
                        PathForMessage(path).c_str(), (st.st_mode & S_IROTH) ? "read" : "written",
                        unsigned(st.st_mode & 07777), PathForMessage(path).c_str()));
        return false;
    }
    return true;
}

void OGatewayConfig::TakeBroker(const OSection& s)
{
    OBrokerConfig& b = m_Broker;
    const std::string where = " in " + s.m_strTitle;
    const OSection::OEntry* url = s.Find("url");
    if (!url || url->m_strValue.empty())
        Error(s.m_nLine, "[broker] has no \"url\" (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])");
    else
    {
        b.m_strUrl = url->m_strValue;
        const std::string& u = url->m_strValue;
        std::string rest;
        // The scheme sets TLS and, with it, the default port used when the url gives none.
        if (u.rfind("mqtt://", 0) == 0)
            rest = u.substr(7);
        else if (u.rfind("mqtts://", 0) == 0)
            rest = u.substr(8), b.m_bTls = true;
        b.m_nPort = b.m_bTls ? kDefaultMqttsPort : kDefaultMqttPort;
        if (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        std::string reason;
        if (u.rfind("mqtt://", 0) != 0 && u.rfind("mqtts://", 0) != 0)
            reason = "is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        else if (rest.find('@') != std::string::npos)
            reason = "holds credentials: give username and password_file instead";
        else if (rest.find_first_of("/?") != std::string::npos)
            reason = "has a path: give mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        else
        {
            // HOST, HOST:PORT, [ADDR] or [ADDR]:PORT
            std::string port;
            // "[::1]:8883" gives host "::1" and port "8883", and "[::1]" alone leaves the default
            // port. Any character after ']' other than ':' is rejected.
            if (!rest.empty() && rest[0] == '[')
            {
                const size_t close = rest.find(']');
                if (close == std::string::npos ||
                    (close + 1 < rest.size() && rest[close + 1] != ':'))
                    reason = "has an IPv6 address without its closing \"]\"";
                else
                {
                    b.m_strHost = rest.substr(1, close - 1);
                    if (close + 1 < rest.size())
                        port = rest.substr(close + 2);
                    else
                        port = "-";
                }
            }
            else
            {
                const size_t colon = rest.find(':');
                b.m_strHost = rest.substr(0, colon);
                port = colon == std::string::npos ? "-" : rest.substr(colon + 1);
                // A second colon without brackets means an IPv6 address, since HOST:PORT has only
                // one.
                if (colon != std::string::npos && port.find(':') != std::string::npos)
                    reason = "has an IPv6 address without brackets: write [ADDR]:PORT";
            }
            long n = 0;
            if (reason.empty() && b.m_strHost.empty())
                reason = "has no host";
            else if (reason.empty() && port != "-" && !ParseWhole(port, 1, 65535, n))
                reason = "has a port outside 1..65535";
            else if (reason.empty() && port != "-")
                b.m_nPort = int(n);
        }
        if (!reason.empty())
            Error(url->m_nLine, "url " + Quoted(u) + where + " " + reason);
    }

    for (const char* key : {"ca", "cert", "key"})
    {
        const OSection::OEntry* e = s.Find(key);
        if (!e)
            continue;
        if (!b.m_bTls)
        {
            Error(e->m_nLine, std::string(key) + where + " needs an mqtts:// url");
            continue;
        }
        const std::string path = Resolve(e->m_strValue);
        if (e->m_strValue.empty())
        {
            Error(e->m_nLine, std::string(key) + where + " is empty");
            continue;
        }
        struct stat st;
        // A ca that is a folder becomes the CA path with no readability check. A file is checked
        // below, and the private key is checked as a secret.
        if (std::string(key) == "ca" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        {
            b.m_strCaPath = path;
            continue;
        }
        if (!CheckReadableFile(s, key, path, std::string(key) == "key"))
            continue;
        (std::string(key) == "ca"     ? b.m_strCaFile
         : std::string(key) == "cert" ? b.m_strCertFile
                                      : b.m_strKeyFile) = path;
    }
    // The system CA folder is used only when no ca key was written. A ca that was given but failed
    // leaves both empty, so the error stands alone.
    if (b.m_bTls && b.m_strCaFile.empty() && b.m_strCaPath.empty() && !s.Find("ca"))
        b.m_strCaPath = kSystemCaPath;
    const OSection::OEntry* cert = s.Find("cert");
    const OSection::OEntry* key = s.Find("key");
    // This tests only whether each key is present, not whether its file passed.
    if (b.m_bTls && (cert != nullptr) != (key != nullptr))
        Error((cert ? cert : key)->m_nLine,
              std::string(cert ? "cert" : "key") + where + " needs " + (cert ? "key" : "cert") +
                  " too: a client certificate goes with its private key");

    if (const OSection::OEntry* e = s.Find("username"))
    {
        b.m_strUsername = e->m_strValue;
        if (b.m_strUsername.empty())
            Error(e->m_nLine, "username" + where + " is empty");
        else if (!ValidUtf8(b.m_strUsername))
            Error(e->m_nLine, "username" + where + " is not valid UTF-8");
    }
    if (const OSection::OEntry* e = s.Find("password_file"))
    {
        // The path is resolved first, so CheckReadableFile and ReadInputFile below look at the
        // same file.
        b.m_strPasswordFile = Resolve(e->m_strValue);
        if (!s.Find("username"))
            Error(e->m_nLine, "password_file" + where +
                                  " needs username: MQTT sends a "
                                  "password only with a user name");
        else if (e->m_strValue.empty())
            Error(e->m_nLine, "password_file" + where + " is empty");
        else if (CheckReadableFile(s, "password_file", b.m_strPasswordFile, true))
        {
            std::string text, error;
            // The read limit leaves room for a password of the full allowed length followed by
            // "\r\n", so a longer first line can be reported below.
            if (!ReadInputFile(b.m_strPasswordFile, text, error, size_t(kMaxPasswordBytes) + 2))
                Error(e->m_nLine, "password_file" + where + ": " + error);
            else
            {
                // The first line is the password.
                b.m_strPassword = text.substr(0, text.find('\n'));
                // A CRLF file leaves '\r' at the end of the first line; for example "secret\r\nx"
                // gives "secret".
                if (!b.m_strPassword.empty() && b.m_strPassword.back() == '\r')
                    b.m_strPassword.pop_back();
                if (b.m_strPassword.empty())
                    Error(e->m_nLine, "password_file" + where + ": " +
                                          PathForMessage(b.m_strPasswordFile) +
                                          " holds no password on its first line");
                else if (b.m_strPassword.size() > size_t(kMaxPasswordBytes))
                    Error(e->m_nLine, "password_file" + where +
                                          ": the password is longer "
                                          "than MQTT allows (65535 bytes)");
            }
        }
    }
}

void OGatewayConfig::TakeGateway(const OSection& s)
{
    const std::string where = " in " + s.m_strTitle;
    const OSection::OEntry* site = s.Find("site");
    std::string why;
    if (!site)
        Error(s.m_nLine, "[gateway] has no \"site\" (the first topic level under vorn/)");
    else if (!IsTopicLevel(site->m_strValue, &why))
        Error(site->m_nLine, "site " + Quoted(site->m_strValue) + where +
                                 " cannot be an MQTT topic level: " + why);
    else
        m_strSite = site->m_strValue;

    if (const OSection::OEntry* e = s.Find("state"))
    {
        if (e->m_strValue.empty())
            Error(e->m_nLine, "state" + where + " is empty");
        else
            m_strState = Resolve(e->m_strValue);
    }
    if (const OSection::OEntry* e = s.Find("outbox_limit"))
    {
        // ParseSize may already have written a value below the minimum, so the default is put back
        // after a failure.
        if (!ParseSize(e->m_strValue, m_nOutboxLimitBytes) ||
            m_nOutboxLimitBytes < kMinOutboxLimitBytes)
        {
            Error(e->m_nLine, "outbox_limit " + Quoted(e->m_strValue) + where +
                                  " is not a size of at least 1M (bytes, or a number with K, M, "
                                  "G or T: 500M, 1G, 2.5G)");
            m_nOutboxLimitBytes = kDefaultOutboxLimitBytes;
        }
    }
    if (const OSection::OEntry* e = s.Find("interval"))
    {
        char* end = nullptr;
        // strtod must use the whole text, so "1.5" gives 1500 ms and "1e1" gives 10 s, while "inf"
        // fails isfinite. The 1e-6 allows for rounding when "0.1" is scaled to milliseconds.
        const double seconds = std::strtod(e->m_strValue.c_str(), &end);
        if (e->m_strValue.empty() || *end != '\0' || !std::isfinite(seconds) ||
            seconds * 1000 < kMinIntervalMs - 1e-6 || seconds * 1000 > kMaxIntervalMs)
            Error(e->m_nLine, "interval " + Quoted(e->m_strValue) + where +
                                  " is not a number of seconds from 0.1 to 3600");
        else
            m_nIntervalMs = int(std::lround(seconds * 1000));
    }
}

void OGatewayConfig::TakeLine(const OSection& s)
{
    OGatewayLineConfig line;
    line.m_strName = s.m_strName;
    line.m_nFileLine = s.m_nLine;
    const std::string where = " in " + PathForMessage(s.m_strTitle);
    std::string why;
    bool ok = true;
    // fail records the message and marks the line bad but lets the checks go on, so one run
    // reports all of the line's problems. The line is kept only if none failed.
    auto fail = [this, &ok](int at, const std::string& text)
    {
        Error(at, text);
        ok = false;
    };
    if (!IsTopicLevel(s.m_strName, &why))
        fail(s.m_nLine,
             "line name " + Quoted(s.m_strName) + " cannot be an MQTT topic level: " + why);
    else if (s.m_strName == "gateway")
        fail(s.m_nLine, "line name \"gateway\" is taken by the gateway's own topics "
                        "(vorn/SITE/gateway/status)");

    const OSection::OEntry* device = s.Find("device");
    if (!device || device->m_strValue.empty())
        fail(s.m_nLine, PathForMessage(s.m_strTitle) +
                            " has no \"device\" (a device path or tcp://HOST:PORT)");
    else
    {
        line.m_strDevice = device->m_strValue;
        std::string host, port;
        const std::string& d = line.m_strDevice;
        if (IsMbapPath(d) || IsMbapsPath(d))
        {
            const bool tls = IsMbapsPath(d);
            if (!OTcpDevice::ParseAddress(d, tls ? OTcpDevice::kMbaps : OTcpDevice::kMbap, host,
                                          port))
                fail(device->m_nLine, "device " + Quoted(d) + where + " is not " +
                                          (tls ? "mbaps" : "mbap") + "://HOST[:PORT]");
        }
        else if (IsTcpPath(d) ? !OTcpDevice::ParseAddress(d, host, port) : d[0] != '/')
            fail(device->m_nLine, "device " + Quoted(line.m_strDevice) + where +
                                      " is not an absolute device path or tcp://HOST:PORT");
        // Only lines already accepted are compared. When the other line wrote the same device
        // differently, its spelling is added in parentheses.
        for (const OGatewayLineConfig& other : m_lines)
            if (SameDevice(other.m_strDevice, line.m_strDevice))
                fail(device->m_nLine, "device " + Quoted(line.m_strDevice) + where +
                                          " is the device of [line " +
                                          PathForMessage(other.m_strName) + "]" +
                                          (other.m_strDevice == line.m_strDevice
                                               ? std::string()
                                               : " (" + Quoted(other.m_strDevice) + ")") +
                                          " too: one line, one section");
    }

    // Behind a Modbus/TCP gateway the framing is the MBAP header's.
    const bool mbap = device && (IsMbapPath(device->m_strValue) || IsMbapsPath(device->m_strValue));
    const OSection::OEntry* framing = s.Find("framing");
    if (mbap)
    {
        if (framing)
            fail(framing->m_nLine, "framing" + where +
                                       " does not go with an mbap:// or mbaps:// device: "
                                       "Modbus/TCP frames its requests itself");
    }
    else if (!framing)
        fail(s.m_nLine, PathForMessage(s.m_strTitle) + " has no \"framing\" (rtu or ascii)");
    else if (framing->m_strValue == "rtu" || framing->m_strValue == "ascii")
        line.m_nFraming = framing->m_strValue == "rtu" ? OFraming::Rtu : OFraming::Ascii;
    else
        fail(framing->m_nLine,
             "framing " + Quoted(framing->m_strValue) + where + " is not rtu or ascii");

    if (const OSection::OEntry* e = s.Find("baud"))
    {
        long n = 0;
        // The range check comes first, then only the five listed rates pass; for example 14400 is
        // in range but still fails.
        if (!ParseWhole(e->m_strValue, 1200, 19200, n) ||
            (n != 1200 && n != 2400 && n != 4800 && n != 9600 && n != 19200))
            fail(e->m_nLine, "baud " + Quoted(e->m_strValue) + where +
                                 " is not 1200, 2400, 4800, 9600 or 19200");
        else
            line.m_nBaud = int(n);
    }

    // The line rules of the framings: RTU runs 8-N-1, ASCII 7 bits with odd
    // or even parity or 8-N-1; odd parity unless told.
    line.m_nParity = line.m_nFraming == OFraming::Ascii ? OParity::Odd : OParity::None;
    if (const OSection::OEntry* e = s.Find("parity"))
    {
        const std::string& p = e->m_strValue;
        if (p != "none" && p != "odd" && p != "even")
            fail(e->m_nLine, "parity " + Quoted(p) + where + " is not none, odd or even");
        else if (p != "none" && framing && framing->m_strValue == "rtu")
            fail(e->m_nLine, "parity " + Quoted(p) + where +
                                 " does not go with rtu framing, which runs without parity "
                                 "(8-N-1)");
        else
            line.m_nParity = p == "none"  ? OParity::None
                             : p == "odd" ? OParity::Odd
                                          : OParity::Even;
    }

    const OSection::OEntry* units = s.Find("units");
    if (!units || Trim(units->m_strValue).empty())
        fail(s.m_nLine,
             PathForMessage(s.m_strTitle) + " has no \"units\" (addresses 1..247, as 1,2,7)");
    else
    {
        std::string list = units->m_strValue;
        size_t start = 0;
        for (;;)
        {
            const size_t comma = list.find(',', start);
            // Each item between commas is trimmed and checked on its own. "1, 2,7" gives 1, 2 and
            // 7, while a trailing comma leaves an empty item that fails as an address. Units keep
            // the order they were written in.
            const std::string item = Trim(
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            long n = 0;
            if (!ParseWhole(item, 1, 247, n))
                fail(units->m_nLine,
                     "unit " + Quoted(item) + where + " is not an address from 1 to 247");
            else if (std::find(line.m_units.begin(), line.m_units.end(), int(n)) !=
                     line.m_units.end())
                fail(units->m_nLine, StrPrintf("unit %ld given twice%s", n, where.c_str()));
            else
                line.m_units.push_back(int(n));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // Runs even when earlier checks failed, so network errors are reported in the same run.
    if (!TakeLineNetwork(s, line))
        ok = false;
    if (ok)
        m_lines.push_back(line);
}

bool OGatewayConfig::TakeTlsFiles(const OSection& s, OTlsFiles& files)
{
    bool ok = true;
    for (const char* key : {"ca", "cert", "key"})
    {
        const OSection::OEntry* e = s.Find(key);
        if (!e)
            continue;
        // Only keys that are present are checked here; callers report the missing ones. Every
        // present key is checked even after one fails, and the private key is checked as a secret.
        if (e->m_strValue.empty())
        {
            Error(e->m_nLine,
                  std::string(key) + " in " + PathForMessage(s.m_strTitle) + " is empty");
            ok = false;
            continue;
        }
        const std::string path = Resolve(e->m_strValue);
        if (!CheckReadableFile(s, key, path, std::string(key) == "key"))
        {
            ok = false;
            continue;
        }
        (std::string(key) == "ca"     ? files.m_strCaFile
         : std::string(key) == "cert" ? files.m_strCertFile
                                      : files.m_strKeyFile) = path;
    }
    return ok;
}

bool OGatewayConfig::TakeLineNetwork(const OSection& s, OGatewayLineConfig& line)
{
    const std::string where = " in " + PathForMessage(s.m_strTitle);
    bool ok = true;
    auto fail = [this, &ok](int at, const std::string& text)
    {
        Error(at, text);
        ok = false;
    };
    // An mbaps:// device shows the gateway's certificate to the server
    // upstream and trusts its authority.
    const bool tls = IsMbapsPath(line.m_strDevice);
    for (const char* key : {"ca", "cert", "key"})
        if (const OSection::OEntry* e = s.Find(key); e && !tls)
            fail(e->m_nLine, std::string(key) + where + " needs an mbaps:// device");
    if (tls)
    {
        for (const char* key : {"ca", "cert", "key"})
            if (!s.Find(key))
                fail(s.m_nLine, PathForMessage(s.m_strTitle) + " has an mbaps:// device and no \"" +
                                    key + "\" (Modbus/TCP Security needs ca, cert and key)");
        if (!TakeTlsFiles(s, line.m_Tls))
            ok = false;
    }

    const OSection::OEntry* remote = s.Find("allow_plain_remote");
    if (remote && remote->m_strValue != "yes" && remote->m_strValue != "no")
        fail(remote->m_nLine,
             "allow_plain_remote " + Quoted(remote->m_strValue) + where + " is not yes or no");
    // Set before the serve loop, which reads it. Any value other than "yes", including a rejected
    // one, counts as no.
    line.m_bAllowPlainRemote = remote && remote->m_strValue == "yes";
    for (const char* key : {"serve", "serve_tls"})
    {
        const OSection::OEntry* e = s.Find(key);
        if (!e)
            continue;
        std::string host, why;
        int port = 0;
        const bool plain = std::string(key) == "serve";
        if (!ParseServeAddress(e->m_strValue, host, port))
            fail(e->m_nLine, std::string(key) + " " + Quoted(e->m_strValue) + where +
                                 " is not HOST:PORT (an address or name, [ADDR]:PORT for IPv6, "
                                 "a port from 0 to 65535)");
        else if (plain && !line.m_bAllowPlainRemote && !IsLoopbackHost(host, &why))
            fail(e->m_nLine, std::string(key) + " " + Quoted(e->m_strValue) + where + " " + why +
                                 ": plain Modbus/TCP lets anyone who reaches it write to the "
                                 "units; serve on 127.0.0.1 or ::1, use serve_tls, or set "
                                 "allow_plain_remote = yes");
        else
            (plain ? line.m_strServe : line.m_strServeTls) = e->m_strValue;
    }
    // allow_plain_remote without serve is an error even when its value is "no".
    if (remote && !s.Find("serve"))
        fail(remote->m_nLine, "allow_plain_remote" + where + " needs serve");
    return ok;
}

void OGatewayConfig::TakeServer(const OSection& s)
{
    // Set before any check, so Finish sees that a [server] section exists even when its files
    // fail.
    m_Server.m_nFileLine = s.m_nLine;
    for (const char* key : {"ca", "cert", "key"})
        if (!s.Find(key))
            Error(s.m_nLine, std::string("[server] has no \"") + key +
                                 "\" (Modbus/TCP Security needs ca, cert and key in PEM)");
    // The result is not needed here: TakeTlsFiles records its own errors, and those already make
    // Parse fail.
    TakeTlsFiles(s, m_Server.m_Tls);
    if (const OSection::OEntry* e = s.Find("write_roles"))
    {
        const std::string& list = e->m_strValue;
        size_t start = 0;
        for (;;)
        {
            const size_t comma = list.find(',', start);
            // "ops, admin" gives "ops" and "admin". An empty item, as in "ops,,admin", is
            // reported, and repeated roles are all kept.
            const std::string role = Trim(
                list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (role.empty() || !ValidUtf8(role) ||
                std::any_of(role.begin(), role.end(),
                            [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
                Error(e->m_nLine, "role " + Quoted(role) +
                                      " in [server] write_roles is not a role name (UTF-8 "
                                      "text, no control characters, roles apart by commas)");
            else
                m_Server.m_writeRoles.push_back(role);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
}
