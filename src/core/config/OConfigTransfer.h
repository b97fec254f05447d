#pragma once
// Whole-configuration transfer between the unit and g_DeviceImage.
// "Download" is unit to PC, "Upload" is PC to unit. The configuration is the
// register-map entries of category RC_CONFIG (548 of them), moved in blocks by
// the master's ReadGroup and WriteGroup.
//
// The caller brackets a transfer with the polling suspension and copies its
// own configuration into g_DeviceImage first and back afterwards; a failed
// block has already been reported by the connection-failed dialog, and the
// caller learns of a lost connection from g_App.ConnState().
#include <cstdint>

class OProgress;

// The register the unit commits its configuration to EEPROM through.
constexpr int kEepromRegister = 5803;

// EnsureOpen; unless the application is then OFFLINE, shows the progress (range
// 0 .. CountInCategory(mask) - 1) and reads the categories of `mask` with
// ReadGroup. Returns 1 when a transfer was attempted (whatever its result),
// 0 otherwise.
int DownloadConfiguration(int mask, OProgress* pProgress = nullptr);
// The same with WriteGroup, attempted only when the application is ONLINE (1).
int UploadConfiguration(int mask, OProgress* pProgress = nullptr);
// Sets the field of register 5803 to 1, waits 100 ms and writes it: the unit
// receives the word 00 01 and stores its configuration permanently.
bool CommitToEeprom();
