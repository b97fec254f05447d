/*
 * Builds the Profiles page and exchanges one profile of the sheet's image at a time. m_nProfile
 * names the profile the controls hold and m_nProfileSel mirrors the combo; m_nDirectionShown picks
 * the forward or reverse coefficient array and m_nDirectionRadio mirrors the radios. Each handler
 * first saves the page and only then switches profile or direction or opens a dialog, so typed
 * values land where they were typed. When that save fails, the combo or radios are put back on
 * what is shown, and m_bSwitching lets the combo be reset without exchanging the other fields.
 */
#include "config/OPageRecipe.h"
#include "app/Cp1252.h"
#include "calibration/OCurveFitDlg.h"
#include "calibration/OLookupDlg.h"
#include "config/OSettingForm.h"
#include "config/OSheet.h"
#include "config/Units.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

namespace
{
constexpr int kProfileCombo = 1102;
constexpr int kNameEdit = 1117;
constexpr int kForward = 1324;
constexpr int kReverse = 1325;
constexpr int kEntryOptions = 1121;
constexpr int kCalibrationPoints = 1344;
constexpr int kLookupPoints = 1343;
// Maximum length of the profile label edit.
constexpr int kNameLength = 10;

// Meter coefficients A to H.
constexpr int kCoefficientIds[8] = {1110, 1111, 1112, 1113, 1114, 1130, 1132, 1134};
// Enabled with option 1 ("Calculate Constants From Points"), the points and their labels.
constexpr int kPointControls[] = {1128, 1129, 1105, 1106, 1107, 1108, 1316};
// Enabled with option 0, the constants and their labels.
constexpr int kConstantControls[] = {1123, 1124, 1103, 1104};

// Fifteen significant digits in exponent form, so 1.5 shows as 1.50000000000000e+00 followed by
// three spaces.
constexpr const char* kCoefficientFormat = "%.14e   ";
} // namespace

