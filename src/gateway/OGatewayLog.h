#pragma once
// The gateway's log: one line per event on standard error, which journald
// takes with its own time stamp. Lines from several threads never mix.
#include <string>

void GatewayLog(const std::string& text);
// A message of the line's in one line: its line breaks become spaces.
std::string OneLine(const std::string& text);
