#pragma once
// A present-values document: the session of one unit on the line (its Modbus
// address, its images, its connection state) and what its windows need. The
// poll reads straight into the session's images, and the commands run from
// its windows are given the document as their session.
#include "acquisition/OCounterBlock.h"
#include "acquisition/OCurrentBatch.h"
#include "acquisition/OPollHealth.h"
#include "acquisition/OPresentValues.h"
#include "acquisition/OTrendRing.h"
#include "comm/OUnitSession.h"
#include "config/OConfigImage.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Poll states of a document.
enum : int
{
    POLL_CREATED = 0,
    POLL_POLLING = 1, // set by the view after its first update
    POLL_CLOSING = 2, // set when the view goes away
    POLL_CLOSED = 3,  // acknowledged by Poll()
};

class OVORNDoc : public OUnitSession
{
public:
    // A window's unit on `line` (the line's settings give its address; none:
    // a line is given before the document talks to its unit).
    explicit OVORNDoc(OModbusMaster* line = nullptr);
    ~OVORNDoc();
    OVORNDoc(const OVORNDoc&) = delete;
    OVORNDoc& operator=(const OVORNDoc&) = delete;

    std::atomic<int> m_bCapture{0};
    std::atomic<int> m_bConfigChanged{0};
    std::atomic<int> m_nPollState{POLL_CREATED};
    // Wall-clock time of the last poll that read the present values (0: none).
    std::atomic<std::time_t> m_tLastGoodPoll{0};

    // The path of the configuration file the document was opened from.
    std::string m_strPathName;
    // Folder of the capture file ("" = the current directory).
    std::string m_strCaptureDir;
    // Flow rate, temperature and density of every successful poll, for the
    // trend window (written by the polling thread, read by the window).
    OTrendRing m_Trend;
    // When the poll in progress began and the last one that read values
    // ended: how late the window's values are.
    OPollHealth m_Health;

    // One poll cycle; only the polling thread calls it. Returns the result of
    // the present-values read (false when nothing was read).
    bool Poll();

    // Connects (unless online) and, once the unit has answered, shows the
    // log-on prompt; on OK the document is ONLINE, otherwise OFFLINE.
    bool PromptLogon();

    // The new-document and open-document rules. The list must already hold
    // this document (it is counted). Return false when the open fails.
    bool OnNewDocument();
    // A new window on a unit the user named (File > Open Unit..., the
    // command line): that unit, whatever the line's other windows show; it
    // is connected and logged on as a line's first window is.
    bool OnNewDocument(int unit);
    bool OnOpenDocument(const std::string& path);

    // "7 : Quillon <Dock 4>" from the given configuration (unit ID, company,
    // location), leaving out what it leaves empty ("7 : <Dock 4>", "Unit 7");
    // "New configuration" for the program's defaults, which no unit or file gave.
    static std::string TitleFor(const OConfigImage& config);
    // "Unit 7": a unit address whose configuration is not read yet.
    static std::string TitleForUnit(int unitId);
    // The name of the file the document was opened from, without its folder.
    std::string FileName() const;
    // " (offline, last values HH:MM:SS)" while the document is offline after a
    // good poll (its values are stale), " (not connected)" while it is offline
    // and never read values; "" online.
    std::string StaleSuffix() const;

    // Changes the unit has not received. The document's configuration is
    // what the window edits and shows; while it holds changes the sheet
    // committed without sending them (or saved to a file), UnitConfig() is
    // the unit's configuration as last read from it or sent to it, and
    // nothing replaces the document's without the user's say. nullptr (and
    // no unsent changes) when the document's configuration is the unit's.
    const OConfigImage* UnitConfig() const { return m_pUnitConfig.get(); }
    bool HasUnsentEdits() const { return m_bUnsentEdits.load() != 0; }
    void SetUnitConfig(std::unique_ptr<OConfigImage> unitConfig);
    // " (changes not sent)" while the document holds unsent changes, else "".
    std::string UnsentSuffix() const;

    // A consistent copy of what the view shows, taken while the polling
    // thread may be writing the document's images: while a poll cycle is
    // being read, the present values and batch of the last whole cycle.
    void Snapshot(OConfigImage& config, OPresentValues& pv, OCurrentBatch& batch) const;
    // The view found an invalid flow direction: it becomes Forward.
    void ResetFlowDirection();

    // Writes one capture row from the document's own images. A failure is
    // reported once (through the status text) until a row succeeds again.
    // A poll writes one when it read values and CaptureRowDue says so.
    void AppendCaptureRow();
    // Whether a capture row is due after this poll: the unit's clock has
    // moved to another second since the last row (or stood still for
    // kCaptureStandstillMs). Polling thread only.
    bool CaptureRowDue();
    static constexpr int64_t kCaptureStandstillMs = 2000;
    // The capture file's path in m_strCaptureDir, for the document's unit.
    std::string CapturePath() const;

private:
    std::unique_ptr<OConfigImage> m_pUnitConfig;
    std::atomic<int> m_bUnsentEdits{0}; // the polling thread asks too
    bool m_bCaptureFailed = false;
    // The unit's second and the clock service's time of the last capture row.
    uint32_t m_nCaptureSeconds = 0;
    int64_t m_nCaptureAtMs = -1;
    // Under Lock(): a poll cycle is being read into the images, and what
    // they held before it.
    bool m_bCycleOpen = false;
    OPresentValues m_CycleStartValues;
    OCurrentBatch m_CycleStartBatch;
};

// The open present-values documents in creation order (the template's list).
// Documents are added and removed only while polling is suspended.
class ODocumentList
{
public:
    void Add(OVORNDoc* doc);
    void Remove(OVORNDoc* doc);
    const std::vector<OVORNDoc*>& Documents() const { return m_docs; }

    // The online count; exactly one document with none online gives -1.
    // Among the documents on `line` (nullptr: all of them).
    int CountOnlineDocuments(const OModbusMaster* line = nullptr) const;
    int CountDocuments() const { return static_cast<int>(m_docs.size()); }
    OVORNDoc* FindOnlineDocument(const OModbusMaster* line = nullptr) const;
    // One poll of every document, in order (the polling thread's work).
    void PollAll();

private:
    std::vector<OVORNDoc*> m_docs;
};

extern ODocumentList g_Documents;

// The wall clock behind m_tLastGoodPoll (tests fix it); nullptr restores
// the system's. Returns the previous one.
using OWallClock = std::time_t (*)();
OWallClock SetWallClock(OWallClock clock);

// Hook for the log-on prompt for a unit (the Enter Password dialog of the
// desktop program). Returns true when the dialog ended with OK. Without a
// hook the prompt counts as accepted.
using OLogonPrompt = std::function<bool(OUnitSession& unit, const std::string& prompt)>;
void SetLogonPrompt(OLogonPrompt prompt);
bool RunLogonPrompt(OUnitSession& unit, const std::string& prompt);
