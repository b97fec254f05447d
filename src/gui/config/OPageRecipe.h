#pragma once
// "Profiles": the three meter profiles, one at a time. For the profile shown
// it edits the name, how the viscosity compensation constants are obtained
// (typed, or from two viscosity-versus-temperature points), the meter
// coefficients of one flow direction and the Reynolds-number limits. A
// profile or direction is left only when what was typed for it is stored.
#include "config/OPropertyPage.h"

class OConfigImage;

class OPageRecipe : public OPropertyPage
{
    Q_OBJECT

public:
    explicit OPageRecipe(OSheet* sheet);

    int ShownProfile() const { return m_nProfile; }
    int ShownDirection() const { return m_nDirectionShown; }

protected:
    void DoDataExchange(ODataExchange* pDX) override;

private:
    void OnProfileChanged();
    void OnDirectionClicked();
    void OnEntryOptionChanged();
    void OnCalibrationPoints();
    void OnLookupPoints();
    // Option 1 edits the points, option 0 the constants.
    void ApplyEntryOptionRule(bool usePoints);
    // Puts the radios back on the direction shown.
    void ShowDirectionRadio();

    OConfigImage* m_pConfig;
    int m_nProfile = -1; // the profile shown; -1 before the first exchange
    int m_nProfileSel = 0;
    bool m_bSwitching = false;
    int m_nDirectionRadio = 0;
    int m_nDirectionShown = 0; // 0 forward, 1 reverse
    QString m_strName;
};
