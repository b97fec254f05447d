// vornctl doctor: why a line misbehaves. The device and the computer are
// looked at first, then the firmware revision is read N times through the
// program's own read path (its retries, late-reply handling and dialogs
// answered as every command answers them), and the line's counters for
// those reads end in a verdict.
#include "CliCommon.h"
#include "CliUnit.h"
#include "acquisition/OJsonOutput.h"
#include "app/FileUtil.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "comm/OCommSettings.h"
#include "comm/OLineDoctor.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OConfigImage.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int RunDoctorCommand(OCliArgs& args);

namespace
{

// The number of reads made when --count is not given.
constexpr long kDefaultReads = 50;
// The highest count TakeCount accepts. A larger value, or one that overflows strtol (which then
// returns LONG_MAX), is refused as a usage error.
constexpr long kMaxReads = 100000;

// Renders a header line and then one row per finding. The level word is padded to eight columns
// after two spaces, so the text starts at column 11. The 11 blanks before "fix:" put a fix
// directly under its finding's text.
std::string FindingsText(const ODeviceCheck& check)
{
    std::string text = "Device " + PathForMessage(check.m_strPath) + "\n";
    for (const ODoctorFinding& f : check.m_findings)
    {
        text += StrPrintf("  %-8s %s\n", FindingLevelWord(f.m_eLevel), f.m_strText.c_str());
        if (!f.m_strFix.empty())
            text += "           fix: " + f.m_strFix + "\n";
    }
    return text;
}

// Builds a JSON array, with a comma before every object but the first. Testing text.empty() is
// enough for this because each object is non-empty. No findings gives "[]", and "fix" appears only
// when the finding has one.
std::string FindingsJson(const ODeviceCheck& check)
{
    std::string text;
    for (const ODoctorFinding& f : check.m_findings)
        text += std::string(text.empty() ? "" : ",") + "{\"level\":\"" +
                FindingLevelWord(f.m_eLevel) + "\",\"text\":" + JsonString(f.m_strText) +
                (f.m_strFix.empty() ? std::string() : ",\"fix\":" + JsonString(f.m_strFix)) + "}";
    return "[" + text + "]";
}

// Formats with one decimal, so 12.345 gives "12.3 ms".
std::string Ms(double ms)
{
    return StrPrintf("%.1f ms", ms);
}

// Each counter is a row: the name left-justified in 14 columns, the value right-justified in 8.
// The "out of time" row is printed only when that counter is above zero.
std::string CountsText(const OLineFigures& f, long reads, long readsOk)
{
    const OLineCounts& c = f.m_Counts;
    // The two blanks before a note are added only when there is a note, so rows without one end at
    // the number.
    auto row = [](const char* name, uint64_t n, const char* note = "")
    {
        return StrPrintf("  %-14s %8llu%s%s\n", name, static_cast<unsigned long long>(n),
                         *note ? "  " : "", note);
    };
    std::string text =
        StrPrintf("Reads of the firmware revision (1101): %ld, %ld answered\n", reads, readsOk);
    text += row("requests", c.m_nRequests);
    text += row("answered", c.m_nAnswered);
    text += row("timeouts", c.m_nTimeouts);
    text += row("check errors", c.m_nCheckErrors, "(CRC/LRC, length, count)");
    text += row("exceptions", c.m_nExceptions);
    text += row("late replies", c.m_nLateReplies, "(thrown away)");
    if (c.m_nOutOfTime > 0)
        text += row("out of time", c.m_nOutOfTime, "(replies when none was awaited, thrown away)");
    text += row("retries", c.m_nRetries);
    text += row("bytes out", c.m_nBytesOut);
    text += row("bytes in", c.m_nBytesIn);
    const OTurnaround& t = f.m_Turnaround;
    if (t.m_nSamples == 0)
        text += "  turnaround     none measured\n";
    else
        text += "  turnaround     min " + Ms(t.m_fMinMs) + ", median " + Ms(t.m_fMedianMs) +
                ", p95 " + Ms(t.m_fP95Ms) + ", max " + Ms(t.m_fMaxMs) + "\n";
    return text;
}

// Builds one JSON object on one line. When no turnaround was sampled, the four turnaround fields
// are written as null instead of the values OTurnaround holds.
std::string SummaryJson(const ODeviceCheck& check, const OLineFigures& f, const OLineVerdict& v,
                        long reads, long readsOk, bool interrupted)
{
    const OLineCounts& c = f.m_Counts;
    const OTurnaround& t = f.m_Turnaround;
    auto ms = [&](double value)
    { return t.m_nSamples == 0 ? std::string("null") : JsonNumber(value); };
    auto n = [](uint64_t value) { return std::to_string(value); };
    return "{\"device\":" + JsonString(check.m_strPath) + ",\"checks\":" + FindingsJson(check) +
           ",\"reads\":" + std::to_string(reads) + ",\"reads_ok\":" + std::to_string(readsOk) +
           ",\"requests\":" + n(c.m_nRequests) + ",\"answered\":" + n(c.m_nAnswered) +
           ",\"timeouts\":" + n(c.m_nTimeouts) + ",\"check_errors\":" + n(c.m_nCheckErrors) +
           ",\"exceptions\":" + n(c.m_nExceptions) + ",\"late_replies\":" + n(c.m_nLateReplies) +
           ",\"out_of_time_replies\":" + n(c.m_nOutOfTime) + ",\"retries\":" + n(c.m_nRetries) +
           ",\"bytes_out\":" + n(c.m_nBytesOut) + ",\"bytes_in\":" + n(c.m_nBytesIn) +
           ",\"turnaround_ms\":{\"min\":" + ms(t.m_fMinMs) + ",\"median\":" + ms(t.m_fMedianMs) +
           ",\"p95\":" + ms(t.m_fP95Ms) + ",\"max\":" + ms(t.m_fMaxMs) +
           "},\"response_timeout_ms\":" + std::to_string(f.m_nResponseTimeoutMs) +
           ",\"interrupted\":" + (interrupted ? "true" : "false") +
           ",\"healthy\":" + (v.m_bHealthy ? "true" : "false") +
           ",\"verdict\":" + JsonString(v.m_strText) + "}\n";
}

// Removes the first "--count N" from args. Absent, it leaves count unchanged and returns true.
// With no value, a value below 1, trailing characters ("12x") or a value above kMaxReads, it
// stores UsageError's status and returns false. count may already be overwritten then, but the
// caller returns straight away.
bool TakeCount(OCliArgs& args, long& count, int& status)
{
    for (auto it = args.m_items.begin(); it != args.m_items.end(); ++it)
        if (*it == "--count")
        {
            auto next = std::next(it);
            char* end = nullptr;
            if (next == args.m_items.end() || (count = std::strtol(next->c_str(), &end, 10)) < 1 ||
                *end != '\0' || count > kMaxReads)
            {
                status = UsageError(
                    StrPrintf("--count needs a number of reads from 1 to %ld", kMaxReads));
                return false;
            }
            args.m_items.erase(it, std::next(next));
            break;
        }
    return true;
}

// --json and --count are taken before the connection options, so ParseOptions never sees them.
// Anything left over afterwards is a usage error.
int Doctor(OCliArgs& args)
{
    OCliSession session;
    const bool json = args.TakeFlag("--json");
    long count = kDefaultReads;
    int status = kExitSuccess;
    if (!TakeCount(args, count, status))
        return status;
    if ((status = session.ParseOptions(args)) != kExitSuccess)
        return status;
    if (!args.Empty())
        return UsageError("doctor takes --count N, --json and connection options only");
    if (!session.Prepare())
        return kExitFailure;

    // The device first, before the line is opened (a dial-up call has it
    // open already: the checks would find this program in the way).
    OModbusMaster& line = session.Master();
    // A device override wins. Otherwise the settings' m_nComPort plus one is passed to
    // DevicePathFor.
    const std::string device = line.DeviceOverride().empty()
                                   ? line.DevicePathFor(session.Settings().m_nComPort + 1)
                                   : line.DeviceOverride();
    ODeviceCheck check;
    check.m_strPath = device;
    // With the line already open, the device checks are replaced by a single Info finding. The
    // check's other fields, such as m_nLatencyTimerMs, keep their defaults.
    if (line.IsOpen())
        check.m_findings.push_back(
            ODoctorFinding{OFindingLevel::Info,
                           "the line is open for the call: the device checks do not apply", ""});
    else
        check = OLineDoctor().CheckDevice(device, line.GetRtsMode());
    if (!json)
    {
        WriteOut(FindingsText(check));
        // The findings are flushed so they appear before the reads start, which can take long when
        // the unit does not answer.
        std::fflush(stdout);
    }

    OLineFigures figures;
    figures.m_nLatencyTimerMs = check.m_nLatencyTimerMs;
    figures.m_nResponseTimeoutMs = g_App.Settings().m_nResponseTimeout;
    long reads = 0, readsOk = 0;
    OUnitSession& unit = session.Unit();
    // When the first open fails, no read is made: reads stays 0 and the verdict works from
    // m_strOpenFailure and zero counts.
    if (!unit.Line().EnsureOpen(unit))
        figures.m_strOpenFailure = session.FailureText();
    else
    {
        figures.m_nResponseTimeoutMs = line.ResponseTimeout();
        if (!json)
            WriteOut("Line: " + session.DescribeSettings() +
                     StrPrintf("; Response timeout %d ms\n", line.ResponseTimeout()));
        // Progress goes to stderr only when it is a terminal and the output is text. This keeps
        // the carriage-return redraws out of pipes and out of the JSON.
        const bool progress = !json && isatty(2);
        // The counts start here; bytes the port moved outside a request
        // (a dial-up call's commands) are not the reads'.
        line.Stats().SetBytes(line.BytesWritten(), line.BytesRead());
        line.Stats().Reset();
        // i counts attempts, while reads counts only completed reads. After an interrupt the two
        // can differ by one.
        for (long i = 1; i <= count && !Interrupted(); ++i)
        {
            // A failed read went offline (as a dialog answered Offline
            // does); the next one opens the line again.
            if (!line.m_bConnected.load() && !unit.Line().EnsureOpen(unit))
            {
                figures.m_strOpenFailure = session.FailureText();
                break;
            }
            if (progress)
                std::fprintf(stderr, "\rread %ld of %ld", i, count);
            // The snapshots taken before and after give this read's own number of requests. A read
            // that needed retries shows more than 1.
            const OLineCounts before = line.Stats().Counts();
            const int64_t startMs = Clock().NowMs();
            const bool ok = unit.Line().ReadRegisters(unit, OModbusMaster::kFirmwareRegister, 1);
            if (Interrupted())
                break; // the read cut short is no result
            const OLineCounts after = line.Stats().Counts();
            // A read is counted only after the interrupt check, so a cut-short read adds to
            // neither reads nor readsOk.
            ++reads;
            readsOk += ok ? 1 : 0;
            if (json)
            {
                std::string row =
                    StrPrintf("{\"read\":%ld,\"ok\":%s,\"result\":%s,", i, ok ? "true" : "false",
                              JsonString(LineResultText(line.LastResult())).c_str());
                // The firmware revision is reported only for an answered read. After a failed one,
                // the image may still hold an older value.
                if (ok)
                    row += StrPrintf("\"firmware\":%d,",
                                     unit.Images().m_Config.m_General.m_nFirmwareRevision);
                row += StrPrintf(
                    "\"requests\":%llu,\"elapsed_ms\":%lld}\n",
                    static_cast<unsigned long long>(after.m_nRequests - before.m_nRequests),
                    static_cast<long long>(Clock().NowMs() - startMs));
                WriteOut(row);
                if (std::fflush(stdout) != 0)
                    break; // nobody reads any more
            }
        }
        // "\r\033[K" returns to the start of the line and erases the progress text.
        if (progress)
            std::fputs("\r\033[K", stderr);
        // The last exception and the longest turnaround are taken only when the line opened at
        // some point.
        figures.m_nLastException = line.LastException();
        figures.m_nLongestTurnaroundMs = line.TurnaroundMs(unit.m_iPcUnitId);
    }
    // Counts and turnaround are taken on both paths, so the verdict always sees the counters from
    // the Reset on (zeros when the line never opened).
    figures.m_Counts = line.Stats().Counts();
    figures.m_Turnaround = line.Stats().Turnaround();
    const OLineVerdict verdict = LineVerdict(figures);
    if (json)
        WriteOut(SummaryJson(check, figures, verdict, reads, readsOk, Interrupted()));
    else
    {
        // The counts are shown when the line opened or a read was made. A first open that failed
        // leaves only the findings and the verdict.
        if (figures.m_strOpenFailure.empty() || reads > 0)
            WriteOut(CountsText(figures, reads, readsOk));
        if (Interrupted())
            WriteOut(StrPrintf("Interrupted after %ld of %ld reads.\n", reads, count));
        WriteOut("Verdict: " + verdict.m_strText + "\n");
    }
    // The exit status comes from the verdict alone: an interrupted run fails only if its verdict
    // is unhealthy.
    return verdict.m_bHealthy ? kExitSuccess : kExitFailure;
}

} // namespace

// The externally visible entry point, which hands the arguments to Doctor unchanged.
int RunDoctorCommand(OCliArgs& args)
{
    return Doctor(args);
}
