// The report engine: its algorithms and worked examples, byte for byte.
#include "report/ORptReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A fresh table as reports make them (left margin 5, top margin 1).
ORptTitledTable& NewTable(ORptReport& report, const std::string& caption = "",
                          const std::string& footer = "")
{
    // AddTable returns the new table's index, and a negative index means no table was added; the
    // EXPECT_GE reports that case with a clear failure before GetTable is asked for it.
    int index = report.AddTable(caption, footer);
    EXPECT_GE(index, 0);
    return *report.GetTable(index);
}

// Fifteen underscores is the UnitIdMeterId table width, 9 + 2 + 2 + 2. The five-blank left margin
// comes out as one tab, which counts for the four blanks of the tab size, and one blank.
const std::string kRule15 = "\t _______________\r\n"; // 5 blanks: a tab and a blank

} // namespace

// ---- algorithm 1: AppendLine ---------------------------------------------------

struct AppendCase
{
    // The instantiation's name lambda uses this as the gtest parameter name, so each name must be
    // unique and contain only letters, digits and underscores.
    const char* name;
    std::string line;
    std::string expected;
};

class AppendLineTest : public testing::TestWithParam<AppendCase>
{
};

// The output starts as "x", so the test also shows that AppendLine adds to the string rather than
// replacing it.
TEST_P(AppendLineTest, ConvertsLeadingBlanksAndTrimsTrailingOnes)
{
    // A default table has tab size 4: each run of four leading blanks becomes one tab.
    ORptTitledTable table; // tab size 4
    std::string out = "x";
    table.AppendLine(out, GetParam().line);
    EXPECT_EQ(out, "x" + GetParam().expected);
}

