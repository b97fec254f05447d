#pragma once
// Dialog 159, the modeless progress window of the history retrievals: a
// message (1079), a bar (1078), "&Upload" (1, default) and "Cancel" (2),
// each button hidden or disabled on request. It goes away with the object.
#include "ui/OProgressDlg.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class OProgressDlgQt : public QDialog, public OProgressDlg
{
    Q_OBJECT

public:
    explicit OProgressDlgQt(QWidget* parent = nullptr);

    void SetTexts(const std::string& caption, const std::string& message, const std::string& okText,
                  const std::string& cancelText) override;
    void SetRange(int low, int high, int okFlags, int cancelFlags) override;
    using OProgressDlg::SetRange;
    void SetPos(int pos) override;
    void Show() override;

    QLabel* Message() const { return m_pMessage; }
    QProgressBar* Bar() const { return m_pBar; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

private:
    QLabel* m_pMessage;
    QProgressBar* m_pBar;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
