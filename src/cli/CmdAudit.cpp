// vornctl audit: the change history of every unit this user changed, from
// this program and the desktop program: a readable table, or the records as
// they are kept (one JSON object a line); by unit and from a date on. With
// --file, another history of the same records: the gateway's remote writes.
#include "CliCommon.h"
#include "app/FileUtil.h"
#include "app/OAuditLog.h"
#include "app/StrUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <unistd.h>

int RunAuditCommand(OCliArgs& args);

namespace
{

const char* const kAuditUsage =
    "audit takes [--json] [--unit N] [--since YYYY-MM-DD[THH:MM[:SS]]] (UTC) [--file FILE]";

// Takes "OPTION VALUE" out of args; false when the option has no value.
bool TakeOption(OCliArgs& args, const std::string& option, std::optional<std::string>& value)
{
    for (auto it = args.m_items.begin(); it != args.m_items.end(); ++it)
        if (*it == option)
        {
            const auto next = std::next(it);
            if (next == args.m_items.end())
                return false;
            value = *next;
            args.m_items.erase(it, std::next(next));
            return true;
        }
    return true;
}

} // namespace

int RunAuditCommand(OCliArgs& args)
{
    const bool json = args.TakeFlag("--json");
    std::optional<std::string> unitText, sinceText, file;
    if (!TakeOption(args, "--unit", unitText))
        return UsageError("--unit needs a unit ID from 0 to 255");
    if (!TakeOption(args, "--since", sinceText))
        return UsageError("--since needs a date: YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] (UTC)");
    if (!TakeOption(args, "--file", file) || (file && file->empty()))
        return UsageError("--file needs a FILE (a change history, one JSON record a line)");
    if (!args.Empty())
        return UsageError(kAuditUsage);

    OAuditFilter filter;
    if (unitText)
    {
        char* end = nullptr;
        errno = 0;
        const long unit = std::strtol(unitText->c_str(), &end, 10);
        if (unitText->empty() || *end != '\0' || errno != 0 || unit < 0 || unit > 255)
            return UsageError("--unit needs a unit ID from 0 to 255, not '" + *unitText + "'");
        filter.m_nUnit = int(unit);
    }
    if (sinceText)
    {
        std::time_t since = 0;
        if (!ParseAuditSince(*sinceText, since))
            return UsageError("--since needs a date: YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] (UTC), "
                              "not '" +
                              *sinceText + "'");
        filter.m_since = since;
    }

    const std::string path = file ? *file : AuditLogPath();
    OAuditReading reading;
    std::string error;
    // Only this user's own history may be not begun yet; a file named must be there.
    if (file && ::access(path.c_str(), F_OK) != 0)
        return Fail("cannot read the change history: " + PathForMessage(path) + ": " +
                    SystemErrorText(errno));
    if (!ReadAuditLog(path, filter, reading, error))
        return Fail("cannot read the change history: " + error);
    // What cannot be read is said, and the rest still shown.
    for (int line : reading.m_damagedLines)
        std::fprintf(stderr, "vornctl: %s: line %d is no change record; passed over\n",
                     PathForMessage(path).c_str(), line);
    if (json)
    {
        for (const OAuditRecord& r : reading.m_records)
            WriteOut(AuditRecordJson(r) + "\n");
    }
    else if (reading.m_records.empty())
        WriteOut("No changes recorded.\n");
    else
        WriteOut(AuditTable(reading.m_records));
    return kExitSuccess;
}