// Worked cases: six blanks give a tab and 2 blanks, five give a tab and 1, and three fit no tab.
// Only trailing blanks are trimmed; inner blanks and a trailing tab stay. A leading tab ends the
// count, so the four blanks after it stay blanks. CRLF is always appended, so an empty or
// all-blank line gives just CRLF, and trailing CRLFs in the text are kept with one more after
// them.
INSTANTIATE_TEST_SUITE_P(
    Engine, AppendLineTest,
    testing::Values(AppendCase{"SixBlanks", "      text", "\t  text\r\n"},
                    AppendCase{"EightBlanks", "        text", "\t\ttext\r\n"},
                    AppendCase{"ThreeBlanks", "   text", "   text\r\n"},
                    AppendCase{"FiveBlanks", "     text", "\t text\r\n"},
                    AppendCase{"TrailingBlanks", "text   ", "text\r\n"},
                    AppendCase{"InnerBlanksStay", "a      b  ", "a      b\r\n"},
                    AppendCase{"OnlyBlanks", "         ", "\r\n"}, AppendCase{"Empty", "", "\r\n"},
                    AppendCase{"LeadingTabIsNotABlank", "\t    x", "\t    x\r\n"},
                    AppendCase{"TrailingTabStays", "x\t", "x\t\r\n"},
                    AppendCase{"EmbeddedLineBreaks", "     A\r\n\r\n", "\t A\r\n\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- items -------------------------------------------------------------------------

TEST(RptItem, DefaultsAndLines)
{
    // IndentText is one blank per left-margin column, and TopMarginText is one CRLF per top-margin
    // line. CaptionLine is empty while the caption is empty and is otherwise the caption plus
    // CRLF.
    ORptTitledTable table;
    EXPECT_EQ(table.GetLeftMargin(), 5);
    EXPECT_EQ(table.GetTopMargin(), 1);
    EXPECT_EQ(table.GetTabSize(), 4);
    EXPECT_EQ(table.GetAlignment(), RPT_ALIGN_RIGHT);
    EXPECT_EQ(table.IndentText(), "     ");
    EXPECT_EQ(table.TopMarginText(), "\r\n");
    EXPECT_EQ(table.CaptionLine(), "");
    table.SetCaption("Title");
    table.SetFooter("\f");
    table.SetTopMargin(3);
    table.SetLeftMargin(2);
    EXPECT_EQ(table.GetCaption(), "Title");
    EXPECT_EQ(table.CaptionLine(), "Title\r\n");
    EXPECT_EQ(table.FooterLine(), "\f\r\n");
    EXPECT_EQ(table.TopMarginText(), "\r\n\r\n\r\n");
    EXPECT_EQ(table.IndentText(), "  ");
}

TEST(RptItem, NewColumnDefaults)
{
    // The first cell added to column 0 creates the column with that cell's type. Unlike the table,
    // the column has no margins, and it renders nothing by itself.
    ORptTitledTable table;
    table.AddDouble(0, 1.0);
    const ORptColumn* column = table.GetColumn(0);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->GetType(), RPT_DOUBLE);
    EXPECT_EQ(column->GetCaption(), "");
    EXPECT_EQ(column->GetFooter(), "");
    EXPECT_EQ(column->GetPrecision(), 2);
    EXPECT_EQ(column->GetNotation(), RPT_FIXED);
    // Width 1 is the smallest field width; SetColumnWidth(0, 0) asserts in the death test below.
    EXPECT_EQ(column->GetWidth(), 1);
    EXPECT_TRUE(column->GetPrintZeros());
    EXPECT_EQ(column->GetAlignment(), RPT_ALIGN_RIGHT);
    EXPECT_EQ(column->GetTabSize(), 4);
    EXPECT_EQ(column->GetLeftMargin(), 0);
    EXPECT_EQ(column->GetTopMargin(), 0);
    EXPECT_EQ(column->Render(), "");
}

// ---- algorithm 2: cell text ------------------------------------------------------

struct CellCase
{
    const char* name;
    // A captureless lambda converts to this plain function pointer, which is how each case fills
    // its single column.
    void (*fill)(ORptTable&);
    int width;
    // FormatCell pads the field to width and adds one blank on each side. For example, -42
    // right-aligned in width 6 is "   -42", and the cell is "    -42 ".
    std::string expected; // FormatCell(0, width)
};

class CellTextTest : public testing::TestWithParam<CellCase>
{
};

// Further traced cases: a float is printed as a double, so 0.1f at 10 places shows 0.1000000015.
// An exponent always has three digits, and the field width counts them, so the 14 characters of
// 1.2345670e+001 in width 16 take two pad blanks. A string wider than its field is not cut, and it
// ends at its first NUL. With print-zeros off, a zero value, including -0.0f, becomes as many
// blanks as its text would take. For example, -0.00 gives 5 blanks plus the 2 side blanks. The
// check is on the value, so 0.001 still shows 0.00 and the string "0" still prints.
TEST_P(CellTextTest, FormatsWithPrintfFieldRules)
{
    ORptTitledTable table;
    GetParam().fill(table);
    // ASSERT stops the case before a column that is not there would be used.
    ASSERT_EQ(table.GetColumnCount(), 1);
    EXPECT_EQ(table.GetColumn(0)->FormatCell(0, GetParam().width), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Engine, CellTextTest,
    testing::Values(
        CellCase{"LongRight", [](ORptTable& t) { t.AddLong(0, -42); }, 6, "    -42 "},
        CellCase{"LongLeft", [](ORptTable& t) { t.AddLong(0, -42); t.SetColumnAlignment(0, 0); }, 6, " -42    "},
        CellCase{"ULongMax", [](ORptTable& t) { t.AddULong(0, 4294967295u); }, 1, " 4294967295 "},
        CellCase{"FloatPrecision", [](ORptTable& t) { t.AddFloat(0, 1.5f); t.SetColumnPrecision(0, 3, 0); }, 8, "    1.500 "},
        CellCase{"FloatAsDouble", [](ORptTable& t) { t.AddFloat(0, 0.1f); t.SetColumnPrecision(0, 10, 0); }, 1, " 0.1000000015 "},
        CellCase{"DoubleDefault2", [](ORptTable& t) { t.AddDouble(0, 3.14159); }, 1, " 3.14 "},
        CellCase{"DoublePrecision0", [](ORptTable& t) { t.AddDouble(0, 7.0); t.SetColumnPrecision(0, 0, 0); }, 3, "   7 "},
        CellCase{"ExponentThreeDigits", [](ORptTable& t) { t.AddFloat(0, 12.34567f); t.SetColumnPrecision(0, 7, 1); }, 1, " 1.2345670e+001 "},
        CellCase{"ExponentWidthCountsThreeDigits", [](ORptTable& t) { t.AddFloat(0, 12.34567f); t.SetColumnPrecision(0, 7, 1); }, 16, "   1.2345670e+001 "},
        CellCase{"ExponentNegative", [](ORptTable& t) { t.AddDouble(0, -1.5e-10); t.SetColumnPrecision(0, 3, 1); }, 1, " -1.500e-010 "},
        CellCase{"ExponentAlreadyThree", [](ORptTable& t) { t.AddDouble(0, 1e100); t.SetColumnPrecision(0, 2, 1); }, 1, " 1.00e+100 "},
        CellCase{"ExponentZero", [](ORptTable& t) { t.AddDouble(0, 0.0); t.SetColumnPrecision(0, 14, 1); }, 1, " 0.00000000000000e+000 "},
        CellCase{"StringRight", [](ORptTable& t) { t.AddString(0, "ab"); }, 5, "    ab "},
        CellCase{"StringLeft", [](ORptTable& t) { t.AddString(0, "ab"); t.SetColumnAlignment(0, 0); }, 5, " ab    "},
        CellCase{"StringWiderThanField", [](ORptTable& t) { t.AddString(0, "abcdef"); }, 2, " abcdef "},
        CellCase{"StringStopsAtNul", [](ORptTable& t) { t.AddString(0, std::string("ab\0cd", 5)); }, 1, " ab "},
        CellCase{"EmptyString", [](ORptTable& t) { t.AddString(0, ""); }, 3, "     "},
        CellCase{"EmptySlot", [](ORptTable& t) { t.SetLong(0, 1, 5); }, 4, "      "},
        CellCase{"ZeroPrinted", [](ORptTable& t) { t.AddLong(0, 0); }, 3, "   0 "},
        CellCase{"ZeroLongBlank", [](ORptTable& t) { t.AddLong(0, 0); t.SetColumnPrintZeros(0, false); }, 3, "     "},
        CellCase{"ZeroFloatBlank", [](ORptTable& t) { t.AddFloat(0, -0.0f); t.SetColumnPrintZeros(0, false); }, 1, "       "},
        CellCase{"ZeroDoubleExpBlank", [](ORptTable& t) { t.AddDouble(0, 0.0); t.SetColumnPrecision(0, 1, 1); t.SetColumnPrintZeros(0, false); }, 1, "          "},
        CellCase{"NonZeroWithZerosOff", [](ORptTable& t) { t.AddDouble(0, 0.001); t.SetColumnPrintZeros(0, false); }, 1, " 0.00 "},
        CellCase{"StringNeverZero", [](ORptTable& t) { t.AddString(0, "0"); t.SetColumnPrintZeros(0, false); }, 1, " 0 "}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- algorithms 3 to 5: widths and table text --------------------------------------

struct TableCase
{
    const char* name;
    void (*fill)(ORptTable&);
    std::string expected; // Render() of a table with caption "" and footer ""
};

class TableRenderTest : public testing::TestWithParam<TableCase>
{
};

TEST_P(TableRenderTest, RendersByteForByte)
{
    // A table made through the report has left margin 5 and top margin 1, so every expected text
    // starts with one CRLF.
    ORptReport report;
    ORptTitledTable& table = NewTable(report);
    GetParam().fill(table);
    // Layout traced by these cases: the top-margin CRLFs, the caption line, and one blank line.
    // For a table of nonzero width, this is followed by a rule of width underscores, a head line
    // when a column has a caption, the rows, a closing rule, and a foot line for column footers.
    // The table footer line and a final CRLF come last. Leading blanks become tabs as in
    // AppendLine.
    EXPECT_EQ(table.Render(), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Engine, TableRenderTest,
    testing::Values(
        // Labels are stored with their colons: width 9; the column is 2 wide;
        // the table 9 + 2 + 2 + 2 = 15.
        TableCase{"UnitIdMeterId",
                  [](ORptTable& t) {
                      // SetRowLabel stores the label with a colon, so "Meter ID:" at 9 characters
                      // sets the label width of 9.
                      t.SetRowLabel(0, "Unit ID");
                      t.SetRowLabel(1, "Meter ID");
                      t.AddString(0, "7");
                      t.AddString(0, "A1");
                      // Alignment 0 is left, so "7" is padded after the value rather than before
                      // it.
                      t.SetColumnAlignment(0, 0);
                  },
                  "\r\n"
                  "\r\n" +
                  kRule15 +
                  "\t   Unit ID:  7\r\n"
                  "\t  Meter ID:  A1\r\n" +
                  kRule15 +
                  "\r\n"},
        // Zeros as blanks in the same field width; a blank row is an empty line.
        TableCase{"UnsignedZerosOff",
                  [](ORptTable& t) {
                      t.AddULong(0, 5);
                      t.AddULong(0, 0);
                      t.AddULong(0, 123);
                      // The zero row keeps the 3-wide field set by "123" but prints blanks, and
                      // trailing-blank trimming turns that row into an empty line. The table width
                      // is 3 + 2 = 5.
                      t.SetColumnPrintZeros(0, false);
                  },
                  "\r\n\r\n"
                  "\t _____\r\n"
                  "\t\t5\r\n"
                  "\r\n"
                  "\t  123\r\n"
                  "\t _____\r\n"
                  "\r\n"},
        // The head is longer than the values: the column takes its length.
        TableCase{"HeadLongerThanValues",
                  [](ORptTable& t) {
                      t.AddFloat(0, 1.5f);
                      // The 11-character caption is longer than "1.50", so the column is 11 wide
                      // and the table 13. The value is right-aligned under the caption's last
                      // letter.
                      t.SetColumnCaption(0, "Temperature");
                  },
                  "\r\n\r\n"
                  "\t  Temperature\r\n"
                  "\t _____________\r\n"
                  "\t\t\t 1.50\r\n"
                  "\t _____________\r\n"
                  "\r\n"},
        // A shorter column prints blank fields for its missing rows.
        TableCase{"RaggedColumns",
                  [](ORptTable& t) {
                      t.AddString(0, "a");
                      t.AddString(0, "b");
                      t.AddString(0, "c");
                      // The third row has no cell in column 1, so its blank field is trimmed away
                      // as trailing blanks.
                      t.SetColumnAlignment(0, 0);
                      t.AddLong(1, 1);
                      t.AddLong(1, 2);
                  },
                  "\r\n\r\n"
                  "\t ______\r\n"
                  "\t  a  1\r\n"
                  "\t  b  2\r\n"
                  "\t  c\r\n"
                  "\t ______\r\n"
                  "\r\n"},
        // A removed label prints as blanks; the label column keeps the widest label.
        TableCase{"RemovedRowLabel",
                  [](ORptTable& t) {
                      t.SetRowLabel(0, "A");
                      t.SetRowLabel(1, "Long label");
                      // A cleared label no longer counts toward the label width, so the width
                      // comes from "A:" alone. That gives 2 + 2 for the label column and 1 + 2 for
                      // the values, 7 in all.
                      t.SetRowLabel(1, "");
                      t.AddString(0, "x");
                      t.AddString(0, "y");
                  },
                  "\r\n\r\n"
                  "\t _______\r\n"
                  "\t  A:  x\r\n"
                  "\t\t  y\r\n"
                  "\t _______\r\n"
                  "\r\n"},
        // The head line starts with a blank label cell; the foot follows the closing rule.
        TableCase{"HeadsFootsAndLabels",
                  [](ORptTable& t) {
                      t.SetRowLabel(0, "Row");
                      t.AddLong(0, 12);
                      // Only column 0 has a caption, so the head line has blanks under the label
                      // and then "Min". The width is "Row:" 4 + 2, plus "Min" 3 + 2, plus "3" 1 +
                      // 2, which makes 14.
                      t.SetColumnCaption(0, "Min");
                      t.AddLong(1, 3);
                      // The footer of column 1 goes on a foot line after the closing rule,
                      // right-aligned in that column's field.
                      t.SetColumnFooter(1, "Total");
                  },
                  "\r\n\r\n"
                  "\t\t\tMin\r\n"
                  "\t ______________\r\n"
                  "\t  Row:   12  3\r\n"
                  "\t ______________\r\n"
                  "\t\t\t\t Total\r\n"
                  "\r\n"},
        // Row rules between rows, not after the last.
        TableCase{"RowRules",
                  [](ORptTable& t) {
                      t.AddString(0, "a");
                      t.AddString(0, "b");
                      // A rule is drawn between each pair of rows but not after the last row,
                      // where the closing rule already stands.
                      t.SetRowRules(true);
                  },
                  "\r\n\r\n"
                  "\t ___\r\n"
                  "\t  a\r\n"
                  "\t ___\r\n"
                  "\t  b\r\n"
                  "\t ___\r\n"
                  "\r\n"},
        // Minimum width and exponent columns.
        TableCase{"WidthAndExponent",
                  [](ORptTable& t) {
                      t.AddString(0, "B: ");
                      // The minimum width of 10 right-aligns the three-character "B: " in a
                      // 10-wide field.
                      t.SetColumnWidth(0, 10);
                      t.AddDouble(1, 1234.567);
                      // Precision 3 in exponent notation gives 1.235e+003, ten characters. The
                      // table is then (10 + 2) + (10 + 2) = 24 wide.
                      t.SetColumnPrecision(1, 3, 1);
                  },
                  "\r\n\r\n"
                  "\t ________________________\r\n"
                  "\t\t\t B:   1.235e+003\r\n"
                  "\t ________________________\r\n"
                  "\r\n"},
        // Labels alone: the width is the label column, so the rules are drawn.
        TableCase{"LabelsWithoutColumns",
                  [](ORptTable& t) { t.SetRowLabel(0, "Ab"); },
                  "\r\n\r\n"
                  "\t _____\r\n"
                  "\t _____\r\n"
                  "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(RptTable, CaptionedTableWithoutColumns)
{
    ORptReport report;
    ORptTitledTable& table = NewTable(report, "GENERAL\r\n");
    table.SetTopMargin(3);
    // With no columns and no row labels the width is 0, and a zero-width table draws no rules.
    EXPECT_EQ(table.GetWidth(), 0);
    // The caption's own CRLF is kept, and AppendLine adds another after it, followed by the blank
    // line that always comes after the caption.
    EXPECT_EQ(table.Render(), "\r\n\r\n\r\n"
                              "\t GENERAL\r\n\r\n\r\n"
                              "\r\n");
    // Caption and footer each get a line of their own, and the table still ends with its final
    // CRLF.
    ORptTitledTable& plain = NewTable(report, "Title", "Footer");
    EXPECT_EQ(plain.Render(), "\r\n"
                              "\t Title\r\n\r\n"
                              "\t Footer\r\n\r\n");
}

TEST(RptTable, FormFeedFooterAndIndentedFooterLines)
{
    ORptReport report;
    // The form-feed footer is indented like any other line, so it follows the closing rule as "\t
    // \f".
    ORptTitledTable& table = NewTable(report, "", "\f");
    table.AddString(0, "v");
    EXPECT_EQ(table.Render(), "\r\n\r\n"
                              "\t ___\r\n"
                              "\t  v\r\n"
                              "\t ___\r\n"
                              "\t \f\r\n\r\n");
    // Only the line's leading blanks turn into tabs.
    table.SetFooter("\r\n" + table.IndentText() + "Note");
    std::string text = table.Render();
    // std::string::ends_with needs C++20.
    EXPECT_TRUE(text.ends_with("\t ___\r\n\t \r\n     Note\r\n\r\n")) << text;
}

TEST(RptTable, WidthsAreComputedByGetWidth)
{
    ORptTitledTable table;
    table.SetRowLabel(0, "Unit ID");
    table.SetRowLabel(1, "Meter ID");
    table.AddString(0, "7");
    table.AddString(0, "A1");
    table.SetColumnAlignment(0, 0);
    // LabelWidth is the longest stored label with its colon: "Meter ID:" has 9 characters.
    EXPECT_EQ(table.LabelWidth(), 9);
    EXPECT_EQ(table.GetRowLabel(0), "Unit ID:");
    // CellLength is the cell's text plus the two side blanks, so "A1" gives 4.
    EXPECT_EQ(table.GetColumn(0)->CellLength(1), 4);
    EXPECT_EQ(table.GetWidth(), 15);
    EXPECT_EQ(table.GetColumn(0)->GetActualWidth(), 2);
    EXPECT_EQ(table.GetColumn(0)->FormatRow(0), " 7  ");
    // A column without a caption still has a head field of blanks, actual width 2 plus 2.
    EXPECT_EQ(table.GetColumn(0)->HeadText(), "    ");
}

TEST(RptTable, ZeroFieldKeepsTheColumnWidth)
{
    ORptTitledTable table;
    table.AddULong(0, 5);
    table.AddULong(0, 0);
    table.AddULong(0, 123);
    table.SetColumnPrintZeros(0, false);
    EXPECT_EQ(table.GetWidth(), 5);
    EXPECT_EQ(table.GetColumn(0)->FormatRow(0), "   5 ");
    // The zero row is all blanks but still takes the full field, actual width 3 plus 2.
    EXPECT_EQ(table.GetColumn(0)->FormatRow(1), "     ");
    EXPECT_EQ(table.GetColumn(0)->FormatRow(2), " 123 ");
}

TEST(RptTable, RowLabelsGrowAndClear)
{
    ORptTitledTable table;
    // Setting row 3 alone leaves rows 0 to 2, and any row past the end, with empty labels.
    table.SetRowLabel(3, "Late");
    EXPECT_EQ(table.GetRowLabel(0), "");
    EXPECT_EQ(table.GetRowLabel(3), "Late:");
    EXPECT_EQ(table.GetRowLabel(9), "");
    table.SetRowLabel(3, "New");
    EXPECT_EQ(table.GetRowLabel(3), "New:");
    table.SetRowLabel(3, "");
    EXPECT_EQ(table.GetRowLabel(3), "");
    // Clearing the only label drops the label width back to 0.
    EXPECT_EQ(table.LabelWidth(), 0);
}

TEST(RptTable, SetPutsCellsAtRowsAndReplaces)
{
    ORptTitledTable table;
    // A Set at row 2 creates the column with 3 rows, and rows 0 and 1 hold no cell (nullptr).
    table.SetLong(0, 2, 7);
    ASSERT_EQ(table.GetColumnCount(), 1);
    EXPECT_EQ(table.GetColumn(0)->GetRowCount(), 3);
    EXPECT_EQ(table.GetColumn(0)->GetCell(0), nullptr);
    table.SetLong(0, 2, 8);
    // Replacing row 2 leaves the count at 3, so AddLong appends after it at row 3.
    table.AddLong(0, 9);
    EXPECT_EQ(table.GetRowCount(), 4);
    EXPECT_EQ(table.GetColumn(0)->FormatCell(2, 1), " 8 ");
    EXPECT_EQ(table.GetColumn(0)->FormatCell(3, 1), " 9 ");
    // Each Set here names the column index equal to the current count, which creates that column
    // with the Set's type.
    table.SetString(1, 0, "s");
    table.SetDouble(2, 1, 0.5);
    table.SetFloat(3, 0, 0.25f);
    table.SetULong(4, 0, 3u);
    EXPECT_EQ(table.GetColumnCount(), 5);
    EXPECT_EQ(table.GetColumn(2)->GetType(), RPT_DOUBLE);
    EXPECT_EQ(table.GetColumn(2)->FormatCell(1, 1), " 0.50 ");
}

// Preconditions the engine does not handle: asserted in debug builds, no-ops in release.
TEST(RptTableDeathTest, PreconditionsAssertInDebugAndAreIgnoredInRelease)
{
    ORptTitledTable table;
    table.AddString(0, "x");
    // EXPECT_DEBUG_DEATH requires an assertion in debug builds, but in release it only requires
    // the call to return. The checks after the block then show that each rejected call changed
    // nothing.
    EXPECT_DEBUG_DEATH(table.AddLong(0, 5), "");            // type mismatch
    EXPECT_DEBUG_DEATH(table.AddLong(3, 5), "");            // beyond the count
    EXPECT_DEBUG_DEATH(table.SetDouble(0, 4, 1.0), "");     // type mismatch
    EXPECT_DEBUG_DEATH(table.SetColumnCaption(1, "h"), ""); // no such column
    // Width must be at least 1, notation only 0 or 1 (fixed or exponent), alignment must be a
    // known value, and top margin must not be negative.
    EXPECT_DEBUG_DEATH(table.SetColumnWidth(0, 0), "");
    EXPECT_DEBUG_DEATH(table.SetColumnPrecision(0, 2, 2), "");
    EXPECT_DEBUG_DEATH(table.SetColumnAlignment(0, 3), "");
    EXPECT_DEBUG_DEATH(table.SetTopMargin(-1), "");
    ORptReport report;
    // In a release build GetTable on an empty report returns nullptr, which the inner EXPECT
    // checks.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(report.GetTable(0), nullptr), "");
    // Whatever the build, the table is as it was.
    EXPECT_EQ(table.GetColumnCount(), 1);
    EXPECT_EQ(table.GetRowCount(), 1);
    EXPECT_EQ(table.GetColumn(0)->GetCaption(), "");
    EXPECT_EQ(table.GetColumn(0)->GetWidth(), 1);
    EXPECT_EQ(table.GetColumn(0)->GetNotation(), RPT_FIXED);
    EXPECT_EQ(table.GetColumn(0)->GetAlignment(), RPT_ALIGN_RIGHT);
    EXPECT_EQ(table.GetTopMargin(), 1);
}

// ---- algorithm 6: the report text ---------------------------------------------------

TEST(RptReport, RenderToFramesTheTables)
{
    ORptReport report;
    report.SetReportTitle("VORN CONFIGURATION REPORT - 1 ");
    EXPECT_EQ(report.GetReportTitle(), "VORN CONFIGURATION REPORT - 1 ");
    std::string text = "old";
    // RenderTo replaces the text it is given rather than appending to it.
    report.RenderTo(text);
    // Even with no tables, the report text has the opening CRLF and five blanks, and five more
    // blanks at the end.
    EXPECT_EQ(text, "\r\n          "); // an empty line, 5 blanks, no tables, 5 blanks

    EXPECT_EQ(report.AddTable("First", ""), 0);
    EXPECT_EQ(report.AddTable("Second", "\f"), 1);
    EXPECT_EQ(report.GetTableCount(), 2);
    EXPECT_EQ(report.GetTable(1)->GetFooter(), "\f");
    // Only the first table's top margin changes, so its three CRLFs come before "First" and the
    // second table keeps its single one.
    report.GetTable(0)->SetTopMargin(3);
    report.RenderTo(text);
    EXPECT_EQ(text, "\r\n     "
                    "\r\n\r\n\r\n\t First\r\n\r\n\r\n"
                    "\r\n\t Second\r\n\r\n\t \f\r\n\r\n"
                    "     ");
    // The text has no embedded NUL; the terminator std::string keeps past size() is not part of
    // the string.
    EXPECT_EQ(text.find('\0'), std::string::npos); // the zero byte is std::string's own
    // Render gives the same text that RenderTo wrote.
    EXPECT_EQ(report.Render(), text);
}
