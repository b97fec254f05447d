#pragma once
// The alarm popup's contents: for each of the 24 alarms of the present-values
// form, the instantaneous (I) and latched (L) check boxes of the popup and
// the alarm's bit, in the form's bit order. The desktop dialog applies the
// check states; the boxes only show state.
#include <cstdint>
#include <map>

struct OAlarmPopupRow
{
    int m_nInstantId;  // I box
    int m_nLatchedId;  // L box
    uint32_t m_dwMask; // the alarm's bit
};
extern const OAlarmPopupRow g_AlarmPopupMap[24];

// Every box id of the popup with its check state: an L box is checked when
// its bit is set in latched, an I box when it is set in alarms. Bits without
// a row never show.
std::map<int, bool> AlarmPopupChecks(uint32_t alarms, uint32_t latched);
