/*
 * Checks a serial device before a line uses it, judges a run of reads from its counters, and bins
 * turnaround times for a histogram. CheckDevice works in a fixed order: stat, link resolution,
 * Identify from sysfs (and, for USB adapters, CheckLatencyTimer), a look for brltty, FindHolders
 * over /proc, then ProbeOpen. Each step appends findings to the one ODeviceCheck. ProbeOpen relies
 * on the resolved path and the holder list filled before it. LineVerdict tries its rules in order
 * and the first that applies returns. TurnaroundHistogram picks the smallest round bin width whose
 * bin count fits.
 */
#include "comm/OLineDoctor.h"
#include "app/StrUtil.h"
#include "comm/OModbusFraming.h"
#include "comm/OPortDevice.h"
#include "comm/OTtyDevice.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The first line of a small file ("" when it cannot be read).
std::string ReadLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (in)
        std::getline(in, line);
    // getline already drops the newline; this also trims a trailing carriage return or spaces, so
    // a sysfs value such as "1 " still passes IsNumber.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The target of a link, its last component ("" when it is no link).
std::string LinkName(const std::string& path)
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    // The error-code overload does not throw, so a missing path or a plain file both give "".
    return ec ? std::string() : target.filename().string();
}

bool IsNumber(const std::string& text)
{
    // An empty text is no number, so the "" that ReadLine returns on failure is rejected too.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string HolderText(const ODeviceHolder& holder)
{
    // Gives "process 1234" when the name is unknown and "process 1234 (name)" otherwise.
    return holder.m_strName.empty()
               ? StrPrintf("process %d", holder.m_nPid)
               : StrPrintf("process %d (%s)", holder.m_nPid, holder.m_strName.c_str());
}

std::string HoldersText(const std::vector<ODeviceHolder>& holders)
{
    std::string text;
    // Joins the holders with ", ", putting no separator before the first.
    for (const ODeviceHolder& h : holders)
        text += (text.empty() ? "" : ", ") + HolderText(h);
    return text;
}

// An empty fix means the finding offers nothing to do.
void Add(ODeviceCheck& check, OFindingLevel level, std::string text, std::string fix = {})
{
    check.m_findings.push_back(ODoctorFinding{level, std::move(text), std::move(fix)});
}

} // namespace

ODoctorRoots ODoctorRoots::FromEnvironment()
{
    ODoctorRoots roots;
    // A variable that is set but empty is ignored, so the default root stays.
    if (const char* sys = std::getenv("VORN_SYSFS_ROOT"); sys && *sys)
        roots.m_strSys = sys;
    if (const char* proc = std::getenv("VORN_PROC_ROOT"); proc && *proc)
        roots.m_strProc = proc;
    return roots;
}

