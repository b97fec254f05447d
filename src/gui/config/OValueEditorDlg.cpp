/*
 * A dialog that shows one OValueEditor's state in Qt widgets and passes every user action back to
 * it. Each handler follows the same order. TakeText hands the typed text to the editor, and the
 * editor's operation runs. A refused value gets a message box, a read or write gets a status-bar
 * line, and ShowControls redraws every widget from m_Editor.m_Controls. The editor keeps the
 * selection, the text and the button states, so the widgets carry nothing of their own from one
 * call to the next. Item i of both lists is the editor's entry i, so one index serves both.
 */
#include "config/OValueEditorDlg.h"
#include "app/OAppCore.h"
#include "app/UnitText.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/ORegisterDef.h"
#include "config/ORegisterMap.h"
#include "ui/OResultTexts.h"
#include "ui/OUserInteraction.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

OValueEditorDlg::OValueEditorDlg(OUnitSession& unit, QWidget* parent)
    : QDialog(parent), m_unit(unit)
{
    setObjectName(QStringLiteral("id141"));
    setWindowTitle(QStringLiteral("Value Editor"));

    m_pAddress = new QComboBox(this);
    m_pAddress->setObjectName(QStringLiteral("id1051"));
    m_pDescription = new QComboBox(this);
    m_pDescription->setObjectName(QStringLiteral("id1052"));
    // With AdjustToMinimumContentsLengthWithIcon the list is sized for 48 characters rather than
    // for its longest item.
    m_pDescription->setMinimumContentsLength(48);
    m_pDescription->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pValue = new QLineEdit(this);
    m_pValue->setObjectName(QStringLiteral("id1082"));
    m_pRead = new QPushButton(QStringLiteral("&Read From Meter"), this);
    m_pRead->setObjectName(QStringLiteral("id1081"));
    m_pWrite = new QPushButton(QStringLiteral("&Write To Meter"), this);
    m_pWrite->setObjectName(QStringLiteral("id1080"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("id2"));

    // The label's mnemonic letter moves the focus to its buddy, so Alt+A, Alt+D and Alt+V reach
    // the three fields.
    auto label = [this](const QString& text, QWidget* buddy)
    {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    auto* grid = new QGridLayout;
    grid->addWidget(label(QStringLiteral("Modbus &Address"), m_pAddress), 0, 0);
    grid->addWidget(m_pAddress, 1, 0);
    grid->addWidget(label(QStringLiteral("&Description"), m_pDescription), 0, 1);
    grid->addWidget(m_pDescription, 1, 1);
    // The value's label and field span both columns: row span 1, column span 2.
    grid->addWidget(label(QStringLiteral("&Value"), m_pValue), 2, 0, 1, 2);
    grid->addWidget(m_pValue, 3, 0, 1, 2);
    // Only the description column takes the extra width when the dialog grows.
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pRead);
    buttons->addWidget(m_pWrite);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // activated is emitted only for a user's pick, never for setCurrentIndex, so ShowControls
    // setting the lists cannot re-enter these handlers.
    connect(m_pAddress, &QComboBox::activated, this, &OValueEditorDlg::OnAddressChanged);
    connect(m_pDescription, &QComboBox::activated, this, &OValueEditorDlg::OnDescriptionChanged);
    connect(m_pRead, &QPushButton::clicked, this, &OValueEditorDlg::OnReadFromMeter);
    connect(m_pWrite, &QPushButton::clicked, this, &OValueEditorDlg::OnWriteToMeter);
    // Close only rejects the dialog; the text typed last is not passed to the editor.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The members shown first (the buttons for entry 0), then the lists
    // filled, item i of either being entry i; neither shows a selection.
    m_Editor.Open();
    for (int i = 0; i < OValueEditor::ItemCount(); ++i)
    {
        m_pAddress->addItem(QString::fromStdString(OValueEditor::AddressItem(i)));
        m_pDescription->addItem(UnitTextToQString(OValueEditor::DescriptionItem(i)));
    }
    // This must run after the lists are filled, because setCurrentIndex can only select an item
    // that exists.
    ShowControls();
}

void OValueEditorDlg::ShowControls()
{
    // Read-only view of the state the editor's last operation left.
    const OValueEditorControls& c = m_Editor.m_Controls;
    {
        // The blockers last only for this inner block, so signals from the two lists are silenced
        // and nothing else is.
        const QSignalBlocker blockAddress(m_pAddress);
        const QSignalBlocker blockDescription(m_pDescription);
        m_pAddress->setCurrentIndex(c.m_nAddrSel);
        m_pDescription->setCurrentIndex(c.m_nDescSel);
    }
    // The editor holds the field's text in UTF-8 and converts a unit text
    // itself, refusing what the unit cannot hold.
    const QString text = QString::fromStdString(c.m_strText);
    // QLineEdit::setText moves the cursor to the end and clears the undo history, so unchanged
    // text is left alone.
    if (m_pValue->text() != text)
        m_pValue->setText(text);
    m_pRead->setEnabled(c.m_bReadEnabled);
    m_pWrite->setEnabled(c.m_bWriteEnabled);
}

void OValueEditorDlg::TakeText()
{
    // toStdString gives UTF-8. It is called before every operation so the editor checks exactly
    // what is on screen, even text the user never touched.
    m_Editor.SetText(m_pValue->text().toStdString());
}

void OValueEditorDlg::ReportRefusedValue()
{
    // Only the value's own fault is reported; offline and failed transfers are not.
    if (!m_Editor.ValueRefused())
        return;
    // The message text is the editor's own. Focus and a full selection then go to the value, so
    // the user can retype at once.
    UI().MessageBox(m_Editor.LastError(), "VORN", MB_OK | MB_ICONWARNING);
    m_pValue->setFocus(Qt::OtherFocusReason);
    m_pValue->selectAll();
}

void OValueEditorDlg::ReportResult(bool write, bool done)
{
    // The index is checked before ORegisterMap::Entry: -1, or any index past the list, means no
    // register is picked and nothing is reported.
    if (m_Editor.ValueRefused() || m_Editor.m_nAddrIndex < 0 ||
        m_Editor.m_nAddrIndex >= OValueEditor::ItemCount())
        return; // nothing went: the message said why, or nothing is picked
    const ORegisterDef& def = ORegisterMap::Entry(m_Editor.m_nAddrIndex);
    // The line is built from the operation kind, the unit id in the global comm settings, the
    // register, the editor's formatted value, whether the unit is online, the outcome and the
    // line's last fault.
    UI().SetStatusText(ValueResultText(write, g_CommSettings.m_nUnitId, def,
                                       m_Editor.FormatValue(def), m_unit.IsOnline(), done,
                                       LastLineFault(m_unit.Line())));
}

void OValueEditorDlg::OnAddressChanged(int item)
{
    // The text is taken first so the editor can judge the value typed for the entry being left. On
    // refusal ShowControls puts the lists back to the editor's selection.
    TakeText();
    if (!m_Editor.OnAddressChanged(item))
        ReportRefusedValue();
    ShowControls();
}

// Same order as for the address list; the two lists select the same entry, one by address and one
// by description.
void OValueEditorDlg::OnDescriptionChanged(int item)
{
    TakeText();
    if (!m_Editor.OnDescriptionChanged(item))
        ReportRefusedValue();
    ShowControls();
}

void OValueEditorDlg::OnReadFromMeter()
{
    TakeText();
    // done is false on refusal, offline or a failed transfer; ReportRefusedValue tells these apart
    // through the editor.
    const bool done = m_Editor.ReadFromMeter(m_unit);
    if (!done)
        ReportRefusedValue();
    // This runs on failure too, so an offline or failed read still reaches the status bar; only a
    // refused value is skipped there.
    ReportResult(false, done);
    ShowControls();
}

void OValueEditorDlg::OnWriteToMeter()
{
    TakeText();
    // A refused value stops the write before anything is sent; the message says why.
    const bool done = m_Editor.WriteToMeter(m_unit);
    if (!done)
        ReportRefusedValue();
    ReportResult(true, done);
    ShowControls();
}
