#pragma once
// Rows of calibration points as a spreadsheet or a text file hands them over
// (the clipboard of the calibration dialogs): one row a line, its cells
// separated by tabs or, where no line holds a tab, by commas. A first line
// of text only (column titles) is left out. A cell must be a number as the
// dialogs take it (ParseNumberText: a decimal point, no thousands
// separators) or blank, and stays blank.
//
// A comma-separated line must hold a whole row (K-factor, flow rate and
// viscosity): "850,5" is a decimal comma far more often than two values, and
// is refused instead of being read as two.
#include <string>
#include <vector>

struct OPastedRows
{
    std::vector<std::vector<std::string>> m_rows; // cells trimmed; "" blank
    bool m_bHeaderSkipped = false;
    std::string m_strError; // why nothing can be taken; empty when the rows can
};

// The text holds more than one cell (a separator or a second line): a single
// value is pasted into its box as typed text.
bool HoldsSeveralCells(const std::string& text);

// nRoom: the cells a row may fill from the column pasted into (cells beyond
// it must be blank); nRowWidth: the cells of a whole row.
OPastedRows ParsePastedRows(const std::string& text, int nRoom, int nRowWidth);
