// Ninety days of a gateway in minutes (tests/gateway/GatewayLongRun.h): two
// units ending a batch an hour on one line, unit 2 silent for a month, the
// broker away for a day. Prints, every ten days, the resident memory of the
// process (the gateway and the simulated units), the line's requests waiting
// for a reply, the outbox and its files, and at the end whether every batch
// the units still hold was published. Run by hand:
//
//   vorn_gateway_longrun_bench [DAYS [SILENT_FROM SILENT_DAYS BROKER_AWAY_DAY]]
#include "GatewayLongRun.h"

#include <cstdio>
#include <cstdlib>

// Builds a run plan from the command line, runs the gateway simulation, and prints a table row
// from the day figures its callback receives, timed from one start point. Afterwards it takes the
// peaks over all recorded days and prints them. It then checks unit 2's final history against the
// tickets published for it, and the exit status reports whether any were missing.
static double Seconds()
{
    // Steady_clock's epoch is arbitrary, so this value means nothing alone; only differences such
    // as Seconds() - t0 are used.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int main(int argc, char** argv)
{
    OLongRunPlan plan;
    if (argc > 1)
        plan.m_nDays = std::max(1, std::atoi(argv[1]));
    // The silence and broker settings are read only when all three follow DAYS; with one or two of
    // them the plan's defaults stay.
    if (argc > 4)
    {
        plan.m_nSilentFromDay = std::atoi(argv[2]);
        plan.m_nSilentDays = std::atoi(argv[3]);
        plan.m_nBrokerAwayDay = std::atoi(argv[4]);
    }
    std::printf("vorn-gateway, %d simulated days: a batch an hour and an alarm every six hours on "
                "each of 2 units; unit 2 silent from day %d for %d days; the broker away on day "
                "%d\n",
                plan.m_nDays, plan.m_nSilentFromDay, plan.m_nSilentDays, plan.m_nBrokerAwayDay);
    std::printf("%4s  %10s  %8s  %9s  %11s  %11s  %9s\n", "day", "resident", "waiting", "outbox",
                "outbox", "state", "messages");
    std::printf("%4s  %10s  %8s  %9s  %11s  %11s  %9s\n", "", "(kB)", "replies", "(records)",
                "(bytes)", "files (B)", "");
    std::fflush(stdout);
    const double t0 = Seconds();
    OGatewayLongRun run(plan);
    std::string error;
    // Day 1's resident size, captured by the callback and used as the baseline in the summary.
    long first = 0;
    const bool ok = run.Run(error,
                            [&](const OLongRunDay& d)
                            {
                                // More than 20 days prints only day 1, every tenth day, the
                                // broker-away day and the last day; e.g. 90 days with the broker
                                // away on day 45 gives days 1, 10, 20, 30, 40, 45, 50 and so on up
                                // to 90.
                                if (d.m_nDay == 1)
                                    first = d.m_nResidentKb;
                                // A short run shows every day.
                                if (plan.m_nDays > 20 && d.m_nDay % 10 != 0 && d.m_nDay != 1 &&
                                    d.m_nDay != plan.m_nBrokerAwayDay && d.m_nDay != plan.m_nDays)
                                    return;
                                std::printf("%4d  %10ld  %8d  %9lld  %11lld  %11lld  %9zu%s"
                                            "  [%.0f s, %llu timeouts]\n",
                                            d.m_nDay, d.m_nResidentKb, d.m_nPendingReplies,
                                            static_cast<long long>(d.m_Outbox.m_nRecords),
                                            static_cast<long long>(d.m_Outbox.m_nBytes),
                                            static_cast<long long>(d.m_nStateBytes), d.m_nMessages,
                                            d.m_bBrokerUp ? "" : "  (broker away)", Seconds() - t0,
                                            static_cast<unsigned long long>(d.m_nTimeouts));
                                std::fflush(stdout);
                            });
    if (!ok)
    {
        std::fprintf(stderr, "the run failed: %s\n", error.c_str());
        return 1;
    }
    const double seconds = Seconds() - t0;
    // Peaks come from the stored days, not the printed rows, so filtered days still count.
    long peak = 0;
    int64_t peakState = 0, peakRecords = 0;
    for (const OLongRunDay& d : run.Days())
    {
        peak = std::max(peak, d.m_nResidentKb);
        peakState = std::max(peakState, d.m_nStateBytes);
        peakRecords = std::max(peakRecords, d.m_Outbox.m_nRecords);
    }
    // A set, so a repeated ticket counts once and lookups are cheap.
    std::set<int> published;
    for (int t : run.Tickets(2))
        published.insert(t);
    int missing = 0;
    // Each history entry without a published ticket counts; a duplicate entry counts each time.
    for (int t : run.FinalHistory(2))
        missing += published.count(t) ? 0 : 1;
    const std::vector<int> tickets1 = run.Tickets(1);
    // The set orders tickets, so begin and rbegin are the lowest and highest; an empty set prints
    // 0 for both.
    const std::set<int> one(tickets1.begin(), tickets1.end());
    std::printf("%d days in %.0f s: resident %ld kB after day 1, %ld kB at most, %ld kB at the "
                "end; the line waited for %d replies at most; the outbox held %lld records and "
                "its files %lld bytes at most, %lld records and %lld bytes once drained at the "
                "end\n",
                plan.m_nDays, seconds, first, peak, run.Days().back().m_nResidentKb,
                run.MaxPendingReplies(), static_cast<long long>(peakRecords),
                static_cast<long long>(peakState), static_cast<long long>(run.FinalPending()),
                static_cast<long long>(run.FinalStateBytes()));
    std::printf("unit 1: %zu batches published (tickets %d to %d), %zu alarm records; unit 2: "
                "%zu batches published, %d of the %zu its history held at the end missing\n",
                one.size(), one.empty() ? 0 : *one.begin(), one.empty() ? 0 : *one.rbegin(),
                run.Alarms(1), published.size(), missing, run.FinalHistory(2).size());
    // Any missing batch of unit 2 makes the exit status 1, as a failed run does.
    return missing == 0 ? 0 : 1;
}
