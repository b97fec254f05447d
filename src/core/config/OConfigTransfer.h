#pragma once
// Whole-configuration transfer between a unit and its session's
// configuration image.
// "Download" is unit to PC, "Upload" is PC to unit. The configuration is the
// register-map entries of category RC_CONFIG (548 of them), moved in blocks by
// the master's ReadGroup and WriteGroup.
//
// The caller brackets a transfer with the polling suspension and puts the
// configuration to send into the session first (PrepareUpload), restoring
// the session's own afterwards when it keeps it; a failed block has already been reported by the
// connection-failed dialog, and the caller learns of a lost connection from
// the session's connection state.
//
// Across firmware revisions an upload sends a variable only when both the
// unit's revision and the one the configuration was made with hold it, in
// blocks laid out as the unit expects: a newer file never shifts an older
// unit's values, and an older file never overwrites what a newer unit has.
// The read-back after an upload compares the same set.
#include <cstdint>
#include <vector>

class OConfigImage;
class OUnitSession;
class OProgress;
struct ORegisterDef;

// The register the unit commits its configuration to EEPROM through.
constexpr int kEepromRegister = 5803;

// EnsureOpen; unless the application is then OFFLINE, shows the progress (range
// 0 .. CountInCategory(mask) - 1) and reads the categories of `mask` with
// ReadGroup into the session's images. Returns 1 when a transfer was
// attempted (whatever its result), 0 otherwise.
int DownloadConfiguration(OUnitSession& unit, int mask, OProgress* pProgress = nullptr);
// Puts `config` into the session's configuration for an upload. The unit's
// firmware revision, which the caller has read into the session, stays
// there: it lays out the blocks. Returns the configuration's own revision, the
// `fileRevision` of the upload and its read-back.
int PrepareUpload(OUnitSession& unit, const OConfigImage& config);
// The same as DownloadConfiguration with WriteGroup, attempted only when the
// application is ONLINE (1); sends the session's configuration, what both
// the unit's revision and `fileRevision` hold.
int UploadConfiguration(OUnitSession& unit, int mask, int fileRevision,
                        OProgress* pProgress = nullptr);
// Whether an upload of a configuration made with `fileRevision` to a unit of
// `unitRevision` sends the variable as a setting it changes (and its
// read-back checks it): a configuration variable both revisions hold, the
// read-only ones aside.
bool UploadSends(const ORegisterDef& def, int unitRevision, int fileRevision);
// After an upload of `sent` and a download into `readBack`: the entries of
// `mask` that went to the unit (both `fileRevision` and the unit's revision,
// readBack's, hold them; the read-only ones aside) whose value the unit did
// not take, in table order.
std::vector<const ORegisterDef*> RefusedSettings(int mask, const OConfigImage& sent,
                                                 const OConfigImage& readBack, int fileRevision);
// Sets the session's field of register 5803 to 1, waits 100 ms and writes
// it: the unit receives the word 00 01 and stores its configuration
// permanently.
bool CommitToEeprom(OUnitSession& unit);
