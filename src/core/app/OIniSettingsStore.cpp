/*
 * Reads and writes an INI settings file held in memory as ordered sections of key/value pairs.
 * Load parses the whole file into m_sections, ReadString and WriteString work only on that memory,
 * and Save writes all of it back through a temporary file and a rename. Section names and keys are
 * %-escaped on disk, and values are quoted only when the bare form would not read back the same.
 * Save writes only what is in memory, so without a Load first an existing file is replaced by the
 * store's contents alone.
 */
#include "app/OIniSettingsStore.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string Trim(const std::string& s)
{
    return ::Trim(s, " \t\n\v\f\r"); // isspace in the C locale
}

// A value in double quotes loses them and has its backslash escapes undone: \n and \t become a
// line end and a tab, and any other escaped character stands for itself. The i + 2 test keeps a
// backslash just before the closing quote as a literal. Example: "a\"b" in quotes gives a"b.
std::string UnquoteValue(const std::string& raw)
{
    std::string v = Trim(raw);
    if (v.size() < 2 || v.front() != '"' || v.back() != '"')
        return v;
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i)
    {
        if (v[i] == '\\' && i + 2 < v.size())
        {
            char c = v[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        else
            out += v[i];
    }
    return out;
}

// A value is written bare only when UnquoteValue reads it back unchanged, which means no white
// space at either end and none of the listed characters. Otherwise it is quoted, with quotes and
// backslashes escaped and line ends written as \n. An empty value is written as nothing after '='.
std::string QuoteValue(const std::string& value)
{
    bool plain = !value.empty() && !std::isspace(static_cast<unsigned char>(value.front())) &&
                 !std::isspace(static_cast<unsigned char>(value.back()));
    for (char c : value)
        if (c == '"' || c == '\\' || c == ';' || c == ',' || c == '=' || c == '\n' || c == '\t')
            plain = false;
    if (plain || value.empty())
        return value;
    std::string out = "\"";
    for (char c : value)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out + "\"";
}

// Creates the parents first by recursion, with mode 0755 before the umask. An existing path counts
// only if it is a folder, and EEXIST from mkdir also counts as success.
bool MakeDirs(const std::string& dir)
{
    if (dir.empty())
        return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash)))
        return false;
    return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace

OIniSettingsStore::OIniSettingsStore(std::string path) : m_strPath(std::move(path)) {}

std::string OIniSettingsStore::DefaultPath()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".";
    return base + "/Quillon/VORN.conf";
}

// Every byte outside letters, digits and -._~ becomes '%' and two upper-case hex digits. Example:
// "Com Settings" is written Com%20Settings.
std::string OIniSettingsStore::EscapeKey(const std::string& key)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : key)
    {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A '%' without two hex digits after it is kept as typed, so "A%2" stays "A%2".
std::string OIniSettingsStore::UnescapeKey(const std::string& key)
{
    std::string out;
    for (size_t i = 0; i < key.size(); ++i)
    {
        if (key[i] == '%' && i + 2 < key.size() &&
            std::isxdigit(static_cast<unsigned char>(key[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(key[i + 2])))
        {
            out += static_cast<char>(std::strtol(key.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        }
        else
            out += key[i];
    }
    return out;
}

bool OIniSettingsStore::Load()
{
    // Clearing first means a failed Load leaves an empty store, not the previous contents.
    m_sections.clear();
    m_bUnreadable = false;
    std::string text;
    if (!ReadInputFile(m_strPath, text, m_strError))
    {
        // Nothing there yet is a first run; anything else is kept as it is.
        m_bUnreadable = errno != ENOENT;
        return !m_bUnreadable;
    }
    std::istringstream in(text);
    std::string line;
    OSection* current = nullptr;
    // Each line is trimmed, and a line starting with ';' or '#' is a comment. A line that is
    // neither a header nor holds '=' is dropped.
    while (std::getline(in, line))
    {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t.front() == '[' && t.back() == ']')
        {
            // A header seen twice makes a second section, but ReadString and WriteString only ever
            // find the first.
            m_sections.push_back({UnescapeKey(t.substr(1, t.size() - 2)), {}});
            current = &m_sections.back();
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        // Keys that come before any header go into a section named General.
        if (!current)
        {
            m_sections.push_back({"General", {}});
            current = &m_sections.back();
        }
        current->m_values.emplace_back(UnescapeKey(Trim(t.substr(0, eq))),
                                       UnquoteValue(t.substr(eq + 1)));
    }
    return true;
}

bool OIniSettingsStore::Save() const
{
    // A rename would replace a pipe or a device instead of writing to it,
    // and settings that could not be read are not overwritten by defaults.
    if (IsNonRegularFile(m_strPath, &m_strError))
    {
        errno = EINVAL;
        return false;
    }
    if (m_bUnreadable)
    {
        m_strError = PathForMessage(m_strPath) + ": not read, so not replaced";
        errno = EINVAL;
        return false;
    }
    size_t slash = m_strPath.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : m_strPath.substr(0, slash);
    if (!MakeDirs(dir))
    {
        m_strError = PathForMessage(dir) + ": " + SystemErrorText(errno);
        return false;
    }
    std::ostringstream out;
    for (size_t i = 0; i < m_sections.size(); ++i)
    {
        if (i)
            out << "\n";
        out << "[" << EscapeKey(m_sections[i].m_strName) << "]\n";
        for (const auto& [name, value] : m_sections[i].m_values)
            out << EscapeKey(name) << "=" << QuoteValue(value) << "\n";
    }
    std::string text = out.str();
    // The process id in the temporary name keeps two programs saving at once out of each other's
    // temporary file.
    std::string tmp = m_strPath + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        m_strError = PathForMessage(tmp) + ": " + SystemErrorText(errno);
        return false;
    }
    // A short write counts as failure. Fsync before the rename makes the renamed file's contents
    // already be on the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    // errno is saved at once because close may change it.
    int saved = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), m_strPath.c_str()) != 0)
    {
        // When write or fsync failed, their errno is reported; when only the rename failed, the
        // rename's errno is reported.
        saved = ok ? errno : saved;
        ::unlink(tmp.c_str());
        m_strError = PathForMessage(m_strPath) + ": " + SystemErrorText(saved);
        errno = saved;
        return false;
    }
    return true;
}

// With duplicate sections or keys, the first match in file order wins.
std::optional<std::string> OIniSettingsStore::ReadString(const std::string& section,
                                                         const std::string& name) const
{
    for (const OSection& s : m_sections)
        if (s.m_strName == section)
            for (const auto& [key, value] : s.m_values)
                if (key == name)
                    return value;
    return std::nullopt;
}

// An existing key is changed in place and keeps its position. A new key goes at the end of its
// section, and a new section goes at the end of the file.
void OIniSettingsStore::WriteString(const std::string& section, const std::string& name,
                                    const std::string& value)
{
    for (OSection& s : m_sections)
        if (s.m_strName == section)
        {
            for (auto& kv : s.m_values)
                if (kv.first == name)
                {
                    kv.second = value;
                    return;
                }
            s.m_values.emplace_back(name, value);
            return;
        }
    m_sections.push_back({section, {{name, value}}});
}
