#pragma once
// File > Compare...: two configurations side by side, setting by setting.
// Each side (A and B) is a configuration file or the unit of the active
// present-values window, read afresh when the comparison runs; the table
// lists every setting that differs (address, description, A, B) in register
// order, as vornctl mtr diff does.
#include <QDialog>
#include <QPointer>

#include <functional>

class CChildFrame;
class OConfigImage;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class OCompareDlg : public QDialog
{
    Q_OBJECT

public:
    enum OSource
    {
        SOURCE_FILE = 0,
        SOURCE_UNIT = 1, // offered only with a present-values window
    };

    // unitWindow: the active present-values window, or none (files only).
    explicit OCompareDlg(CChildFrame* unitWindow, QWidget* parent = nullptr);

    // Side 0 is A, 1 is B.
    void SetSide(int side, OSource source, const QString& path = QString());
    // Reads both sides and shows what differs; false when a side could not
    // be read (the user was told why and the table is empty).
    bool OnCompare();
    void OnBrowse(int side);

    QTableWidget* Table() const { return m_pTable; }
    QLabel* Summary() const { return m_pSummary; }

    // Instead of the file dialog (tests): returns the path chosen, or "".
    std::function<QString()> m_fnChooseFile;

private:
    bool ReadSide(int side, OConfigImage& config, QString& name);
    void UpdateControls();

    QPointer<CChildFrame> m_pUnitWindow;
    QComboBox* m_pSource[2];
    QLineEdit* m_pPath[2];
    QPushButton* m_pBrowse[2];
    QLabel* m_pSummary;
    QTableWidget* m_pTable;
};
