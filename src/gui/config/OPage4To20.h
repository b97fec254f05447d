#pragma once
// "4 to 20": scaling of the two 4-20 mA outputs and of the 4-20 mA input.
// The input serves a '4 to 20' compensation (Flow page) or temperature
// sensor (Viscosity page) before anything else; then its mode is locked.
#include "config/OPropertyPage.h"

class OCfgIO;

class OPage4To20 : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPage4To20(OSheet* sheet);

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void SyncDensityItems();
    void ForceInputMode();
    void ExchangeInputValue(ODataExchange* pDX, int id, float& value);
    void ExchangeLabel(ODataExchange* pDX);
    // A new input mode: the page reloads, keeping a generic input's label.
    void OnInputSelChange();

    OCfgIO* m_pIO;
    QString m_strLabel;
};
