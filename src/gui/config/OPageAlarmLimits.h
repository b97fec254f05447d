#pragma once
// "Alarms": the minimum and maximum alarm limits. A maximum below its
// minimum is not refused: it is set to the minimum, and the user is told
// which ones were corrected.
#include "config/OPropertyPage.h"

#include <string>

class OCfgAlarmLimits;
class OConfigImage;

class OPageAlarmLimits : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPageAlarmLimits(OSheet* sheet);

    // Sets every maximum below its minimum (or not comparable with it) to
    // the minimum; returns how many, with the message that tells of them
    // ("" when none).
    static int CorrectLimits(OCfgAlarmLimits& limits, std::string& message);

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void LoadUnitLabels();

    OCfgAlarmLimits* m_pAlarmLimits;
    OConfigImage* m_pConfig;
};
