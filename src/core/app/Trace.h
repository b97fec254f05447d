#pragma once
// The diagnostic trace channel. Off by default; switched on by the "bTrace"
// setting (read at start-up only). Texts are printf-formatted and carry their
// own line breaks.
#include <cstdio>
#include <functional>
#include <string>

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

void SetTraceEnabled(bool on);
bool IsTraceEnabled();

// Where trace texts go: standard error by default, or a log file (appended).
// Returns false (with "PATH: reason" in pError) when the log file cannot be
// opened or is not a regular file; the sink is then unchanged.
bool SetTraceLogFile(const std::string& path, std::string* pError = nullptr);
void SetTraceToStderr();
// Tests and embedders can catch every text instead.
void SetTraceListener(std::function<void(const std::string&)> listener);
