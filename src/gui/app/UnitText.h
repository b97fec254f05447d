#pragma once
// The unit's texts (Windows-1252 bytes) at the desktop program's edges: shown
// in widgets and taken from what was typed, through the core's one table
// (app/Cp1252.h), never through Latin-1.
#include <QString>

#include <string>
#include <string_view>

// The characters of the unit's bytes (the five undefined ones as U+FFFD).
QString UnitTextToQString(std::string_view cp1252);
// What was typed into `field` as the unit's bytes; false, with the message
// naming the field and the first character the unit cannot hold in error,
// and cp1252 untouched.
bool UnitTextFromQString(const QString& typed, std::string_view field, std::string& cp1252,
                         std::string& error);
