#pragma once
// Logging on to the unit: the typed password goes to the password-entry
// register (1040) and the unit answers with a new password mask (5111).
#include <cstdint>
#include <string>

// "Access: " and the granted levels by name ("Access: none" for 0).
std::string AccessText(uint16_t mask);

// Connects once when the program is not online; then, with polling paused,
// writes the password (at most 6 characters) and re-reads the mask. Returns
// whether the program is online afterwards. A wrong password is not an
// error: the unit simply reports a mask without the wanted bit. The status
// text tells the granted levels after every answered log-on.
bool LogOn(const std::string& password);
