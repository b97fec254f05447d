#pragma once
// "About VORN": the program's version and build date, the firmware revision
// of the active window's unit, and the unit's encrypted security code.
#include <QDialog>

class OConfigImage;
class OUnitSession;
class QLabel;

class OAboutDlg : public QDialog
{
    Q_OBJECT

public:
    // unit: the session whose security code is shown; firmware: the active
    // present-values document's configuration, or none.
    OAboutDlg(OUnitSession& unit, const OConfigImage* firmware, QWidget* parent = nullptr);

    // "Feb 15 2002": when this program was built.
    static QString BuildDate();
    // Control 1308 with and without an active present-values document.
    static QString VersionText(const OConfigImage* active);
    // Control 1309 from a configuration image.
    static QString PidText(const OConfigImage& config);

    // Reads the security code from the session's unit (register 1043), then
    // refreshes.
    void ReadSecurityCode();
    void UpdateControls();

private:
    OUnitSession& m_unit;
    const OConfigImage* m_pActive;
    QLabel* m_pVersion;
    QLabel* m_pPid;
};
