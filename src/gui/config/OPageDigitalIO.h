#pragma once
// "Digital I/O": which alarm and status conditions drive the two output
// contacts, latched or instantaneous, and what the three input contacts do.
// Each output check box is one bit of one of the four output maps. The first
// input belongs to the W&M key while write protection is on (General page),
// the second to the viscometer while compensation is by viscometer (Flow page).
#include "config/OPropertyPage.h"

#include <cstdint>

class OCfgIO;

class OPageDigitalIO : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPageDigitalIO(OSheet* sheet);

    // One condition: its check boxes (0: none) and its bit in the maps.
    struct OOutputRow
    {
        const char* m_pszLabel;
        int m_nInstant1;
        int m_nInstant2;
        int m_nLatched1;
        int m_nLatched2;
        uint32_t m_dwMask;
        int m_nBit;
    };
    static constexpr int kOutputRows = 29;
    static const OOutputRow s_outputRows[kOutputRows];

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void ExchangeOutputs(ODataExchange* pDX);
    void ExchangeInputs(ODataExchange* pDX);
    void ShowControl(int id, bool show);

    OCfgIO* m_pIO;
};
