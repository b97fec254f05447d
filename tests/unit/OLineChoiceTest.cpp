// The recent lines of File > Open Unit...: their stored form and their order.
#include "app/OLineChoice.h"
#include "app/OSettingsStore.h"

#include <gtest/gtest.h>

namespace
{
// Builds a choice as the dialog would: framing defaults first, then the speed and the unit. The
// parity is set only for ASCII, so an RTU choice keeps the parity its framing defaults give and
// ignores the parity argument.
OLineChoice Choice(const std::string& device, OFraming framing, int baudIndex, OParity parity,
                   int unit)
{
    OLineChoice choice;
    choice.m_strDevice = device;
    ApplyFramingDefaults(choice.m_settings, framing);
    choice.m_settings.m_nBaudIndex = baudIndex;
    if (framing == OFraming::Ascii)
        choice.m_settings.m_nParity = parity;
    choice.m_settings.m_nUnitId = unit;
    return choice;
}
} // namespace

TEST(OLineChoiceTest, StoredFormReadsBack)
{
    // The third device path holds a '|', the field separator, and units 0 and 247 must also
    // survive the round trip.
    const OLineChoice cases[] = {
        Choice("/dev/ttyUSB0", OFraming::Ascii, 4, OParity::Odd, 1),
        Choice("tcp://10.0.0.7:4001", OFraming::Rtu, 3, OParity::None, 247),
        Choice("/dev/serial/by-id/usb-x|y", OFraming::Ascii, 0, OParity::Even, 0),
    };
    for (const OLineChoice& c : cases)
    {
        const std::string text = FormatLineChoice(c);
        const std::optional<OLineChoice> back = ParseLineChoice(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, c) << text;
    }
    // The fields are device, framing, speed, parity and unit, joined by '|'. Baud index 3 is
    // written as the speed 9600, not as the index.
    EXPECT_EQ(FormatLineChoice(cases[1]), "tcp://10.0.0.7:4001|RTU|9600|none|247");
}

TEST(OLineChoiceTest, ValuesThatAreNoLineAreLeftOut)
{
    // Each text breaks one rule: it is empty, it is a device alone, it has an empty device, an
    // unknown framing, a speed not in the table (300), an unknown parity, unit 256, or a unit that
    // is not a number.
    for (const char* text :
         {"", "/dev/a", "|ASCII|19200|odd|1", "/dev/a|SPI|19200|odd|1", "/dev/a|ASCII|300|odd|1",
          "/dev/a|ASCII|19200|mark|1", "/dev/a|ASCII|19200|odd|256", "/dev/a|ASCII|19200|odd|x"})
        EXPECT_FALSE(ParseLineChoice(text)) << text;
}

TEST(OLineChoiceTest, NewestFirstOnceEachAtMostEight)
{
    OMemorySettingsStore store;
    // With units 1 to kRecentLines + 2 remembered in turn, the two oldest drop out. The newest is
    // then first and unit 3 is last.
    for (int unit = 1; unit <= kRecentLines + 2; ++unit)
        RememberLine(store, Choice("/dev/a", OFraming::Ascii, 4, OParity::Odd, unit));
    std::vector<OLineChoice> lines = LoadRecentLines(store);
    ASSERT_EQ(int(lines.size()), kRecentLines);
    EXPECT_EQ(lines.front().m_settings.m_nUnitId, kRecentLines + 2);
    EXPECT_EQ(lines.back().m_settings.m_nUnitId, 3);

    // The same device and unit again, at another speed: first, and once.
    RememberLine(store, Choice("/dev/a", OFraming::Rtu, 1, OParity::None, 5));
    lines = LoadRecentLines(store);
    ASSERT_EQ(int(lines.size()), kRecentLines);
    EXPECT_EQ(lines.front(), Choice("/dev/a", OFraming::Rtu, 1, OParity::None, 5));
    int fives = 0;
    for (const OLineChoice& line : lines)
        fives += line.m_settings.m_nUnitId == 5 ? 1 : 0;
    EXPECT_EQ(fives, 1);

    // A hand-edited value is passed over.
    store.WriteString("Recent Lines", "Line1", "nonsense");
    EXPECT_EQ(int(LoadRecentLines(store).size()), kRecentLines - 1);
}

TEST(OLineChoiceTest, OptionWords)
{
    EXPECT_EQ(BaudIndexOf(1200), 0);
    EXPECT_EQ(BaudIndexOf(19200), 4);
    EXPECT_EQ(BaudIndexOf(300), -1);
    EXPECT_EQ(ParityFromWord("even"), OParity::Even);
    EXPECT_EQ(ParityFromWord("none"), OParity::None);
    // Words are matched exactly, so the capitalised "Odd" is not a parity.
    EXPECT_FALSE(ParityFromWord("Odd"));
}
