#pragma once
// The password mask the unit reports at register 5111: bits 0..8 are the nine
// access levels, bit 9 allows every switched input. Pure tests of the word.
#include <cstdint>
#include <string>

constexpr int kAccessLevels = 9;
// The level names in bit order, as the Password Editor's "Access" list shows them.
extern const char* const g_szAccessLevelNames[kAccessLevels];

enum : int
{
    LEVEL_PARAMETER_ENTRY = 0,
    LEVEL_SWITCH_OUTPUT = 1,
    LEVEL_STATUS_INPUT = 2,
    LEVEL_SECURITY_CODES = 3,
    LEVEL_DATE_TIME = 4,
    LEVEL_END_BATCH = 5,
    LEVEL_RESET_TOTALIZER = 6,
    LEVEL_WEIGHTS_MEASURES = 7,
    LEVEL_SUPERVISOR = 8,
    MASK_ALL_SWITCHED_INPUTS_BIT = 9,
};

// The password-entry register and the word that logs off.
constexpr int kLogonRegister = 1040;
constexpr int kPasswordMaskRegister = 5111;
constexpr const char* kLogoffWord = "sghdxu";

inline bool HasLevel(uint16_t mask, int level)
{
    return (mask >> level) & 1u;
}
// Bits 0, 1, 2 and 7.
inline bool HasFullParameterAccess(uint16_t mask)
{
    return (mask & 0x87u) == 0x87u;
}
// Any of bits 0 to 8: what a password the unit accepts grants.
inline bool GrantsAnyLevel(uint16_t mask)
{
    return (mask & 0x1FFu) != 0;
}
// Bits 0 to 8.
inline bool HasAllLevels(uint16_t mask)
{
    return (mask & 0x1FFu) == 0x1FFu;
}
// Weights & measures missing while supervisor is granted: the key switch is off.
inline bool KeySwitchBlocksWM(uint16_t mask)
{
    return !HasLevel(mask, LEVEL_WEIGHTS_MEASURES) && HasLevel(mask, LEVEL_SUPERVISOR);
}

// "Parameter entry, Switch output, ..." for the granted levels (and the
// switched-inputs bit); "none" for an empty mask.
std::string DescribeMask(uint16_t mask);
