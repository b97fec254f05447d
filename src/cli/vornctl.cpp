// vornctl: the command-line tool over the VORN core, for scripts and for
// people without a desktop.
#include "CliCommon.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct OCommand
{
    const char* m_pszName;
    int (*m_pfnRun)(OCliArgs& args);
};

const OCommand kCommands[] = {
    {"mtr", &RunMtrCommand},
    {"registers", &RunRegistersCommand},
};

} // namespace

const char* const kUsageText =
    "usage: vornctl COMMAND [ARGS]\n"
    "\n"
    "Configuration files:\n"
    "  mtr new FILE            write a configuration file holding the defaults\n"
    "  mtr show [--raw] FILE   print the configuration report of FILE\n"
    "  mtr convert IN OUT      load a configuration file of any version, save the newest form\n"
    "\n"
    "Register map:\n"
    "  registers               list every unit variable: address, description, type,\n"
    "                          size, access, category, minimum firmware revision\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

int UsageError(const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "vornctl: %s\n", message.c_str());
    std::fputs(kUsageText, stderr);
    return kExitUsage;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "vornctl: %s\n", message.c_str());
    return kExitFailure;
}

int main(int argc, char** argv)
{
    OCliArgs args;
    for (int i = 1; i < argc; ++i)
        args.m_items.emplace_back(argv[i]);

    if (args.m_items.empty())
        return UsageError("");
    std::string name = args.Take();
    if (name == "-h" || name == "--help" || name == "help")
    {
        std::fputs(kUsageText, stdout);
        return kExitSuccess;
    }
    for (const OCommand& c : kCommands)
        if (name == c.m_pszName)
            return c.m_pfnRun(args);
    return UsageError("unknown command '" + name + "'");
}
