// A configuration variable as the sheet shows it: every variable has a page
// and a label of its own (or, off the pages, its description), and values
// are shown scaled, in the configuration's display units and by their items'
// names, as the pages show them.
#include "config/OSettingForm.h"
#include "app/Cp1252.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"
#include "config/Units.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
// Looks a register up by address; a failed lookup is reported together with that address.
const ORegisterDef& Def(int address)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(address);
    EXPECT_NE(def, nullptr) << address;
    return *def;
}

std::string Shown(int address, const OConfigImage& config)
{
    // Gives the text the sheet shows for the register's value in this configuration.
    return SettingValue(Def(address), config).Text();
}
} // namespace

TEST(OSettingForm, EveryVariableHasAPlaceOfItsOwn)
{
    std::set<std::pair<std::string, std::string>> places;
    std::set<int> offThePages;
    std::map<std::string, int> perPage;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        // Only registers with the RC_CONFIG bit are configuration variables; the rest are skipped.
        if (!(def.m_nCategory & RC_CONFIG))
            continue;
        const OSettingPlace place = SettingPlace(def);
        EXPECT_FALSE(place.m_strLabel.empty()) << def.m_nAddress;
        // insert returns false in .second when the same page and label pair is already present,
        // which flags a duplicate place.
        EXPECT_TRUE(places.insert({place.m_strPage, place.m_strLabel}).second)
            << def.m_nAddress << " " << place.m_strLabel;
        if (place.m_strPage.empty())
        {
            offThePages.insert(int(def.m_nAddress));
            // A register that is on no page is labelled with its description, converted from
            // CP1252 to UTF-8.
            EXPECT_EQ(place.m_strLabel, Cp1252ToUtf8(def.m_pszDescription));
        }
        ++perPage[place.m_strPage];
    }
    // Only the calibration values the 4-20 mA wizard writes are on no page.
    EXPECT_EQ(offThePages, (std::set<int>{1288, 1311, 1331}));
    // The profile page holds every entry of every profile.
    EXPECT_EQ(perPage["Profiles"], ORegisterMap::kProfiles * ORegisterMap::kProfileEntries);
    for (const char* page : {"General", "Flow", "Profiles", "Digital I/O", "4 to 20", "Viscosity",
                             "Alarms", "Communication"})
        EXPECT_GT(perPage[page], 0) << page;

    // Profile blocks start at 2001, 3001 and 4001, so an offset inside a block names the same
    // field in each profile.
    EXPECT_EQ(SettingPlace(Def(2001)).m_strLabel, "Profile 1: Label");
    EXPECT_EQ(SettingPlace(Def(3001 + 34)).m_strLabel, "Profile 2: Forward Meter Coefficient B");
    EXPECT_EQ(SettingPlace(Def(4001 + 176 + 12 * 14)).m_strLabel,
              "Profile 3: Forward Calibration Point 15 Flow Rate");
    EXPECT_EQ(SettingPlace(Def(1225)).m_strPage, "Communication");
}

TEST(OSettingForm, ValuesAsThePagesShowThem)
{
    OConfigImage config;
    config.m_General.m_nUnitVolume = 0; // gal
    config.m_General.m_nUnitTime = 1;   // per minute
    config.m_General.m_nUnitTemperature = 2;
    config.m_General.m_nUnitDensity = 0;
    config.m_General.m_nUnitLength = 1; // mm
    config.m_General.m_fMeterDiameter = 2.0f;
    config.m_General.m_bLoadPrinter = 1;
    CopyText(config.m_General.m_szCompanyName, sizeof config.m_General.m_szCompanyName, "ACME");
    config.m_Flow.m_nMinFrequency = 75;
    config.m_Flow.m_fKFactor = 42.8f;
    config.m_Flow.m_nBidirectional = 2;
    config.m_Flow.m_nActiveProfile = 1;
    CopyText(config.m_Profile[1].m_szName, sizeof config.m_Profile[1].m_szName, "Jet");
    config.m_Profile[0].m_dReLow = 1500.25;
    // The flow is stored converted from 120 gal/min, and the last check shows it back as 120.00
    // gal/min.
    config.m_Profile[0].m_Lookup[2].m_fFlowRate = float(FlowToBase(120.0f, 0, 1));
    config.m_AlarmLimits.m_fMinTemperature = 100.0f;
    config.m_AlarmLimits.m_fMaxFlow = 250.0f;
    config.m_Communication.m_nRtsDelay = 3;
    config.m_IO.m_dwLatchedMap[0] = (1u << 0) | (1u << 8);
    config.m_IO.m_nInputMap[0] = 4;
    config.m_Viscometer.m_fDefaultDensity = 850.0f;
    config.m_Temperature.m_fCalOffset = 1.0f;

    // A minimum frequency of 75 is shown as 0.75 Hz, scaled by a hundredth.
    EXPECT_EQ(Shown(1208, config), "0.75 Hz");
    EXPECT_EQ(Shown(5050, config), "42.80000 pulses/gal");
    EXPECT_EQ(Shown(5054, config), "gal");
    EXPECT_EQ(Shown(5056, config), "\u00b0F");
    EXPECT_EQ(Shown(1201, config), "Input contact");
    // Active profile 1 is shown one-based, as 2, together with the name of m_Profile[1].
    EXPECT_EQ(Shown(5061, config), "2 : Jet");
    EXPECT_EQ(Shown(1102, config), "ACME");
    EXPECT_EQ(Shown(1150, config), "Yes");
    EXPECT_EQ(Shown(1149, config), "No");
    // A diameter of 2.0 is shown as 50.8 mm, that is 2 × 25.4.
    EXPECT_EQ(Shown(1146, config), "50.8 mm");
    EXPECT_EQ(Shown(1230, config), "3 ms");
    // A minimum temperature of 100 is shown as 212.000 °F, converted with the offset.
    EXPECT_EQ(Shown(5005, config), "212.000 \u00b0F");
    // A calibration offset of 1.0 is shown as 1.800 °F: scaled by 1.8 as a difference, with no 32
    // added.
    EXPECT_EQ(Shown(1342, config), "1.800 \u00b0F");
    EXPECT_EQ(Shown(5015, config), "250.000 gal/min");
    EXPECT_EQ(Shown(1443, config), "850.000 kg/m3");
    // Bits 0 and 8 of the latched map are shown by their alarm names, joined with commas.
    EXPECT_EQ(Shown(1253, config), "Missing Pulse A Alarm, Min Flow Alarm Limit");
    EXPECT_EQ(Shown(1255, config), "none");
    EXPECT_EQ(Shown(5064, config), "Weights And Measures Key");
    // Re-Low is shown with three decimals and no unit.
    EXPECT_EQ(Shown(2001 + 98, config), "1500.250");
    // A look-up point's flow rate is kept in bbl/hr, shown in the display unit.
    EXPECT_EQ(Shown(2001 + 126 + 2 * 2, config), "120.00 gal/min");
    // Off the pages: the value editor's form.
    EXPECT_FALSE(Shown(1288, config).empty());
}
