// vornctl registers: the register map, one line per unit variable.
#include "CliCommon.h"
#include "config/ORegisterMap.h"

#include <cstdio>

int RunRegistersCommand(OCliArgs& args)
{
    if (!args.Empty())
        return UsageError("registers takes no arguments");
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& e = ORegisterMap::Entry(i);
        // Tab-separated columns: address, quoted description, type, size, access, category in
        // two-digit hex, and minimum revision.
        std::printf("%u\t\"%s\"\t%u\t%u\t%u\t%02X\t%u\n", e.m_nAddress, e.m_pszDescription,
                    e.m_nType, e.m_nSize, e.m_nAccess, e.m_nCategory, e.m_nMinRevision);
    }
    return kExitSuccess;
}
