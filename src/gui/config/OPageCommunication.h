#pragma once
// "Communication": the unit's serial settings, part of the configuration,
// and the PC's own, held in the sheet's copy of the PC settings. RTU runs
// without parity on either side, so the parity list follows the Modbus
// type as soon as one is chosen.
#include "config/OPropertyPage.h"

class OCfgCommunication;
struct OCommSettings;

class OPageCommunication : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPageCommunication(OSheet* sheet);

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void OnModbusTypeChosen();
    // Greys the parity list of an RTU side (showing "None"); from the lists
    // as they stand.
    void ApplyParityRule(int typeId, int parityId);

    OCfgCommunication* m_pCommunication;
    OCommSettings* m_pPcSettings;
};
