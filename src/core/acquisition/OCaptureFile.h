#pragma once
// The capture file: one comma-delimited line of present values per poll, in
// a file per unit ("meter%03d.txt"), with three header lines when the file is
// created. Fixed-width columns, meant for spreadsheets.
#include <string>

class OConfigImage;
struct OPresentValues;

// "meter%03d.txt" with the configuration's unit ID.
std::string CaptureFileName(const OConfigImage& config);
// The file's path in dir ("" = the current directory).
std::string CapturePath(const std::string& dir, const OConfigImage& config);
// The three header lines (titles, units, rule), each ending in "\n".
std::string CaptureHeader(const OConfigImage& config);
// One data line, ending in "\n".
std::string CaptureRow(const OConfigImage& config, const OPresentValues& pv);

// Appends a row to the file in dir (the header first when the file did not
// exist). Opens and closes the file for every line; only a regular file is
// written. On failure returns false and, when given, *pError receives
// "PATH: reason".
bool AppendCaptureRow(const std::string& dir, const OConfigImage& config, const OPresentValues& pv,
                      std::string* pError = nullptr);
