#pragma once
// "Download Configuration" (157) and "Upload Configuration" (158): a question,
// then the whole configuration moved between the unit and g_DeviceImage with
// a progress bar. Both close with OK once the button was pressed, whatever
// the transfer's result (a failure has been reported by the line already);
// Cancel closes them before anything moves. They share the layout of the
// progress window (159).
#include "display/OProgressDlgQt.h"

#include <cstdint>

class OTransferDlg : public OProgressDlgQt
{
    Q_OBJECT

public:
    enum OKind
    {
        DOWNLOAD,
        UPLOAD,
    };
    // An upload sends what both the unit's firmware and `fileRevision`, the
    // revision its configuration was made with, hold (a download ignores it).
    OTransferDlg(OKind kind, QWidget* parent = nullptr, int fileRevision = INT16_MAX);

    int DoModal(); // IDOK or IDCANCEL

private:
    void OnTransfer();

    OKind m_nKind;
    int m_nFileRevision;
};
