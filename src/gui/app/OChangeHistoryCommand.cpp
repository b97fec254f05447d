/*
 * Creates the Change History action and names it "cmd<number>", the form CMainFrame::Command looks
 * up. It appends the action to the Tools menu and, when triggered, shows a single window that is
 * created on first use and reread each time.
 */
#include "app/OChangeHistoryCommand.h"
#include "app/CMainFrame.h"
#include "app/OChangeHistoryDlg.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

OChangeHistoryCommand::OChangeHistoryCommand(CMainFrame* frame) : QObject(frame), m_pFrame(frame)
{
    setObjectName(QStringLiteral("changeHistoryCommand"));
    m_pAction = new QAction(QStringLiteral("C&hange History"), frame);
    m_pAction->setObjectName(QStringLiteral("cmd%1").arg(CMD_CHANGE_HISTORY));
    m_pAction->setStatusTip(QStringLiteral(
        "Show every change made to a unit from this computer: who, when, and each setting before "
        "and after."));
    m_pAction->setToolTip(QStringLiteral("Change History"));
    connect(m_pAction, &QAction::triggered, this, &OChangeHistoryCommand::OnChangeHistory);

    // At the end of the Tools menu.
    for (QAction* item : frame->menuBar()->actions())
        if (item->menu() && item->text() == QStringLiteral("&Tools"))
        {
            item->menu()->addSeparator();
            item->menu()->addAction(m_pAction);
            break;
        }
}

void OChangeHistoryCommand::OnChangeHistory()
{
    // Created once, parented to the frame, and kept for every later trigger.
    if (!m_pWindow)
        m_pWindow = new OChangeHistoryDlg(m_pFrame);
    // Rereads before showing, so changes made since the last time appear.
    m_pWindow->Reload();
    m_pWindow->show();
    // Brings an already open window to the front.
    m_pWindow->raise();
    m_pWindow->activateWindow();
}
