#pragma once
// The rendered report text as a window shows it. The engine writes
// Windows-1252 bytes with "\r\n" line ends; a text widget wants Unicode and
// "\n". Every byte becomes exactly one character (all of Windows-1252 lies in
// the Basic Multilingual Plane), so positions map back to the rendered text
// by counting the carriage returns that were dropped.
#include <cstddef>
#include <string>

// UTF-8 with "\n" for every "\r\n"; tabs, form feeds and a lone "\r" stay.
std::string ReportTextForScreen(const std::string& rendered);

// The index in rendered of the character at pos (counted in characters) of
// ReportTextForScreen(rendered); rendered.size() for a pos at or past the end.
size_t RenderedIndexOfScreenPos(const std::string& rendered, size_t pos);

class ORptReport;

// The report as plain UTF-8 text: the title on the first line, then
// ReportTextForScreen of the rendered report, ending with a line end; what
// vornctl's report prints and what Copy in a present-values window puts on
// the clipboard.
std::string ReportPlainText(const ORptReport& report);
