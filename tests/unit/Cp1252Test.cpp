// The unit's text table both ways, against the C library's own Windows-1252
// converter (iconv), and the refusal of what the unit cannot hold.
#include "app/Cp1252.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace
{

// iconv's UTF-8 for one Windows-1252 byte; "" for a byte it does not define.
std::string IconvUtf8(unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-8", "CP1252");
    if (cd == iconv_t(-1))
        return "<no iconv>";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* pIn = in;
    char* pOut = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t done = iconv(cd, &pIn, &inLeft, &pOut, &outLeft);
    iconv_close(cd);
    return done == size_t(-1) ? std::string() : std::string(out, sizeof out - outLeft);
}

TEST(Cp1252, EveryByteBothWaysAsIconvHasIt)
{
    const std::string kReplacement = "\xEF\xBF\xBD";
    int undefined = 0;
    for (int b = 0x20; b <= 0xFF; ++b)
    {
        const std::string byte(1, static_cast<char>(b));
        const std::string reference = IconvUtf8(static_cast<unsigned char>(b));
        ASSERT_NE(reference, "<no iconv>");
        std::string back = "unchanged";
        char32_t refused = 0;
        if (reference.empty())
        {
            // 0x81, 0x8D, 0x8F, 0x90, 0x9D: shown as U+FFFD, which goes back to none.
            ++undefined;
            EXPECT_EQ(Cp1252ToUtf8(byte), kReplacement) << std::hex << b;
            EXPECT_FALSE(Utf8ToCp1252(kReplacement, back, &refused));
            EXPECT_EQ(refused, kReplacementCharacter);
            EXPECT_EQ(back, "unchanged");
            continue;
        }
        EXPECT_EQ(Cp1252ToUtf8(byte), reference) << std::hex << b;
        EXPECT_TRUE(Utf8ToCp1252(reference, back)) << std::hex << b;
        EXPECT_EQ(back, byte) << std::hex << b;
    }
    EXPECT_EQ(undefined, 5);
    // A whole text, as the company name.
    std::string bytes;
    ASSERT_TRUE(Utf8ToCp1252("Café €uro “Nº 5” – ‰", bytes));
    EXPECT_EQ(bytes, "Caf\xE9 \x80uro \x93N\xBA 5\x94 \x96 \x89");
    EXPECT_EQ(Cp1252ToUtf8(bytes), "Café €uro “Nº 5” – ‰");
}

TEST(Cp1252, WhatTheUnitCannotHoldIsRefusedByName)
{
    const struct
    {
        const char* m_pszTyped;
        char32_t m_cRefused;
        const char* m_pszMessage;
    } cases[] = {
        {"Zażółć", 0x17C,
         "Company Name: the unit cannot hold \"ż\" (U+017C); its texts are Windows-1252."},
        {"Tank 🛢", 0x1F6E2,
         "Company Name: the unit cannot hold \"🛢\" (U+1F6E2); its texts are Windows-1252."},
        // The C1 control the undefined byte 0x81 would be in Latin-1.
        {"A\xC2\x81", 0x81,
         "Company Name: the unit cannot hold (U+0081); its texts are "
         "Windows-1252."},
        {"zero\xE2\x80\x8Bwidth", 0x200B,
         "Company Name: the unit cannot hold (U+200B); its texts are Windows-1252."},
        // Not UTF-8: Latin-1 from a terminal, an overlong '/', a surrogate, a cut sequence.
        {"Caf\xE9", kNotUtf8,
         "Company Name: the text is not UTF-8, so its characters are not known."},
        {"\xC0\xAF", kNotUtf8, nullptr},
        {"\xED\xA0\x80", kNotUtf8, nullptr},
        {"\xE2\x82", kNotUtf8, nullptr},
    };
    for (const auto& c : cases)
    {
        std::string bytes = "unchanged", error;
        char32_t refused = 0;
        EXPECT_FALSE(Utf8ToCp1252(c.m_pszTyped, bytes, &refused)) << c.m_pszTyped;
        EXPECT_EQ(refused, c.m_cRefused) << c.m_pszTyped;
        EXPECT_FALSE(UnitTextFromUtf8(c.m_pszTyped, "Company Name", bytes, error));
        EXPECT_EQ(bytes, "unchanged");
        if (c.m_pszMessage)
        {
            EXPECT_EQ(error, c.m_pszMessage);
        }
    }
}

} // namespace
