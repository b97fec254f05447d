// vorn-gateway: publishes the units of many lines to an MQTT broker and
// never loses a batch. A headless service; see its manual page.
#include "app/OClock.h"
#include "gateway/OGateway.h"
#include "gateway/OGatewayConfig.h"
#include "gateway/OGatewayLog.h"
#include "gateway/OScaledSystemClock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <string>

#ifndef VORN_VERSION
#define VORN_VERSION "unknown"
#endif

namespace
{

// Exit statuses as the help text states: 1 when the gateway cannot start, 2 for usage and
// configuration errors.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kHelp =
    "usage: vorn-gateway --config FILE [--check]\n"
    "\n"
    "Polls the VORN units of every line in FILE and publishes their values,\n"
    "completed batches, alarm records and status to an MQTT broker under\n"
    "vorn/SITE/. Batches and alarm records are kept in an outbox in the state\n"
    "folder until the broker acknowledged them. A line may be served to\n"
    "Modbus/TCP and Modbus/TCP Security clients (serve, serve_tls).\n"
    "\n"
    "  --config FILE  the configuration (INI: [broker], [gateway], [line NAME],\n"
    "                 [server])\n"
    "  --check        check FILE and exit: 0 when it is good, 2 with its errors\n"
    "  --help         this text\n"
    "  --version      the version of vorn-gateway\n"
    "\n"
    "Logs on standard error. Stops cleanly on SIGTERM or SIGINT.\n"
    "Exit status: 0 after a stop, 1 when the gateway cannot run (its state\n"
    "folder cannot be made or is in use), 2 on a usage or configuration error.\n";

// Prints the message and a pointer to --help on standard error, and yields the usage status.
int Usage(const std::string& message)
{
    std::fprintf(stderr, "vorn-gateway: %s\nTry 'vorn-gateway --help' for more.\n",
                 message.c_str());
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    std::string configPath;
    bool check = false;
    // Arguments are taken in order: --help or --version ends at once whatever follows, and a later
    // --config replaces an earlier one.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help")
        {
            std::fputs(kHelp, stdout);
            return kExitSuccess;
        }
        if (arg == "--version")
        {
            std::printf("vorn-gateway %s\n", VORN_VERSION);
            return kExitSuccess;
        }
        if (arg == "--check")
            check = true;
        else if (arg == "--config")
        {
            if (i + 1 >= argc)
                return Usage("--config needs a file");
            configPath = argv[++i];
        }
        else if (arg.rfind("--config=", 0) == 0)
            configPath = arg.substr(9);
        else
            return Usage("unknown argument '" + arg + "'");
    }
    // The = form skips its nine characters, so "--config=" with nothing after it also leaves the
    // path empty and ends here.
    if (configPath.empty())
        return Usage("--config FILE is required");

    OGatewayConfig config;
    if (!config.Load(configPath))
    {
        std::fputs(config.ErrorText().c_str(), stderr);
        // The errors are written as given, with a final newline added when the text lacks one.
        if (!config.ErrorText().empty() && config.ErrorText().back() != '\n')
            std::fputc('\n', stderr);
        return kExitUsage;
    }
    if (check)
    {
        // One line is singular and any other count plural: 3 gives "(3 lines)".
        std::printf("%s: the configuration is good (%zu line%s)\n", configPath.c_str(),
                    config.Lines().size(), config.Lines().size() == 1 ? "" : "s");
        return kExitSuccess;
    }

    // The tests run the gateway's waits faster.
    std::unique_ptr<OScaledSystemClock> clock;
    // A scale that is missing, not a number, or at most 1 leaves the default clock; "10" makes
    // every wait a tenth as long.
    if (const char* scale = std::getenv("VORN_GATEWAY_TIME_SCALE"); scale && std::atoi(scale) > 1)
    {
        clock = std::make_unique<OScaledSystemClock>(std::atoi(scale));
        SetClock(clock.get());
    }

    // The signals are taken by this thread alone, from sigwait; every thread
    // started below inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The mask is set before Start creates any thread, so these signals reach only sigwait instead
    // of taking their default action in some other thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a lost connection is an error code, not a death

    GatewayLog(std::string("vorn-gateway ") + VORN_VERSION + " starting: site \"" + config.Site() +
               "\", " + std::to_string(config.Lines().size()) + " line(s), state " +
               config.StateDirectory());
    OGateway gateway(config);
    std::string error;
    if (!gateway.Start(error))
    {
        GatewayLog("vorn-gateway: " + error);
        return kExitFailure;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Only SIGTERM and SIGINT are in the set, so anything but SIGINT is reported as SIGTERM.
    GatewayLog(std::string("stopping (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
    // The gateway stops while the scaled clock is still installed; the clock is cleared only
    // afterwards.
    gateway.Stop();
    GatewayLog("stopped");
    SetClock(nullptr);
    return kExitSuccess;
}
