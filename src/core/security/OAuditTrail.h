#pragma once
// Recording the changes the program makes to a unit in the change history
// (app/OAuditLog.h): each change where it is made, in the core, so the
// desktop program and vornctl record alike.
//
// A record names the time, the computer's user, the program, the line's
// device, the unit's address and meter ID, the action, and each variable
// it touched: the unit's value before, the value sent and the value read
// back afterwards, as the value editor shows them. A value before is the
// unit's as the program last read it where it holds one (the configuration
// sheet's copy) and is read just before the change otherwise; the reads are
// single raw reads, never a dialog. Passwords are never recorded: a
// write-only variable carries no values.
//
// A record that cannot be written does not undo the change: the person is
// told that the change was made but not recorded (the failure handler: a
// message box, or vornctl's standard error), and AuditFailure() keeps it.
// The demo's simulated unit is not recorded (SetAuditRecording(false)).
#include "app/OAuditLog.h"

#include <functional>
#include <optional>
#include <string>

class OConfigImage;
class OUnitSession;
struct OImages;
struct ORegisterDef;

// "The change was made, but it could not be recorded in the change
// history: " followed by the reason.
extern const char* const kMsgChangeNotRecorded;

// The program that makes the changes: "vorn-mmi", "vornctl".
void SetAuditProgram(const std::string& name);
// Off for a simulated unit; on by default.
void SetAuditRecording(bool on);
bool AuditRecording();
// Who hears of a record that could not be written (the whole message);
// nullptr restores the default, a warning message box (UI().MessageBox).
void SetAuditFailureHandler(std::function<void(const std::string&)> handler);
// The message of the last record this process could not write, "" when
// none; cleared by ClearAuditFailure (tests).
std::string AuditFailure();
void ClearAuditFailure();

// One variable read from the unit now (one raw read on its line: no
// retries, no dialog) as the value editor shows it, in the images' code
// page. False when offline, not answered, or a write-only variable.
bool ReadUnitText(OUnitSession& unit, const ORegisterDef& def, std::string& text);
// The same by address, in UTF-8, for a record; none when not read.
std::optional<std::string> ReadUnitValue(OUnitSession& unit, int address);
// For a program that has not read the unit's configuration (vornctl): the
// unit's meter ID read into its images (one raw read), for the records of
// the changes that follow. False when it could not be read.
bool ReadUnitIdentity(OUnitSession& unit);
// A variable's value in images as the value editor shows it, in UTF-8 (an
// enumeration as it would be sent, clamped).
std::string ImageValue(int address, const OImages& images);

// The record of one change being made to `unit` (its line, address and
// meter ID; values before and after are read from it).
class OAuditCapture
{
public:
    OAuditCapture(OUnitSession& unit, std::string action, std::string detail = std::string());

    // A variable the change touches, its value before read from the unit now.
    void ReadBefore(int address);
    // Values given (UTF-8; none: not known). The variable is added at first
    // mention; variables keep the order of their first mention.
    void SetBefore(int address, std::optional<std::string> value);
    void SetSent(int address, std::optional<std::string> value);
    void SetAfter(int address, std::optional<std::string> value);
    // Reads every variable's value after the change back from the unit.
    void ReadAfter();
    // Whether the unit acknowledged the write, told after it: true then.
    // Refused outright (an exception reply) the unit changed nothing, and
    // nothing is recorded; unanswered, it may have acted (its answer lost),
    // and the record says the change is incomplete. False for both: there is
    // nothing worth reading back.
    bool Written(bool acknowledged);

    void SetDetail(std::string detail) { m_record.m_strDetail = std::move(detail); }
    void SetIncomplete() { m_record.m_bComplete = false; }
    // The unit's meter ID as the caller knows it (UTF-8); otherwise its
    // images' (see ReadUnitIdentity).
    void SetMeterId(std::string meterId) { m_optMeterId = std::move(meterId); }

    // Appends the record, once, with the time, user, program, device and
    // unit of now. True when it was recorded (or recording is off); false
    // after the failure handler was told.
    bool Commit();

    const OAuditRecord& Record() const { return m_record; }

private:
    OAuditChange& Change(int address);

    OUnitSession& m_rUnit;
    OAuditRecord m_record;
    std::optional<std::string> m_optMeterId;
    bool m_bCommitted = false;
    bool m_bNothingChanged = false;
};

// The record of an upload: the settings it changed (what the upload of
// `sent`, made with `fileRevision`, sends that differs from `before`, the
// unit's configuration as last read), each read back: from `pReadBack` when
// the caller downloaded the configuration after the upload; otherwise one
// read per changed setting, or one download (into the unit's images) when
// that takes fewer requests. `detail` names what was sent (a file); `complete`
// is false when the upload stopped part-way. Returns Commit's answer.
bool RecordUpload(OUnitSession& unit, const OConfigImage& before, const OConfigImage& sent,
                  int fileRevision, const OConfigImage* pReadBack, const std::string& detail,
                  bool complete);

// The requests a download of the configuration takes from a unit of this
// firmware revision.
int DownloadRequests(int unitRevision);
