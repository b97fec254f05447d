// Calibration points pasted as text: how lines and cells are read, which
// first line is column titles, and which texts are refused (the dialogs'
// grids are tested with the same rules in tests/gui).
#include "calibration/OPastedRows.h"

#include <gtest/gtest.h>

namespace
{

using ORows = std::vector<std::vector<std::string>>;

// m_nRoom is the number of columns available from the column pasted into. m_rows holds the
// expected cells per line. m_bHeader tells whether the first line was taken as column titles and
// skipped.
struct OCase
{
    const char* m_szName;
    const char* m_szText;
    int m_nRoom;
    ORows m_rows;
    bool m_bHeader;
    const char* m_szError; // the start of the message; empty: none
};

// The cases cover blank trailing lines being dropped while a blank middle line stays as an empty
// row. A comma counts as a separator only in a line without tabs. A title line must not be
// followed by a second text line, and a non-finite number is refused.
const OCase kCases[] = {
    {"tabs, trailing line ends",
     "1\t2\t3\n4\t5\t6\n\n\r\n",
     3,
     {{"1", "2", "3"}, {"4", "5", "6"}},
     false,
     ""},
    {"titles, then commas with quotes and blanks",
     "K,Q,V\r\n\"1.5\" , 2 ,\r\n",
     3,
     {{"1.5", "2", ""}},
     true,
     ""},
    {"an empty row between two",
     "1\t2\t3\n\t\t\n4\t5\t6",
     3,
     {{"1", "2", "3"}, {}, {"4", "5", "6"}},
     false,
     ""},
    {"blank cells beyond the room are no values", "1\t2\t\t\n", 2, {{"1", "2"}}, false, ""},
    {"one column", "1e2\n-0.5\n", 1, {{"1e2"}, {"-0.5"}}, false, ""},
    {"only a title is no header when a number stands beside it",
     "Point 1\t850\t40\n",
     3,
     {},
     false,
     "Line 1 of the pasted text holds \"Point 1\""},
    {"a second line of text",
     "K\tQ\tV\nK\tQ\tV\n",
     3,
     {},
     true,
     "Line 2 of the pasted text holds \"K\""},
    {"a decimal comma in a tab-separated line",
     "850,5\t40\n",
     3,
     {},
     false,
     "Line 1 of the pasted text holds \"850,5\""},
    {"two values separated by a comma",
     "850,5\n",
     3,
     {},
     false,
     "Line 1 of the pasted text holds 2 values separated by commas"},
    {"four values separated by commas",
     "1,2,3,4\n",
     3,
     {},
     false,
     "Line 1 of the pasted text holds 4 values separated by commas"},
    {"more values than room",
     "1\t2\t3\n",
     2,
     {},
     false,
     "Line 1 of the pasted text holds 3 values; from the column pasted into there is room for 2."},
    {"not finite", "inf\t1\t2\n", 3, {}, false, "Line 1 of the pasted text holds \"inf\""},
    {"titles only",
     "K-Factor\tFlow\tViscosity\n",
     3,
     {},
     true,
     "The pasted text holds column titles only."},
    {"nothing", "\n\n", 3, {}, false, "The pasted text holds no values."},
};

// rfind(prefix, 0) == 0 checks that the error starts with the expected text. An empty prefix
// matches any error, so the next check also requires the error to be empty exactly when none is
// expected.
TEST(OPastedRowsTest, LinesCellsTitlesAndRefusals)
{
    for (const OCase& c : kCases)
    {
        SCOPED_TRACE(c.m_szName);
        const OPastedRows pasted = ParsePastedRows(c.m_szText, c.m_nRoom, 3);
        EXPECT_EQ(pasted.m_strError.rfind(c.m_szError, 0), 0u) << pasted.m_strError;
        EXPECT_EQ(pasted.m_strError.empty(), *c.m_szError == '\0');
        EXPECT_EQ(pasted.m_rows, c.m_rows);
        EXPECT_EQ(pasted.m_bHeaderSkipped, c.m_bHeader);
    }
}

// A lone value, even with a trailing line end, is not a table. A comma, a tab, or a line break
// followed by more text marks several cells.
TEST(OPastedRowsTest, ASingleValueIsNoTable)
{
    EXPECT_FALSE(HoldsSeveralCells("850.5"));
    EXPECT_FALSE(HoldsSeveralCells("850.5\r\n"));
    EXPECT_FALSE(HoldsSeveralCells(""));
    EXPECT_TRUE(HoldsSeveralCells("850,5"));
    EXPECT_TRUE(HoldsSeveralCells("850.5\t"));
    EXPECT_TRUE(HoldsSeveralCells("850.5\n851"));
}

} // namespace
