#include "display/OAlarmPopupMap.h"

#include "display/OPresentValuesForm.h"

#include <gtest/gtest.h>
#include <set>

namespace
{

// The boxes that are checked.
std::set<int> Checked(uint32_t alarms, uint32_t latched)
{
    std::set<int> ids;
    for (const auto& [id, checked] : AlarmPopupChecks(alarms, latched))
        if (checked)
            ids.insert(id);
    return ids;
}

TEST(OAlarmPopupMapTest, EveryBoxOnceInTheFormsBitOrder)
{
    const auto checks = AlarmPopupChecks(0, 0);
    // All 48 boxes are listed even when nothing is set.
    EXPECT_EQ(checks.size(), 48u); // 24 L and 24 I boxes, all distinct
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(g_AlarmPopupMap[i].m_dwMask, 1u << g_AlarmCheckMap[i].m_nBit) << i;
}

TEST(OAlarmPopupMapTest, CheckStates)
{
    struct Case
    {
        const char* what;
        uint32_t alarms;
        uint32_t latched;
        std::set<int> checked;
    };
    // Bits 14 to 17, 20, 21, 30 and 31 have no row; that is eight bits, leaving 32 - 8 = 24 rows.
    const uint32_t unmapped = (0xFu << 14) | (3u << 20) | (1u << 30) | (1u << 31);
    const Case cases[] = {
        {"both words 0", 0, 0, {}},
        {"latched EPROM CRC only: the right block's L box", 0, 1u << 24, {1266}},
        {"instantaneous EPROM CRC only: its I box", 1u << 24, 0, {1292}},
        {"missing pulse A in both words", 1u, 1u, {1244, 1269}},
        {"input frequency overrange, bottom left row", 1u << 22, 1u << 22, {1186, 1216}},
        {"invalid power fail CRC, bottom right row", 0, 1u << 25, {1250}},
        {"bits without a row never show", unmapped, unmapped, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Checked(c.alarms, c.latched), c.checked) << c.what;
}

TEST(OAlarmPopupMapTest, AllBitsCheckEveryBox)
{
    // Every mapped bit in both words checks all 48 boxes.
    EXPECT_EQ(Checked(0xFFFFFFFFu, 0xFFFFFFFFu).size(), 48u);
    EXPECT_EQ(Checked(0xFFFFFFFFu, 0).size(), 24u);
}

} // namespace
