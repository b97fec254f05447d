#pragma once
// "Flow": frequencies, factors, modes and the two pulse outputs. Its rules
// reach other blocks: the load printer fixes the output slew rate, a '4 to
// 20' compensation claims the 4-20 mA input, and the operating range and the
// firmware revision decide which pulse-output settings may be chosen.
#include "config/OPropertyPage.h"

class OCfgFlow;
class OConfigImage;

class OPageFlow : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPageFlow(OSheet* sheet);

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void ExchangeActiveProfile(ODataExchange* pDX);
    void ApplyPulseModeRules();
    // A new #1 mode or #2 source changes what the other controls allow.
    void OnPulseSelChange();

    OCfgFlow* m_pFlow;
    OConfigImage* m_pConfig;
};