OPageRecipe::OPageRecipe(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&Profiles"), 149, sheet), m_pConfig(&sheet->m_config)
{
    auto* info = new QGroupBox(QStringLiteral("Profile Info"), this);
    auto* infoGrid = new QGridLayout(info);
    // The item index is the profile index 0 to 2; only the item texts are one-based.
    QComboBox* profile = MakeCombo(kProfileCombo, {"1", "2", "3"});
    infoGrid->addWidget(MakeLabel(QStringLiteral("&Meter Profile #"), profile), 0, 0);
    infoGrid->addWidget(profile, 0, 1);
    QLineEdit* name = MakeEdit(kNameEdit, kNameLength);
    infoGrid->addWidget(MakeLabel(QStringLiteral("Label"), name), 1, 0);
    infoGrid->addWidget(name, 1, 1);

    auto* options = new QGroupBox(QStringLiteral("Constant Entr&y Options"), this);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(MakeCombo(kEntryOptions, NameItems(g_szEntryOptionItems)));

    auto* constants = new QGroupBox(QStringLiteral("V&iscosity Compensation Constants"), this);
    auto* constantGrid = new QGridLayout(constants);
    constantGrid->addWidget(MakeStatic(1123, QStringLiteral("A")), 0, 0);
    constantGrid->addWidget(MakeEdit(1103), 0, 1);
    constantGrid->addWidget(MakeStatic(1124, QStringLiteral("B")), 1, 0);
    constantGrid->addWidget(MakeEdit(1104), 1, 1);

    auto* points = new QGroupBox(QStringLiteral("Viscosity vs. Temperature Data Points"), this);
    auto* pointGrid = new QGridLayout(points);
    pointGrid->addWidget(new QLabel(QStringLiteral("Point 1"), this), 0, 1);
    pointGrid->addWidget(new QLabel(QStringLiteral("Point 2"), this), 0, 2);
    QLabel* temperature = MakeStatic(1128, QStringLiteral("&Temperature"));
    // The edit is created inline as the buddy, and buddy() then hands it back for placing in the
    // grid.
    temperature->setBuddy(MakeEdit(1105));
    pointGrid->addWidget(temperature, 1, 0);
    pointGrid->addWidget(temperature->buddy(), 1, 1);
    pointGrid->addWidget(MakeEdit(1106), 1, 2);
    pointGrid->addWidget(MakeStatic(1316), 1, 3);
    QLabel* viscosity = MakeStatic(1129, QStringLiteral("&Kinematic Viscosity"));
    viscosity->setBuddy(MakeEdit(1107));
    pointGrid->addWidget(viscosity, 2, 0);
    pointGrid->addWidget(viscosity->buddy(), 2, 1);
    pointGrid->addWidget(MakeEdit(1108), 2, 2);
    pointGrid->addWidget(new QLabel(QStringLiteral("cSt"), this), 2, 3);

    auto* coefficients = new QGroupBox(QStringLiteral("Meter Coefficients"), this);
    auto* coefGrid = new QGridLayout(coefficients);
    auto* directions = new QHBoxLayout;
    QRadioButton* forward = MakeRadio(kForward, QStringLiteral("F&orward"));
    QRadioButton* reverse = MakeRadio(kReverse, QStringLiteral("&Reverse"));
    directions->addWidget(forward);
    directions->addWidget(reverse);
    directions->addStretch();
    coefGrid->addLayout(directions, 0, 0, 1, 2);
    for (int i = 0; i < 8; ++i)
    {
        QLineEdit* edit = MakeEdit(kCoefficientIds[i]);
        // Labels come from character arithmetic, 'A' + 5 giving 'F', in the same order as
        // kCoefficientIds.
        coefGrid->addWidget(MakeLabel(QString(QChar('A' + i)), edit), 1 + i, 0);
        coefGrid->addWidget(edit, 1 + i, 1);
    }
    QPushButton* calibration =
        MakeButton(kCalibrationPoints, QStringLiteral("Enter Cali&bration Points"));
    coefGrid->addWidget(calibration, 9, 0, 1, 2);

    auto* reynolds = new QGroupBox(QStringLiteral("Reynolds Number"), this);
    auto* reGrid = new QGridLayout(reynolds);
    auto addRe = [&](int row, const QString& label, int id)
    {
        QLineEdit* edit = MakeEdit(id);
        reGrid->addWidget(MakeLabel(label, edit), row, 0);
        reGrid->addWidget(edit, row, 1);
    };
    addRe(0, QStringLiteral("R&e-Low"), 1116);
    addRe(1, QStringLiteral("Re-&High"), 1118);
    addRe(2, QStringLiteral("Re-Fault"), 1115);
    QPushButton* lookup = MakeButton(kLookupPoints, QStringLiteral("E&nter Re Look-Up Points"));
    reGrid->addWidget(lookup, 3, 0, 1, 2);

    auto* left = new QVBoxLayout;
    left->addWidget(info);
    left->addWidget(options);
    left->addWidget(constants);
    left->addWidget(points);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(coefficients);
    right->addWidget(reynolds);
    right->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);

    // Chosen by the user only: a load that selects an item does not count.
    connect(profile, &QComboBox::activated, this, &OPageRecipe::OnProfileChanged);
    connect(FindControl<QComboBox>(this, kEntryOptions), &QComboBox::activated, this,
            &OPageRecipe::OnEntryOptionChanged);
    connect(forward, &QRadioButton::clicked, this, &OPageRecipe::OnDirectionClicked);
    connect(reverse, &QRadioButton::clicked, this, &OPageRecipe::OnDirectionClicked);
    connect(calibration, &QPushButton::clicked, this, &OPageRecipe::OnCalibrationPoints);
    connect(lookup, &QPushButton::clicked, this, &OPageRecipe::OnLookupPoints);
}

