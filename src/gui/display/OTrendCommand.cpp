/*
 * Gives the main frame a checkable Trend action and keeps it in step with the active child window:
 * enabled only when that child has a document, checked only while its trend is shown. OnTrend
 * toggles the trend, records the choice for new windows and then refreshes the action.
 */
#include "display/OTrendCommand.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/OVORNApp.h"

#include <QAction>

OTrendCommand::OTrendCommand(CMainFrame* frame) : QObject(frame), m_pFrame(frame)
{
    m_pAction = new QAction(QStringLiteral("T&rend"), frame);
    m_pAction->setObjectName(QStringLiteral("cmdTrend"));
    m_pAction->setStatusTip(
        QStringLiteral("Show or hide the trend of flow rate, temperature and density."));
    m_pAction->setToolTip(QStringLiteral("Trend"));
    // A checkable action flips its own check when triggered; UpdateCommandUI sets it back to the
    // window's real state.
    m_pAction->setCheckable(true);
    connect(m_pAction, &QAction::triggered, this, &OTrendCommand::OnTrend);
}

void OTrendCommand::UpdateCommandUI()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    const bool presentValues = child && child->Document();
    m_pAction->setEnabled(presentValues);
    m_pAction->setChecked(presentValues && child->IsTrendShown());
}

void OTrendCommand::OnTrend()
{
    if (CChildFrame* child = m_pFrame->ActiveChild(); child && child->Document())
    {
        child->ShowTrend(!child->IsTrendShown());
        // New windows follow the last choice.
        OVORNApp::SetTrendBesideForm(child->IsTrendShown());
    }
    // Runs even when no present-values window is active, so a check flipped by the click is put
    // back.
    UpdateCommandUI();
}
