#pragma once
// The Tools menu's "&Calibration" popup of a present-values window: "4 to 20
// Output &1..." (32774), "4 to 20 Output &2..." (32775) and "4 to 20
// &Input..." (32776), enabled while the active present-values document is
// online. Each runs its 4-20 mA calibration wizard modally inside the
// document command bracket (polling suspended, the window's unit address in
// force), on the document's session.
#include "calibration/OCalib420Wizard.h"

#include <QObject>

#include <functional>
#include <map>

class CMainFrame;
class QAction;
class QMenu;

class OCalibrationCommands : public QObject
{
    Q_OBJECT

public:
    // Puts the popup into the frame's Tools menu.
    explicit OCalibrationCommands(CMainFrame* frame);

    QAction* Action(int command) const;
    QMenu* Menu() const { return m_pMenu; }
    // Enables the commands by the rule, for the active window.
    void UpdateCommandUI();

    void OnCalibrate(OCalib420Channel channel);

private:
    QAction* Add(int command, const QString& text, const QString& prompt, OCalib420Channel channel);

    CMainFrame* m_pFrame;
    QMenu* m_pMenu;
    std::map<int, QAction*> m_actions;
};
