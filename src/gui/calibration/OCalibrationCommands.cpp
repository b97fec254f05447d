/*
 * Builds the Calibration popup with one action per 4 to 20 mA channel and places it in the frame's
 * Tools menu. Enabling is left to PresentValuesCommandState for the active window's document, and
 * it is refreshed when either menu is about to show and after each calibration. Triggering an
 * action runs the calibration dialog for its channel inside an ODocCommandBracket on that
 * document.
 */
#include "calibration/OCalibrationCommands.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "calibration/OCalib420Dlg.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

OCalibrationCommands::OCalibrationCommands(CMainFrame* frame) : QObject(frame), m_pFrame(frame)
{
    setObjectName(QStringLiteral("calibrationCommands"));
    m_pMenu = new QMenu(QStringLiteral("&Calibration"), frame);
    m_pMenu->setObjectName(QStringLiteral("menuCalibration"));
    m_pMenu->addAction(Add(CMD_CAL_OUTPUT1, QStringLiteral("4 to 20 Output &1..."),
                           QStringLiteral("Calibrate 4 to 20 mA output 1.\nOutput 1 Calibration"),
                           OCalib420Channel::Output1));
    m_pMenu->addAction(Add(CMD_CAL_OUTPUT2, QStringLiteral("4 to 20 Output &2..."),
                           QStringLiteral("Calibrate 4 to 20 mA output 2.\nOutput 2 Calibration"),
                           OCalib420Channel::Output2));
    m_pMenu->addAction(Add(CMD_CAL_INPUT, QStringLiteral("4 to 20 &Input..."),
                           QStringLiteral("Calibrate the 4 to 20 mA input.\nInput Calibration"),
                           OCalib420Channel::Input));
    connect(m_pMenu, &QMenu::aboutToShow, this, &OCalibrationCommands::UpdateCommandUI);

    // Into the Tools menu, after the commands that come first there (Online, Capture).
    for (QAction* item : frame->menuBar()->actions())
        if (item->menu() && item->text() == QStringLiteral("&Tools"))
        {
            QMenu* tools = item->menu();
            const QList<QAction*> entries = tools->actions();
            QAction* before = nullptr;
            // The loop stops one short of the end, so entries[i + 1] always exists. With Online,
            // Capture, Options in Tools, before is Options and the popup lands right after
            // Capture. If Capture is last or absent, before stays null and the popup is appended.
            for (qsizetype i = 0; i + 1 < entries.size(); ++i)
                if (entries[i] == frame->Command(CMD_CAPTURE))
                    before = entries[i + 1];
            if (before)
                tools->insertMenu(before, m_pMenu);
            else
                tools->addMenu(m_pMenu);
            connect(tools, &QMenu::aboutToShow, this, &OCalibrationCommands::UpdateCommandUI);
            break;
        }
    UpdateCommandUI();
}

QAction* OCalibrationCommands::Add(int command, const QString& text, const QString& prompt,
                                   OCalib420Channel channel)
{
    auto* action = new QAction(text, m_pFrame);
    action->setObjectName(QStringLiteral("cmd%1").arg(command));
    // The prompt is split at its first newline. For "Calibrate the 4 to 20 mA input.\nInput
    // Calibration", the first part becomes the status tip and everything after the newline becomes
    // the tooltip.
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    action->setToolTip(prompt.section(QLatin1Char('\n'), 1));
    connect(action, &QAction::triggered, this, [this, channel] { OnCalibrate(channel); });
    // Keyed by command id, so Action() and UpdateCommandUI find it. A repeated id would replace
    // the earlier map entry, though that action stays in the menu.
    m_actions[command] = action;
    return action;
}

QAction* OCalibrationCommands::Action(int command) const
{
    auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

void OCalibrationCommands::UpdateCommandUI()
{
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    for (const auto& [command, action] : m_actions)
        action->setEnabled(PresentValuesCommandState(command, doc, false).m_bEnabled);
}

void OCalibrationCommands::OnCalibrate(OCalib420Channel channel)
{
    CChildFrame* child = m_pFrame->ActiveChild();
    OVORNDoc* doc = child ? child->Document() : nullptr;
    // Without an active document the command does nothing.
    if (!doc)
        return;
    {
        // The inner block ends the bracket as soon as the dialog closes, so the bracket is over
        // before enabling is refreshed below.
        ODocCommandBracket bracket(*doc);
        OCalib420Dlg dlg(*doc, channel, m_pFrame);
        dlg.exec();
    }
    UpdateCommandUI();
}
