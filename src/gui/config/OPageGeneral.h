#pragma once
// "General": identification, display units and meter information. Its
// rules reach other blocks: the W&M write protection claims the first
// status input, the high-speed range forces pulse output 2 to quadrature,
// and the load printer sets the output slew rate.
#include "config/OPropertyPage.h"

class OCfgGeneral;

class OPageGeneral : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPageGeneral(OSheet* sheet);

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void ExchangeDiameter(ODataExchange* pDX);
    // loadPrinterChanged: the exchange changed the load printer setting.
    void ApplyRules(bool loadPrinterChanged);

    OCfgGeneral* m_pGeneral;
    QString m_strCompanyName;
    QString m_strMeterLocation;
    QString m_strMeterId;
    uint32_t m_nShownLengthUnit = 0; // the length unit of the diameter's text
};
