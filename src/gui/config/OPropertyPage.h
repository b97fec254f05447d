#pragma once
// One page of the configuration sheet: a widget that exchanges its fields
// with the sheet's working copy. The sheet loads a page each time it becomes
// active and saves it (with its checks) before another page, OK, Save or
// Upload may proceed.
//
// The Make* helpers create controls named "id<number>" so that exchange and
// tests find them; a page lays them out as it likes. The header brings the
// control classes with it, so a page needs no includes of its own for them.
#include "config/OConfigNames.h"
#include "config/OControlSnapshot.h"
#include "config/ODataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

class OSheet;

// The items of a combo box from one of the configuration's name lists
// (config/OConfigNames.h), where the page shows the same words.
template <size_t N> QStringList NameItems(const char* const (&names)[N])
{
    QStringList items;
    for (const char* name : names)
        items << QString::fromLatin1(name);
    return items;
}

class OPropertyPage : public QWidget, public ODataExchanger
{
    Q_OBJECT

public:
    // The title with its tab's mnemonic ("&General").
    OPropertyPage(const QString& title, int resourceId, OSheet* sheet);

    // "General"; the tab shows TabText(), "&General".
    const QString& Title() const { return m_strTitle; }
    const QString& TabText() const { return m_strTabText; }
    int ResourceId() const { return m_nResourceId; }

    // Becoming active: load the fields into the controls.
    virtual bool OnSetActive();
    // Leaving (another page, OK, Save, Upload): save with the checks.
    virtual bool OnKillActive();
    // Whether a control shows something other than what the page last
    // loaded or saved: a value typed and not yet taken.
    bool HasChangedControls() const { return m_snapshot.Differs(this); }

protected:
    QLineEdit* MakeEdit(int id, int maxLength = 0);
    QLineEdit* MakeReadOnlyEdit(int id);
    QComboBox* MakeCombo(int id, const QStringList& items);
    QCheckBox* MakeCheck(int id, const QString& text);
    QRadioButton* MakeRadio(int id, const QString& text);
    QLabel* MakeStatic(int id, const QString& text = QString());
    QPushButton* MakeButton(int id, const QString& text);
    // A label whose mnemonic ("&Time") focuses `buddy`.
    QLabel* MakeLabel(const QString& text, QWidget* buddy = nullptr);
    // Enables or disables the control "id<id>".
    void EnableControl(int id, bool enable);

    OSheet* m_pSheet;

private:
    OControlSnapshot m_snapshot;
    QString m_strTitle;
    QString m_strTabText;
    int m_nResourceId;
};
