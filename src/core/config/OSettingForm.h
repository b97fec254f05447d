#pragma once
// A configuration variable as the configuration sheet shows it: the page it
// is on, its label there, and its value the way the page shows it (scaled,
// in the configuration's display units, an enumeration by its item's name, a
// check box as checked or not). An upload's preview and the desktop's
// Compare list settings in these words, with the register's description
// beside them; vornctl's diff keeps the value editor's form.
//
// A variable no page shows (a calibration value the 4-20 mA wizard sets)
// has no page; its label is its description and its value the editor's.
#include <cstddef>
#include <string>

class OConfigImage;
struct ORegisterDef;

// The items of the sheet's lists, where they are the pages' own words (the
// configuration report names some of the same values otherwise).
extern const char* const g_szOperatingRangeItems[2];
extern const char* const g_szBidirectionItems[3];
extern const char* const g_szPickupCoilItems[2];
extern const char* const g_szPulseSourceItems[6];
extern const char* const g_szInputContactItems[4];
extern const char* const g_szEntryOptionItems[2];

// The conditions an output contact can follow (Digital I/O page), by their
// alarm bit, in the page's order.
struct OOutputCondition
{
    int m_nBit;
    const char* m_pszLabel;
};
constexpr size_t kOutputConditions = 29;
extern const OOutputCondition g_OutputConditions[kOutputConditions];

struct OSettingPlace
{
    std::string m_strPage;  // "Flow" ("" for none)
    std::string m_strLabel; // "No Flow Frequency", "Profile 2: Re-Low"
};
// Where a configuration variable is edited.
OSettingPlace SettingPlace(const ORegisterDef& def);

struct OSettingText
{
    std::string m_strValue; // as the page's control shows it, UTF-8: "0.50", "Quadrature"
    std::string m_strUnit;  // what the page shows beside it: "Hz", "°C", "" for none

    // "0.50 Hz"
    std::string Text() const;
};
// The variable's value in `config` as its page shows it.
OSettingText SettingValue(const ORegisterDef& def, const OConfigImage& config);
