/*
 * Builds std::string values from printf formats, widens the exponents of printf's exponent
 * notation to three digits, trims blanks, reads file status and the system's error text. The
 * formatting functions share one path: StrPrintf gathers its arguments and hands them to
 * StrPrintfV, which measures and writes the text.
 */
#include "app/StrUtil.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

std::string StrPrintfV(const char* format, va_list ap)
{
    // The first vsnprintf uses up its va_list, so it works on a copy and leaves ap whole for the
    // second pass when the text does not fit.
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n is the length without the terminator: a 300-character text gives n = 300, misses the
    // 256-byte buffer and is written again into 301 bytes.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, n);
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, ap);
    return std::string(big.data(), n);
}

std::string StrPrintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = StrPrintfV(format, ap);
    va_end(ap);
    return s;
}

std::string WidenExponents(const std::string& text)
{
    auto digit = [&](size_t i)
    { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
    std::string out;
    out.reserve(text.size() + 4);
    for (size_t i = 0; i < text.size(); ++i)
    {
        out += text[i];
        // An exponent is an 'e' or 'E' after a digit and followed by a sign; only one with exactly
        // two digits after the sign is widened.
        bool exponent = (text[i] == 'e' || text[i] == 'E') && i > 0 && digit(i - 1) &&
                        i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-');
        // "1.5e+07" becomes "1.5e+007"; "1e+100" (three digits) and "2e5" (no sign) are copied as
        // they are.
        if (exponent && digit(i + 2) && digit(i + 3) && !digit(i + 4))
        {
            out += text[i + 1];
            out += '0';
            ++i; // the sign is written; the two digits follow
        }
    }
    return out;
}

std::string FormatExp(double value, int precision)
{
    return WidenExponents(StrPrintf("%.*e", precision, value));
}

std::string Trim(const std::string& text, const char* blanks)
{
    const size_t first = text.find_first_not_of(blanks);
    // Empty text, or text made only of blanks, gives an empty string.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void TrimTrailingBlanks(std::string& text)
{
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text.resize(n);
}

void TrimTrailingBlanks(char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

std::string SystemErrorText(int error)
{
    char buf[256];
    // GNU strerror_r returns the text (possibly not in buf).
    const char* s = strerror_r(error, buf, sizeof buf);
    std::string text = s ? s : "";
    // Texts longer than 100 characters are cut to their first 100.
    if (text.size() > 100)
        text.resize(100);
    return text;
}

std::string SystemErrorText()
{
    return SystemErrorText(errno);
}
