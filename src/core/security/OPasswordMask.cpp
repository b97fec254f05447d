/*
 * Turns a password mask into the comma-separated names of its granted levels, in bit order, for
 * status texts and messages.
 */
#include "security/OPasswordMask.h"

const char* const g_szAccessLevelNames[kAccessLevels] = {"Parameter entry",
                                                         "Switch output",
                                                         "Status input",
                                                         "Security codes",
                                                         "Date and time",
                                                         "End batch",
                                                         "Reset cumulative totalizer",
                                                         "Weights & measures",
                                                         "Supervisor"};

std::string DescribeMask(uint16_t mask)
{
    std::string text;
    for (int level = 0; level < kAccessLevels; ++level)
        if (HasLevel(mask, level))
            text += (text.empty() ? "" : ", ") + std::string(g_szAccessLevelNames[level]);
    // Bit 9 lies past the nine levels, so its text is added last: mask 0x205 gives "Parameter
    // entry, Status input, all switched inputs".
    if (HasLevel(mask, MASK_ALL_SWITCHED_INPUTS_BIT))
        text += (text.empty() ? "" : ", ") + std::string("all switched inputs");
    return text.empty() ? "none" : text;
}
