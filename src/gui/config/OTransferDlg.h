#pragma once
// "Download Configuration" (157) and "Upload Configuration" (158): a question,
// then the whole configuration moved between a unit and its session's
// configuration with a progress bar. Both close with OK once the button was pressed, whatever
// the transfer's result (a failure has been reported by the line already;
// the owner says how it ended); Cancel closes them before anything moves.
// An upload is committed to the unit's EEPROM only when every block went.
// They share the layout of the progress window (159).
#include "display/OProgressDlgQt.h"

#include <cstdint>

class OUnitSession;

class OTransferDlg : public OProgressDlgQt
{
    Q_OBJECT

public:
    enum OKind
    {
        DOWNLOAD,
        UPLOAD,
    };
    // `unit`: the session transferred. An upload sends what both the unit's
    // firmware and `fileRevision`, the revision its configuration was made
    // with, hold (a download ignores it).
    OTransferDlg(OUnitSession& unit, OKind kind, QWidget* parent = nullptr,
                 int fileRevision = INT16_MAX);

    int DoModal(); // IDOK or IDCANCEL

    // After OK: the program was online for the transfer; every block went;
    // (upload) the unit was told to keep it.
    bool Attempted() const { return m_bAttempted; }
    bool Complete() const { return m_bComplete; }
    bool Committed() const { return m_bCommitted; }

    // Every block of the group transfer just made with `unit` went: the
    // program is still online and the line's last transaction, the last
    // block, succeeded.
    static bool GroupComplete(const OUnitSession& unit);

private:
    void OnTransfer();

    OUnitSession& m_unit;
    OKind m_nKind;
    int m_nFileRevision;
    bool m_bAttempted = false;
    bool m_bComplete = false;
    bool m_bCommitted = false;
};
