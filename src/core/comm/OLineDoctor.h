#pragma once
// Why a line misbehaves, told in words: checks of the device and the
// computer before the line is opened (what the device is, whether it may be
// opened, who holds it, a USB adapter's latency timer, brltty, the driver's
// RS-485 mode), a verdict over a line's counters, and the turnaround
// histogram the statistics window draws. vornctl doctor and the desktop
// program's Line Statistics share them.
//
// The system is seen through /sys and /proc; VORN_SYSFS_ROOT and
// VORN_PROC_ROOT name other folders (a fake tree for tests).
#include "comm/OLineStats.h"
#include "comm/OLineTypes.h"

#include <string>
#include <sys/types.h>
#include <vector>

class OTtyControl;

struct ODoctorRoots
{
    std::string m_strSys = "/sys";
    std::string m_strProc = "/proc";
    // The defaults, or VORN_SYSFS_ROOT and VORN_PROC_ROOT where set.
    static ODoctorRoots FromEnvironment();
};

enum class OFindingLevel
{
    Ok,
    Info,
    Warning, // works, but costs time or may get in the way
    Problem, // the line cannot work this way
};
// "ok", "info", "warning", "problem".
const char* FindingLevelWord(OFindingLevel level);

struct ODoctorFinding
{
    OFindingLevel m_eLevel = OFindingLevel::Info;
    std::string m_strText; // what was found
    std::string m_strFix;  // what to do about it ("" nothing)
};

// Another process that has the device open or locked.
struct ODeviceHolder
{
    int m_nPid = 0;
    std::string m_strName; // its command name ("" unknown)
    bool m_bLock = false;  // it holds a lock on the device (/proc/locks)
};

struct ODeviceCheck
{
    std::string m_strPath;     // as given
    std::string m_strResolved; // the device behind links
    // "tcp", "usb", "pty", "serial", "missing", "other"
    std::string m_strKind;
    std::string m_strDriver;    // the kernel driver ("" unknown)
    int m_nLatencyTimerMs = -1; // a USB adapter's latency timer (-1: none)
    std::vector<ODeviceHolder> m_holders;
    std::vector<ODoctorFinding> m_findings;

    bool HasProblem() const;
};

class OLineDoctor
{
public:
    // control: the ioctl calls (nullptr: the system's); not owned.
    explicit OLineDoctor(ODoctorRoots roots = ODoctorRoots::FromEnvironment(),
                         OTtyControl* control = nullptr);

    // Looks at a device before the line is opened, as a line with RTS
    // `rtsMode` would use it. The device is opened for a moment (to see
    // whether it may be and to read its RS-485 state), never configured.
    ODeviceCheck CheckDevice(const std::string& path, ORtsMode rtsMode) const;

    // Processes other than this one whose command name is `name`.
    std::vector<int> FindProcesses(const std::string& name) const;

private:
    std::string Sys(const std::string& rest) const { return m_Roots.m_strSys + rest; }
    std::string Proc(const std::string& rest) const { return m_Roots.m_strProc + rest; }
    std::string ProcessName(int pid) const;
    // What the device is, from sysfs (or its device numbers).
    void Identify(ODeviceCheck& check, unsigned major, unsigned minor) const;
    void CheckLatencyTimer(ODeviceCheck& check, const std::string& ttyName) const;
    void FindHolders(ODeviceCheck& check, dev_t fsDevice, ino_t inode) const;
    // Opens the device for a moment: permission, exclusive use, RS-485 state.
    void ProbeOpen(ODeviceCheck& check, ORtsMode rtsMode) const;

    ODoctorRoots m_Roots;
    OTtyControl* m_pControl;
};

// What a run of reads (or a line's life so far) showed.
struct OLineFigures
{
    OLineCounts m_Counts;
    OTurnaround m_Turnaround;
    int m_nResponseTimeoutMs = 200;
    // The longest turnaround seen, late replies included (-1: unknown); it
    // counts where late replies came (a lost request's retry may stretch it).
    int m_nLongestTurnaroundMs = -1;
    int m_nLastException = 0;     // the unit's last refusal (0: none)
    int m_nLatencyTimerMs = -1;   // the adapter's latency timer (-1: none)
    std::string m_strOpenFailure; // why the line did not open ("" it did)
};

struct OLineVerdict
{
    bool m_bHealthy = false;
    std::string m_strText; // one line: "healthy", "noisy line: 12 % check errors: ..."
};

// The verdict over the figures; the first rule that applies decides:
//  the device did not open; nothing was asked; no answer at all; garbled
//  replies only; refusals; check errors (1 % of requests or more); a slow
//  unit (an answer's turnaround, or a timed late reply's, beyond the
//  Response timeout: the suggested one fits the longest); missed replies
//  (1 % or more; late replies of unknown lateness beside answers in time are
//  a spell without answers, not slowness); a latency timer above 1 ms
//  (healthy, with advice); healthy.
OLineVerdict LineVerdict(const OLineFigures& figures);
// The Response timeout that lets a unit with this turnaround answer in
// time: half as long again, rounded up to 50 ms, within 20..10000 ms.
int SuggestedResponseTimeoutMs(int turnaroundMs);

struct OHistogramBin
{
    double m_fFromMs = 0; // the bin holds samples from m_fFromMs up to m_fToMs
    double m_fToMs = 0;
    int m_nCount = 0;
};
// Samples in at most maxBins bins of a round width (1, 2 or 5 times a power
// of ten, 1 ms at least), from a multiple of the width below the smallest.
std::vector<OHistogramBin> TurnaroundHistogram(const std::vector<double>& samples, int maxBins);
