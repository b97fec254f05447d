#pragma once
// "Viscosity": densitometer and viscometer constants, the viscometer range
// constants (one range at a time, chosen by the range buttons), the scaling
// factors, the temperature sensor and the default temperature, viscosity
// and density. A '4 to 20' temperature sensor claims the 4-20 mA input.
#include "config/OPropertyPage.h"

class OCfgTemperature;
class OCfgViscometer;

class OPageCalibration : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPageCalibration(OSheet* sheet);

    enum : int
    {
        ID_RANGE_ULTRA_LOW = 1311,
        ID_RANGE_LOW = 1312,
        ID_RANGE_MEDIUM = 1313,
        ID_RANGE_HIGH = 1314,
    };

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void ExchangeDensity(ODataExchange* pDX);
    void ExchangeCalOffset(ODataExchange* pDX);
    void OnRangeClicked(int id);
    void CheckRangeButton();

    OCfgViscometer* m_pViscometer;
    OCfgTemperature* m_pTemperature;
    int m_nRangeButton = ID_RANGE_ULTRA_LOW; // the range whose V0, V1, V2 are shown
};
