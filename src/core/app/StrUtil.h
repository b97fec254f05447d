#pragma once
// Small string and file helpers shared by every subsystem.
#include <cstdarg>
#include <string>

std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrPrintfV(const char* format, va_list ap);

// A number in exponent notation with the unit's conventional three-digit
// exponent ("1.2345670e+003"), as the reports and the value editor show it.
std::string FormatExp(double value, int precision);
// Rewrites every two-digit exponent of a printf "%e" text to three digits.
std::string WidenExponents(const std::string& text);

// The text without the characters of `blanks` at either end.
std::string Trim(const std::string& text, const char* blanks);

// Removes space characters from the end of the text.
void TrimTrailingBlanks(std::string& text);
void TrimTrailingBlanks(char* text);

bool FileExists(const std::string& path);
// The file's size in bytes, or -1 when its status cannot be read.
long long FileSize(const std::string& path);
// The system's text for an error code (errno), at most 100 characters.
std::string SystemErrorText(int error);
std::string SystemErrorText();