void OPageRecipe::DoDataExchange(ODataExchange* pDX)
{
    // First exchange only; an active profile outside the valid range falls back to profile 0.
    if (m_nProfile < 0)
    {
        // The page opens on the active profile.
        const int active = m_pConfig->m_Flow.m_nActiveProfile;
        m_nProfile = active >= 0 && active < OConfigImage::kProfiles ? active : 0;
        m_nProfileSel = m_nProfile;
    }
    // The combo is exchanged before the guard, so even while switching it shows m_nProfileSel.
    DDX_CBIndex(pDX, kProfileCombo, m_nProfileSel);
    // Undoing a refused switch touches nothing but the combo.
    if (m_bSwitching)
        return;

    // Fields always go to m_nProfile, not to the new selection: OnProfileChanged saves before it
    // moves m_nProfile.
    OCfgProfile& p = m_pConfig->m_Profile[m_nProfile];
    // One unit serves both the temperature conversion and its symbol label.
    const int unit = TemperatureUnit(*m_pConfig);
    if (!pDX->m_bSaveAndValidate)
    {
        // On a save m_strName keeps the typed text; it reaches the profile only through
        // StoreUnitText below.
        m_strName = UnitTextToQString(p.m_szName.View());
        if (auto* label = FindControl<QLabel>(this, 1316))
            label->setText(QString::fromStdString(Cp1252ToUtf8(TemperatureSymbol(unit))));
    }

    DDX_Text(pDX, kNameEdit, m_strName);
    DDV_UnitText(pDX, m_strName, p.m_szName.View(), "Profile Label");
    // Only the radio index is exchanged here; the boxes switch direction in OnDirectionClicked.
    DDX_Radio(pDX, {kForward, kReverse}, m_nDirectionRadio);
    DDX_Temperature(pDX, 1105, p.m_fCalTemperature[0], "%.3f", unit);
    DDX_Temperature(pDX, 1106, p.m_fCalTemperature[1], "%.3f", unit);
    DDX_FloatFormat(pDX, 1107, p.m_fCalViscosity[0], "%.3f");
    DDX_FloatFormat(pDX, 1108, p.m_fCalViscosity[1], "%.3f");
    DDX_DoubleFormat(pDX, 1103, p.m_dConstA, kCoefficientFormat);
    DDX_DoubleFormat(pDX, 1104, p.m_dConstB, kCoefficientFormat);
    // The array is chosen by the direction shown, not by the radio, so a save stores the boxes
    // into the direction they were filled from.
    double* coefficients = m_nDirectionShown == 0 ? p.m_dForward : p.m_dReverse;
    for (int i = 0; i < 8; ++i)
        DDX_DoubleFormat(pDX, kCoefficientIds[i], coefficients[i], kCoefficientFormat);
    DDX_DoubleFormat(pDX, 1116, p.m_dReLow, "%.3lf");
    DDX_DoubleFormat(pDX, 1118, p.m_dReHigh, "%.3lf");
    DDX_DoubleFormat(pDX, 1115, p.m_dReFault, "%.3lf");
    // Only 0 and 1 are options; anything else counts as direct entry.
    if (p.m_bUseViscosityPoints != 0 && p.m_bUseViscosityPoints != 1)
        p.m_bUseViscosityPoints = 0;
    DDX_CBIndexInt(pDX, kEntryOptions, p.m_bUseViscosityPoints);

    if (pDX->m_bSaveAndValidate)
        StoreUnitText(p.m_szName, m_strName);
    // Enable states follow the stored option after both a load and a save.
    ApplyEntryOptionRule(p.m_bUseViscosityPoints == 1);
}

void OPageRecipe::ApplyEntryOptionRule(bool usePoints)
{
    for (int id : kPointControls)
        EnableControl(id, usePoints);
    for (int id : kConstantControls)
        EnableControl(id, !usePoints);
}

void OPageRecipe::OnProfileChanged()
{
    // A switch already in progress is not started again.
    if (m_bSwitching)
        return;
    // The save goes into the profile still shown, because m_nProfile has not changed yet.
    if (UpdateData(true))
    {
        // Reselecting the same profile needs no reload.
        if (m_nProfileSel != m_nProfile)
        {
            m_nProfile = m_nProfileSel;
            UpdateData(false);
        }
        return;
    }
    // What was typed stays, on the profile it was typed for.
    m_bSwitching = true;
    m_nProfileSel = m_nProfile;
    UpdateData(false);
    m_bSwitching = false;
}

void OPageRecipe::OnDirectionClicked()
{
    // The coefficients typed for the direction shown are stored into it
    // before the boxes switch; when something typed does not validate, the
    // boxes stay on that direction with what was typed.
    if (!UpdateData(true))
    {
        // The clicked radio is already checked, so the radios are set back to the direction the
        // boxes still hold.
        ShowDirectionRadio();
        return;
    }
    // The boxes switch only after the shown direction's coefficients are stored.
    m_nDirectionShown = m_nDirectionRadio;
    UpdateData(false);
}

void OPageRecipe::ShowDirectionRadio()
{
    m_nDirectionRadio = m_nDirectionShown;
    FindControl<QRadioButton>(this, m_nDirectionShown == 0 ? kForward : kReverse)->setChecked(true);
}

void OPageRecipe::OnEntryOptionChanged()
{
    // The save applies the rule; the list's own choice decides it even when
    // another box does not validate yet.
    UpdateData(true);
    // The combo's own current index decides, because a failed save leaves the stored option
    // unchanged.
    ApplyEntryOptionRule(FindControl<QComboBox>(this, kEntryOptions)->currentIndex() == 1);
}

void OPageRecipe::OnCalibrationPoints()
{
    // The dialog works on what was typed; when something does not validate,
    // the page stays with the message and what was typed.
    if (!UpdateData(true))
        return;
    {
        // Gone before the reload: its boxes carry numbers of this page's.
        OCurveFitDlg dlg(m_pConfig, m_nProfile, m_nDirectionShown, this);
        // The dialog is given the image, profile and direction, and whatever it writes there is
        // picked up by the reload.
        dlg.exec();
    }
    // New coefficients appear, whatever the dialog's result.
    UpdateData(false);
}

void OPageRecipe::OnLookupPoints()
{
    if (!UpdateData(true))
        return;
    // Only the profile is passed; the look-up points do not depend on the direction.
    OLookupDlg dlg(m_pConfig, m_nProfile, this);
    dlg.exec();
    // The look-up points are not shown on this page: nothing to reload.
}
