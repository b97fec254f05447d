/*
 * Base for the configuration pages: builds controls named after their numeric ids, and brackets
 * each visit with exchanges. Activating a page loads it; leaving saves and checks it, and refuses
 * to leave when that fails. A snapshot of the page is taken after the load and after a successful
 * save.
 */
#include "config/OPropertyPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace
{
template <typename W> W* Named(W* w, int id)
{
    // The name carries the id: 1015 becomes "id1015".
    w->setObjectName(QStringLiteral("id%1").arg(id));
    return w;
}
} // namespace

OPropertyPage::OPropertyPage(const QString& title, int resourceId, OSheet* sheet)
    : ODataExchanger(this), m_pSheet(sheet), m_strTitle(QString(title).remove(QLatin1Char('&'))),
      m_strTabText(title), m_nResourceId(resourceId)
{
    setObjectName(QStringLiteral("id%1").arg(resourceId));
}

bool OPropertyPage::OnSetActive()
{
    const bool done = UpdateData(false);
    // The snapshot is taken even when the load fails.
    m_snapshot.Take(this);
    return done;
}

bool OPropertyPage::OnKillActive()
{
    // A failed save keeps the page open and leaves the previous snapshot.
    if (!UpdateData(true))
        return false;
    m_snapshot.Take(this);
    return true;
}

QLineEdit* OPropertyPage::MakeEdit(int id, int maxLength)
{
    auto* edit = Named(new QLineEdit(this), id);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

QLineEdit* OPropertyPage::MakeReadOnlyEdit(int id)
{
    QLineEdit* edit = MakeEdit(id);
    edit->setReadOnly(true);
    return edit;
}

QComboBox* OPropertyPage::MakeCombo(int id, const QStringList& items)
{
    auto* combo = Named(new QComboBox(this), id);
    combo->addItems(items);
    return combo;
}

QCheckBox* OPropertyPage::MakeCheck(int id, const QString& text)
{
    return Named(new QCheckBox(text, this), id);
}

QRadioButton* OPropertyPage::MakeRadio(int id, const QString& text)
{
    return Named(new QRadioButton(text, this), id);
}

QLabel* OPropertyPage::MakeStatic(int id, const QString& text)
{
    return Named(new QLabel(text, this), id);
}

QPushButton* OPropertyPage::MakeButton(int id, const QString& text)
{
    auto* button = Named(new QPushButton(text, this), id);
    // Not auto-default, so Enter in an edit does not press the button.
    button->setAutoDefault(false);
    return button;
}

QLabel* OPropertyPage::MakeLabel(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, this);
    if (buddy)
        label->setBuddy(buddy);
    // The underlined mnemonic breaks the kerning the size hint measured
    // ("T&emperature" is drawn a pixel or two wider): room for it.
    label->setMinimumWidth(label->sizeHint().width() + 3);
    return label;
}

void OPropertyPage::EnableControl(int id, bool enable)
{
    // An id with no control is ignored.
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}