const char* FindingLevelWord(OFindingLevel level)
{
    switch (level)
    {
    case OFindingLevel::Ok:
        return "ok";
    case OFindingLevel::Info:
        return "info";
    case OFindingLevel::Warning:
        return "warning";
    case OFindingLevel::Problem:
        return "problem";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

bool ODeviceCheck::HasProblem() const
{
    return std::any_of(m_findings.begin(), m_findings.end(),
                       [](const ODoctorFinding& f)
                       { return f.m_eLevel == OFindingLevel::Problem; });
}

// The control is not owned. When it is null, ProbeOpen uses a local OTtyControl for each probe.
OLineDoctor::OLineDoctor(ODoctorRoots roots, OTtyControl* control)
    : m_Roots(std::move(roots)), m_pControl(control)
{
}

std::string OLineDoctor::ProcessName(int pid) const
{
    // Reads /proc/<pid>/comm. The result is "" when the process has gone or the file cannot be
    // read.
    return ReadLine(Proc(StrPrintf("/%d/comm", pid)));
}

std::vector<int> OLineDoctor::FindProcesses(const std::string& name) const
{
    std::vector<int> found;
    std::error_code ec;
    // The iterator stops at its first error, so an unreadable proc root gives an empty list
    // instead of an exception. Entries that are not numbers are skipped, and so is this process.
    // The result is sorted, so front() is the lowest pid.
    for (fs::directory_iterator it(m_Roots.m_strProc, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string entry = it->path().filename().string();
        if (!IsNumber(entry))
            continue;
        const int pid = std::atoi(entry.c_str());
        if (pid != ::getpid() && ProcessName(pid) == name)
            found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

ODeviceCheck OLineDoctor::CheckDevice(const std::string& path, ORtsMode rtsMode) const
{
    ODeviceCheck check;
    check.m_strPath = path;
    // A TCP path has no device node, so no further check runs. The finding quotes the path from
    // its seventh character on.
    if (IsTcpPath(path))
    {
        check.m_strKind = "tcp";
        Add(check, OFindingLevel::Ok,
            "a TCP connection to a serial device server at " + path.substr(6) +
                " (transparent mode): the device checks do not apply");
        return check;
    }
    struct stat st;
    // stat follows links. Any failure counts as "missing", whatever the cause. errno is saved at
    // once, before the string building can change it.
    if (::stat(path.c_str(), &st) != 0)
    {
        const int error = errno;
        check.m_strKind = "missing";
        Add(check, OFindingLevel::Problem, path + ": " + DeviceErrorText(error, path),
            "plug the adapter in or choose another device; 'ls -l /dev/serial/by-id/' lists "
            "the USB adapters plugged in");
        return check;
    }
    std::error_code ec;
    // Resolving links matters because FindHolders compares each fd's link target with
    // m_strResolved. When resolution fails, the path is kept as given.
    const fs::path resolved = fs::canonical(path, ec);
    check.m_strResolved = ec ? path : resolved.string();
    if (!S_ISCHR(st.st_mode))
    {
        check.m_strKind = "other";
        Add(check, OFindingLevel::Problem,
            path + (S_ISDIR(st.st_mode) ? ": a folder, not a serial device"
                                        : ": not a serial device (not a character device)"));
        return check;
    }
    // Identify adds at least one finding on every branch, so back() below always exists.
    Identify(check, major(st.st_rdev), minor(st.st_rdev));
    if (check.m_strResolved != path)
        check.m_findings.back().m_strText += " (" + check.m_strResolved + ")";

    // brltty takes CH340/CH341 adapters for braille displays.
    const std::vector<int> brltty = FindProcesses("brltty");
    if (!brltty.empty())
    {
        // rfind at position 0 is a prefix test: a driver name starting with "ch34" makes this a
        // Problem, any other driver only a Warning. Only the lowest brltty pid is named.
        const bool ch34x = check.m_strDriver.rfind("ch34", 0) == 0;
        Add(check, ch34x ? OFindingLevel::Problem : OFindingLevel::Warning,
            StrPrintf("brltty is running (process %d): it takes CH340/CH341 USB serial adapters "
                      "for braille displays%s",
                      brltty.front(), ch34x ? ", and this adapter is one" : ""),
            "without a braille display: 'sudo systemctl mask brltty-udev.service "
            "brltty.service' (or 'sudo apt remove brltty') and plug the adapter in again");
    }

    // The file's own device and inode are needed to find its entry in /proc/locks.
    FindHolders(check, st.st_dev, st.st_ino);
    // ProbeOpen must come after FindHolders, because its texts and its lock verdict read
    // m_holders.
    ProbeOpen(check, rtsMode);
    return check;
}

void OLineDoctor::Identify(ODeviceCheck& check, unsigned maj, unsigned min) const
{
    std::error_code ec;
    // sysfs keeps a link per character device under dev/char named "major:minor". Canonical
    // resolution leads to the device's own folder, whose last component is the tty name.
    const fs::path node = fs::canonical(Sys(StrPrintf("/dev/char/%u:%u", maj, min)), ec);
    if (ec)
    {
        // Unix98 pseudo-terminals (majors 136..143) have no node in sysfs.
        if (maj >= 136 && maj <= 143)
        {
            check.m_strKind = "pty";
            Add(check, OFindingLevel::Ok,
                "a pseudo-terminal: a simulated unit or another program at its other end");
        }
        else
        {
            check.m_strKind = "serial";
            Add(check, OFindingLevel::Info,
                StrPrintf("a character device %u:%u the system says nothing more about", maj, min));
        }
        return;
    }
    const std::string ttyName = node.filename().string();
    // The driver's name is the last component of the device/driver link. It is "" when there is no
    // such link.
    check.m_strDriver = LinkName((node / "device" / "driver").string());
    // The USB device is the first folder above the node that has an idVendor.
    fs::path usb;
    // The walk goes up from the node's parent and stops at the sysfs root or the filesystem root.
    // If the sysfs root itself cannot be resolved, ec is set and no folder is tried.
    const fs::path sysRoot = fs::canonical(m_Roots.m_strSys, ec);
    for (fs::path dir = node.parent_path(); !ec && dir != sysRoot && dir.has_relative_path();
         dir = dir.parent_path())
        if (fs::exists(dir / "idVendor"))
        {
            usb = dir;
            break;
        }
    // "unknown" only fills the message; m_strDriver stays "".
    const std::string driver = check.m_strDriver.empty() ? "unknown" : check.m_strDriver;
    if (!usb.empty())
    {
        check.m_strKind = "usb";
        // Manufacturer and product are joined by a space. Either may be missing, and the name
        // stays "" when both are.
        std::string name = ReadLine((usb / "manufacturer").string());
        const std::string product = ReadLine((usb / "product").string());
        if (!product.empty())
            name += (name.empty() ? "" : " ") + product;
        Add(check, OFindingLevel::Ok,
            StrPrintf("%s: a USB serial adapter%s%s (%s:%s), driver %s", ttyName.c_str(),
                      name.empty() ? "" : ": ", name.c_str(),
                      ReadLine((usb / "idVendor").string()).c_str(),
                      ReadLine((usb / "idProduct").string()).c_str(), driver.c_str()));
        // Only USB adapters have a latency timer.
        CheckLatencyTimer(check, ttyName);
        return;
    }
    // Nodes under a "/virtual/" folder are terminals of the system, not hardware ports.
    if (node.string().find("/virtual/") != std::string::npos)
    {
        check.m_strKind = "other";
        Add(check, OFindingLevel::Warning,
            ttyName + ": a virtual terminal of the system, not a serial port");
        return;
    }
    check.m_strKind = "serial";
    Add(check, OFindingLevel::Ok, ttyName + ": a serial port, driver " + driver);
}

void OLineDoctor::CheckLatencyTimer(ODeviceCheck& check, const std::string& ttyName) const
{
    // The adapter's timer is looked up by tty name under the usb-serial bus folder.
    const std::string file = Sys("/bus/usb-serial/devices/" + ttyName + "/latency_timer");
    const std::string text = ReadLine(file);
    // m_nLatencyTimerMs then stays -1.
    if (!IsNumber(text))
        return; // the adapter has none (or it cannot be read)
    const int ms = std::atoi(text.c_str());
    check.m_nLatencyTimerMs = ms;
    if (ms <= 1)
    {
        Add(check, OFindingLevel::Ok, StrPrintf("latency timer %d ms", ms));
        return;
    }
    // For example, 16 ms gives "up to 16 ms a read (0.8 s for 50 reads)", because 16 × 50 / 1000 =
    // 0.8.
    Add(check, OFindingLevel::Warning,
        StrPrintf("latency timer %d ms: the adapter may hold each reply up to %d ms before "
                  "passing it on, up to %d ms a read (%.1f s for 50 reads); Modbus wants 1 ms",
                  ms, ms, ms, ms * 50 / 1000.0),
        "echo 1 | sudo tee " + file +
            " (until the adapter is unplugged; a udev rule makes it last)");
}

void OLineDoctor::FindHolders(ODeviceCheck& check, dev_t fsDevice, ino_t inode) const
{
    // Processes with the device open (their fd folders are readable for
    // one's own processes, or for root).
    std::error_code ec;
    const int self = ::getpid();
    // Non-numeric entries and this process are skipped.
    for (fs::directory_iterator it(m_Roots.m_strProc, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string entry = it->path().filename().string();
        if (!IsNumber(entry) || std::atoi(entry.c_str()) == self)
            continue;
        std::error_code fdEc;
        // Another user's fd folder cannot be listed, so fdEc is set and that process is passed
        // over silently.
        for (fs::directory_iterator fd(it->path() / "fd", fdEc), fdEnd; !fdEc && fd != fdEnd;
             fd.increment(fdEc))
        {
            std::error_code linkEc;
            const fs::path target = fs::read_symlink(fd->path(), linkEc);
            // The loop breaks on the first match, so a process with several descriptors on the
            // device is listed once. It is listed as an open, not a lock.
            if (!linkEc && target.string() == check.m_strResolved)
            {
                const int pid = std::atoi(entry.c_str());
                check.m_holders.push_back(ODeviceHolder{pid, ProcessName(pid), false});
                break;
            }
        }
    }
    // Locks on it, whoever holds them: "1: FLOCK ADVISORY WRITE 1234 00:05:87 0 EOF".
    std::ifstream locks(Proc("/locks"));
    std::string line;
    // This matches the /proc/locks file field, with major and minor as two hex digits and the
    // inode in decimal. For example, major 0, minor 5 and inode 87 give "00:05:87".
    const std::string key = StrPrintf("%02x:%02x:%llu", major(fsDevice), minor(fsDevice),
                                      static_cast<unsigned long long>(inode));
    while (std::getline(locks, line))
    {
        std::istringstream fields(line);
        std::string id, type, mode, access, file;
        int pid = 0;
        // For "1: FLOCK ADVISORY WRITE 1234 00:05:87 0 EOF" the fields are id "1:", type FLOCK,
        // mode ADVISORY, access WRITE, pid 1234 and file "00:05:87". A waiting lock has "->" in
        // the type place.
        if (!(fields >> id >> type) || type == "->")
            continue; // a waiter
        if (!(fields >> mode >> access >> pid >> file) || file != key || pid == self)
            continue;
        // A process already found through its fds just gains the lock flag, and a lock-only holder
        // is added with m_bLock set. This way each pid appears once.
        auto it = std::find_if(check.m_holders.begin(), check.m_holders.end(),
                               [pid](const ODeviceHolder& h) { return h.m_nPid == pid; });
        if (it == check.m_holders.end())
            check.m_holders.push_back(ODeviceHolder{pid, ProcessName(pid), true});
        else
            it->m_bLock = true;
    }
    // The holders are sorted by pid so messages list them in a stable order.
    std::sort(check.m_holders.begin(), check.m_holders.end(),
              [](const ODeviceHolder& a, const ODeviceHolder& b) { return a.m_nPid < b.m_nPid; });
}

void OLineDoctor::ProbeOpen(ODeviceCheck& check, ORtsMode rtsMode) const
{
    // The open uses the resolved device, the same path the holders were matched on.
    const std::string& path = check.m_strResolved;
    const bool locked = std::any_of(check.m_holders.begin(), check.m_holders.end(),
                                    [](const ODeviceHolder& h) { return h.m_bLock; });
    // Built once and shared by the busy finding, the lock finding and the also-open warning.
    const std::string busyFix = check.m_holders.empty()
                                    ? "close the other program ('fuser -v " + path + "' names it)"
                                    : "close " + HoldersText(check.m_holders) + " and try again";
    // O_NOCTTY keeps the device from becoming this process's controlling terminal. O_NONBLOCK
    // keeps the open from waiting on the modem lines.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        // EBUSY means another program holds the device exclusively.
        if (error == EBUSY)
            Add(check, OFindingLevel::Problem,
                "in use: " +
                    (check.m_holders.empty() ? std::string("another program")
                                             : HoldersText(check.m_holders)) +
                    " has the device for itself",
                busyFix);
        else
        {
            // The text the connection's own error gives, with its advice.
            const std::string text = DeviceErrorText(error, path);
            // DeviceErrorText's text is split at its first ": ". What comes before is the finding
            // and what comes after is the fix. With no ": ", substr(0, npos) keeps the whole text
            // and the fix is "".
            const size_t advice = text.find(": ");
            Add(check, OFindingLevel::Problem, "you may not open it: " + text.substr(0, advice),
                advice == std::string::npos ? std::string() : text.substr(advice + 2));
        }
        return;
    }
    Add(check, OFindingLevel::Ok, "you may open it");
    // A non-blocking exclusive flock fails at once when another process holds one. lockFree
    // records whether this probe took the lock, so it releases only its own.
    const bool lockFree = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // A lock counts as found either from this attempt or from a holder listed in /proc/locks.
    if (!lockFree || locked)
        Add(check, OFindingLevel::Problem,
            "in use: " +
                (check.m_holders.empty() ? std::string("another program")
                                         : HoldersText(check.m_holders)) +
                " holds a lock on the device",
            busyFix);
    else if (!check.m_holders.empty() && check.m_strKind == "pty")
        Add(check, OFindingLevel::Info, "its other end is held by " + HoldersText(check.m_holders));
    else if (!check.m_holders.empty())
        Add(check, OFindingLevel::Warning,
            "also open in " + HoldersText(check.m_holders) +
                ": two programs on one line take each other's replies",
            busyFix);
    else
        Add(check, OFindingLevel::Ok, "no other program has it open");

    // The local control lives until this function returns, which is long enough for the reference
    // below.
    OTtyControl system;
    OTtyControl& control = m_pControl ? *m_pControl : system;
    // The structure is zeroed and only read into; the device's RS-485 state is never written.
    serial_rs485 rs485{};
    // A non-zero return is taken as no RS-485 support in the driver.
    if (control.Ioctl(fd, TIOCGRS485, &rs485) != 0)
        Add(check, OFindingLevel::Info,
            rtsMode == ORtsMode::Toggle
                ? "no RS-485 mode in the driver: the program raises RTS around each request "
                  "itself (an adapter with automatic direction control needs nothing)"
                : "no RS-485 mode in the driver");
    else
    {
        const std::string delays =
            StrPrintf("RTS delay before send %u ms, after send %u ms", rs485.delay_rts_before_send,
                      rs485.delay_rts_after_send);
        if (rs485.flags & SER_RS485_ENABLED)
            Add(check, OFindingLevel::Info,
                StrPrintf("RS-485 mode on in the driver (RTS %s while sending), %s",
                          (rs485.flags & SER_RS485_RTS_ON_SEND) ? "high" : "low", delays.c_str()));
        else
            Add(check, OFindingLevel::Info,
                std::string("RS-485 mode off in the driver; ") +
                    (rtsMode == ORtsMode::Toggle
                         ? "the program turns it on for the line (RTS high while sending), "
                           "keeping its " +
                               delays
                         : "it stays off with RTS " +
                               std::string(rtsMode == ORtsMode::On ? "on" : "off")));
    }
    // Unlock only a lock this probe took, then close the probe's descriptor.
    if (lockFree)
        ::flock(fd, LOCK_UN);
    ::close(fd);
}

// ---- the verdict
// ---------------------------------------------------------------------------------

int SuggestedResponseTimeoutMs(int turnaroundMs)
{
    // Adding 1 before halving rounds half up. For example, 130 ms gives (390 + 1) / 2 = 195, which
    // rounds up to 200. A negative turnaround counts as 0 and ends at the 20 ms floor.
    const int wanted = (std::max(0, turnaroundMs) * 3 + 1) / 2;
    return std::clamp((wanted + 49) / 50 * 50, 20, 10000);
}

OLineVerdict LineVerdict(const OLineFigures& f)
{
    const OLineCounts& c = f.m_Counts;
    // Rounds to the nearest percent: 3 of 400 gives (300 + 200) / 400 = 1. One in 1000 would round
    // to 0, so it is raised to 1. The divisor's max guards against zero requests.
    auto percent = [&](uint64_t n)
    {
        // At least 1 for any, so a rare fault never reads "0 %".
        const uint64_t p = (n * 100 + c.m_nRequests / 2) / std::max<uint64_t>(1, c.m_nRequests);
        return static_cast<unsigned long long>(std::max<uint64_t>(p, n > 0 ? 1 : 0));
    };
    // The order of these rules is the order of precedence; the first that matches returns.
    if (!f.m_strOpenFailure.empty())
        return {false, "the line does not open: " + f.m_strOpenFailure};
    if (c.m_nRequests == 0)
        return {false, "nothing was asked: no request went out"};
    // Not a reply of any kind came back.
    if (c.m_nAnswered == 0 && c.m_nExceptions == 0 && c.m_nCheckErrors == 0 &&
        c.m_nLateReplies == 0)
        return {false, "no answer: check the unit's address, the framing, speed and parity "
                       "(vornctl detect finds them) and the wiring"};
    // Reaching here means check errors are the only replies that came.
    if (c.m_nAnswered == 0 && c.m_nExceptions == 0 && c.m_nLateReplies == 0)
        return {false, StrPrintf("garbled replies only: %llu check errors and no good reply: "
                                 "check the speed, parity and framing (vornctl detect), and "
                                 "that no two units share the address",
                                 static_cast<unsigned long long>(c.m_nCheckErrors))};
    // Refusals take precedence over noise and timing.
    if (c.m_nExceptions > 0)
        return {false,
                StrPrintf("the unit refuses the read: %llu refusals, the last "
                          "exception %d (%s)",
                          static_cast<unsigned long long>(c.m_nExceptions), f.m_nLastException,
                          ModbusExceptionName(f.m_nLastException).c_str())};
    // percent gives at least 1 for any nonzero count, so a single check error is enough to reach
    // this rule.
    if (percent(c.m_nCheckErrors) >= 1)
        return {false, StrPrintf("noisy line: %llu %% check errors: look at termination and "
                                 "grounding",
                                 percent(c.m_nCheckErrors))};
    // A reply arrived when none was awaited.
    if (c.m_nOutOfTime > 0)
        return {false, StrPrintf("the unit answered outside the specified time: %llu replies came "
                                 "when none was awaited (a unit may take at most 5 s); a value "
                                 "read meanwhile may be another request's",
                                 static_cast<unsigned long long>(c.m_nOutOfTime))};
    // Slowness is a turnaround beyond the timeout: an answer's, or a late
    // reply's where it was timed. Late replies of unknown lateness beside
    // answers that all came in time are what a spell without answers leaves
    // (a unit away, a cable out, replies queued meanwhile): missed replies,
    // not a slow unit.
    const int answeredMax = static_cast<int>(std::ceil(f.m_Turnaround.m_fMaxMs));
    // The late replies' longest counts only when late replies exist; otherwise -1 keeps it out of
    // the max. The ceiling makes 200.2 ms count as 201, which exceeds a 200 ms timeout.
    const int lateMax = c.m_nLateReplies > 0 ? f.m_nLongestTurnaroundMs : -1;
    const int longest = std::max(answeredMax, lateMax);
    // For example, 260 ms against a 200 ms timeout suggests 400: 780 + 1 halved is 390, rounded up
    // to 50 ms.
    if (longest > f.m_nResponseTimeoutMs)
        return {false, StrPrintf("slow unit: raise Response timeout to %d ms",
                                 SuggestedResponseTimeoutMs(longest))};
    if (percent(c.m_nTimeouts) >= 1)
        return {false, StrPrintf("missed replies: %llu %% of the requests went unanswered: look "
                                 "at the wiring, the RS-485 direction (RTS) and other masters "
                                 "on the line",
                                 percent(c.m_nTimeouts))};
    // The timer alone leaves the line healthy, only with advice added.
    if (f.m_nLatencyTimerMs > 1)
        return {true, StrPrintf("healthy, but the adapter's latency timer of %d ms slows every "
                                "read: set it to 1 ms",
                                f.m_nLatencyTimerMs)};
    return {true, "healthy"};
}

// ---- the histogram
// -------------------------------------------------------------------------------

std::vector<OHistogramBin> TurnaroundHistogram(const std::vector<double>& samples, int maxBins)
{
    std::vector<OHistogramBin> bins;
    // No samples or no room for bins gives no bins.
    if (samples.empty() || maxBins < 1)
        return bins;
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    // The round widths from 1 ms up: 1, 2, 5, 10, 20, 50, ...
    auto nthWidth = [](int n) {
        // n / 3 picks the power of ten and n % 3 picks 1, 2 or 5. For example, n = 4 gives 10 × 2
        // = 20.
        return std::pow(10.0, n / 3) * (n % 3 == 0 ? 1 : n % 3 == 1 ? 2 : 5);
    };
    double width = 1, start = 0;
    int count = 0;
    // Widths are tried from the smallest up until the bins fit. For samples 3 to 47 ms and 10
    // bins: width 1 needs 45 bins and width 2 needs 23, but width 5 starts at 0 and needs 10, so
    // it is chosen.
    for (int n = 0;; ++n)
    {
        width = nthWidth(n);
        start = std::floor(*lo / width) * width;
        count = static_cast<int>(std::floor((*hi - start) / width)) + 1;
        if (count <= maxBins)
            break;
    }
    for (int i = 0; i < count; ++i)
        bins.push_back(OHistogramBin{start + i * width, start + (i + 1) * width, 0});
    for (double s : samples)
    {
        // The largest sample lands in the last bin by construction. The clamp keeps floating-point
        // rounding at the edges from indexing outside the bins.
        const int i = std::clamp(static_cast<int>(std::floor((s - start) / width)), 0, count - 1);
        ++bins[static_cast<size_t>(i)].m_nCount;
    }
    return bins;
}
