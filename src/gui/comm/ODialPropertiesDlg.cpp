/*
 * Edits the modem's dial prefix, number, suffix and timeout. The constructor loads them from the
 * settings store into the public members. The first showEvent pushes them into the edits through
 * DoDataExchange, which pairs each control id with a member and range-checks the timeout. OnDial
 * reads the edits back and passes the settings to g_App.Dial with a callback that reports the
 * seconds left. On a connection it prompts the document's log-on and closes through accept. accept
 * validates again and saves all four values; Cancel calls QDialog::reject directly and saves
 * nothing.
 */
#include "comm/ODialPropertiesDlg.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "comm/OModbusMaster.h"
#include "comm/OModem.h"
#include <QApplication>
#include <QPointer>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ODialPropertiesDlg::ODialPropertiesDlg(QWidget* parent, OVORNDoc* pDoc)
    : QDialog(parent), ODataExchanger(this), m_pDoc(pDoc)
{
    setObjectName(QStringLiteral("id163"));
    setWindowTitle(QStringLiteral("Dialup Properties"));

    ODialSettings settings;
    // Without a store, the members take whatever ODialSettings holds by default, because the
    // copies below run either way.
    if (OSettingsStore* store = g_App.SettingsStore())
        LoadDialSettings(*store, settings);
    m_strPrefix = QString::fromStdString(settings.m_strPrefix);
    m_strNumber = QString::fromStdString(settings.m_strNumber);
    m_strSuffix = QString::fromStdString(settings.m_strSuffix);
    m_nTimeout = settings.m_nTimeout;
    // A click counted before the dialog came up must not cut the dialogue short.
    g_App.SetAbortCount(0);

    // Each edit is named "id" followed by its control id, the same numbers DoDataExchange passes.
    auto makeEdit = [this](int id)
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("id%1").arg(id));
        return edit;
    };
    auto makeLabel = [this](const QString& text, QWidget* buddy = nullptr)
    {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        return label;
    };
    QLineEdit* prefix = makeEdit(1302);
    QLineEdit* number = makeEdit(1303);
    QLineEdit* suffix = makeEdit(1304);
    QLineEdit* timeout = makeEdit(1319);
    // Wide enough for six digits plus 12 pixels of margin.
    timeout->setMaximumWidth(timeout->fontMetrics().horizontalAdvance(QStringLiteral("000000")) +
                             12);
    // Stays empty until the dial callback reports a count.
    m_pSecondsLeft = new QLabel(this);
    m_pSecondsLeft->setObjectName(QStringLiteral("id1320"));

    auto* grid = new QGridLayout;
    grid->addWidget(makeLabel(QStringLiteral("Dial &Prefix"), prefix), 0, 0);
    grid->addWidget(prefix, 0, 1, 1, 3);
    grid->addWidget(makeLabel(QStringLiteral("&Number"), number), 1, 0);
    grid->addWidget(number, 1, 1, 1, 3);
    grid->addWidget(makeLabel(QStringLiteral("Dial &Suffix"), suffix), 2, 0);
    grid->addWidget(suffix, 2, 1, 1, 3);
    grid->addWidget(makeLabel(QStringLiteral("&Timeout"), timeout), 3, 0);
    grid->addWidget(timeout, 3, 1);
    grid->addWidget(makeLabel(QStringLiteral("seconds")), 3, 2);
    grid->addWidget(m_pSecondsLeft, 3, 3);

    auto* dial = new QPushButton(QStringLiteral("&Dial"), this);
    dial->setObjectName(QStringLiteral("id3"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("id2"));
    connect(dial, &QPushButton::clicked, this, &ODialPropertiesDlg::OnDial);
    connect(ok, &QPushButton::clicked, this, &ODialPropertiesDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(dial);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void ODialPropertiesDlg::DoDataExchange(ODataExchange* pDX)
{
    DDX_Text(pDX, 1302, m_strPrefix);
    DDX_Text(pDX, 1303, m_strNumber);
    DDX_Text(pDX, 1304, m_strSuffix);
    DDX_Text(pDX, 1319, m_nTimeout);
    // A timeout outside kMinDialTimeout..kMaxDialTimeout makes UpdateData(true) return false,
    // which stops both OnDial and accept.
    DDV_MinMaxInt(pDX, m_nTimeout, kMinDialTimeout, kMaxDialTimeout);
}

void ODialPropertiesDlg::showEvent(QShowEvent* event)
{
    // The edits are filled on the first show only, so hiding and showing the dialog again keeps
    // what the user typed.
    if (!m_bShown)
    {
        m_bShown = true;
        UpdateData(false);
    }
    QDialog::showEvent(event);
}

void ODialPropertiesDlg::ShowSecondsLeft(int seconds)
{
    // A negative count clears the label. repaint paints at once instead of waiting for the event
    // loop to get round to it.
    m_pSecondsLeft->setText(seconds < 0 ? QString() : QString::number(seconds));
    m_pSecondsLeft->repaint();
}

void ODialPropertiesDlg::SaveSettings()
{
    // Without a store the values are not kept, but accept still closes the dialog.
    OSettingsStore* store = g_App.SettingsStore();
    if (!store)
        return;
    ODialSettings settings;
    settings.m_strPrefix = m_strPrefix.toStdString();
    settings.m_strNumber = m_strNumber.toStdString();
    settings.m_strSuffix = m_strSuffix.toStdString();
    settings.m_nTimeout = m_nTimeout;
    SaveDialSettings(*store, settings);
}

void ODialPropertiesDlg::OnDial()
{
    if (!UpdateData(true))
        return; // the range message was shown; nothing is sent
    ODialSettings settings;
    settings.m_strPrefix = m_strPrefix.toStdString();
    settings.m_strNumber = m_strNumber.toStdString();
    settings.m_strSuffix = m_strSuffix.toStdString();
    settings.m_nTimeout = m_nTimeout;
    // With no document or no open line, nothing is dialled and the dialog stays open. The edits
    // have been read but nothing is saved.
    if (!m_pDoc || !m_pDoc->HasLine())
        return;
    OModbusMaster& line = m_pDoc->Line();
    // The dialogue runs on the line's thread: the seconds left come to this
    // window's thread to be shown.
    QPointer<ODialPropertiesDlg> self(this);
    const ODialOutcome outcome = g_App.Dial(line, settings,
                                            [self](int seconds)
                                            {
                                                // Queued with qApp as the context, the lambda runs
                                                // on the application's thread, never on the line's.
                                                QMetaObject::invokeMethod(
                                                    qApp,
                                                    [self, seconds]
                                                    {
                                                        if (self)
                                                            self->ShowSecondsLeft(seconds);
                                                    },
                                                    Qt::QueuedConnection);
                                            });
    if (outcome.m_nStatus != DIAL_CONNECTED)
        return; // open for another attempt
    // The window that opened the dialog logs on through the call.
    if (m_pDoc->PromptLogon())
        line.Host().SetConnState(CONN_ONLINE);
    // accept validates again and saves the settings that were just used for the call.
    accept();
}

void ODialPropertiesDlg::accept()
{
    // On failed validation the dialog stays open and nothing is saved.
    if (!UpdateData(true))
        return;
    SaveSettings();
    QDialog::accept();
}
