/*
 * Converts between the Windows-1252 bytes a unit holds and UTF-8 text, both ways, through the one
 * 32-entry table kHigh for bytes 0x80..0x9F; every other byte stands for the character of the same
 * value. Bytes go to UTF-8 through Cp1252ToUnicode and AppendUtf8. UTF-8 goes back through
 * NextCharacter, which checks each sequence, and UnicodeToCp1252, which stops at the first
 * character the code page lacks. UnitTextRefusal turns that character into the message a user
 * sees.
 */
#include "app/Cp1252.h"
#include "app/StrUtil.h"

namespace
{

// 0x80..0x9F; the rest of the code page is Latin-1 (the byte is the character).
// clang-format off
constexpr char32_t kHigh[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, // 88..8F
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178, // 98..9F
};
// clang-format on

void AppendUtf8(std::string& out, char32_t c)
{
    // The caller passes only characters from Cp1252ToUnicode or NextCharacter, so nothing is
    // checked here. For example, U+20AC has 0x20AC >> 12 = 0x2, then (0x20AC >> 6) & 0x3F = 0x02,
    // then 0x20AC & 0x3F = 0x2C, giving the bytes E2 82 AC.
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character starting at text[i], i moved past it; kNotUtf8 for a byte
// that starts no well-formed sequence (overlong forms, surrogates and
// anything past U+10FFFF included).
char32_t NextCharacter(std::string_view text, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
    {
        ++i;
        return lead;
    }
    size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    // The lead byte gives the length and its payload bits. least is the smallest value that needs
    // that length, so an overlong form such as C0 80 (c = 0 < 0x80) is refused further down. A
    // stray continuation byte (0x80..0xBF) or a lead of F8 and above falls to the final else.
    if ((lead & 0xE0) == 0xC0)
        length = 2, c = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, c = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, c = lead & 0x07, least = 0x10000;
    else
        return kNotUtf8;
    // A sequence cut short by the end of the text; the count also keeps the loop from reading past
    // the end.
    if (text.size() - i < length)
        return kNotUtf8;
    for (size_t k = 1; k < length; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
            return kNotUtf8;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Also catches a lead of F5..F7, whose payload ends up above U+10FFFF.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kNotUtf8;
    i += length;
    return c;
}

// Characters that draw nothing or move the text around (controls, zero
// widths, line and paragraph separators, direction marks): a message names
// them by their code only.
bool Invisible(char32_t c)
{
    // Only refused characters reach this. Every character below U+0080 converts, so the first test
    // in practice picks out the C1 controls U+0080..U+009F, which the code page lacks.
    return c < 0xA0 || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

} // namespace

char32_t Cp1252ToUnicode(unsigned char byte)
{
    // Only 0x80..0x9F goes through the table, so the five undefined bytes come out as U+FFFD.
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char32_t(byte);
}

bool UnicodeToCp1252(char32_t character, unsigned char& byte)
{
    // U+0080..U+009F is left out of this range on purpose: no table entry holds them, so they are
    // refused.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
    {
        byte = static_cast<unsigned char>(character);
        return true;
    }
    // Without this test, the table search would find the first U+FFFD entry and turn the character
    // into byte 0x81.
    if (character == kReplacementCharacter)
        return false; // it stands for the undefined bytes: none of them is meant
    for (unsigned i = 0; i < 32; ++i)
        if (kHigh[i] == character)
        {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    return false;
}

std::string Cp1252ToUtf8(std::string_view cp1252)
{
    std::string out;
    out.reserve(cp1252.size() + 8);
    for (unsigned char c : cp1252)
        AppendUtf8(out, Cp1252ToUnicode(c));
    return out;
}

bool Utf8ToCp1252(std::string_view utf8, std::string& cp1252, char32_t* pRefused)
{
    // The text is built in a local string and moved into cp1252 only at the end, which is what
    // leaves the caller's string untouched on failure.
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
    {
        const char32_t c = NextCharacter(utf8, i);
        unsigned char byte = 0;
        if (c == kNotUtf8 || !UnicodeToCp1252(c, byte))
        {
            // Conversion stops at the first bad character, so *pRefused names that one only.
            if (pRefused)
                *pRefused = c;
            return false;
        }
        out += static_cast<char>(byte);
    }
    cp1252 = std::move(out);
    return true;
}

std::string UnitTextRefusal(std::string_view field, char32_t refused)
{
    std::string message(field);
    // Text that is not UTF-8 has no character to name, so none is shown.
    if (refused == kNotUtf8)
        return message + ": the text is not UTF-8, so its characters are not known.";
    std::string shown;
    // A character that draws nothing is named by its code only, e.g. Label: the unit cannot hold
    // (U+200B); its texts are Windows-1252.
    if (!Invisible(refused))
    {
        shown = "\"";
        AppendUtf8(shown, refused);
        shown += "\" ";
    }
    // %04X pads to at least four digits, so U+0100 shows as U+0100 and a character past U+FFFF
    // shows with five or six digits.
    return message + ": the unit cannot hold " + shown + StrPrintf("(U+%04X)", unsigned(refused)) +
           "; its texts are Windows-1252.";
}

bool UnitTextFromUtf8(std::string_view typed, std::string_view field, std::string& cp1252,
                      std::string& error)
{
    char32_t refused = 0;
    if (Utf8ToCp1252(typed, cp1252, &refused))
        return true;
    error = UnitTextRefusal(field, refused);
    return false;
}
