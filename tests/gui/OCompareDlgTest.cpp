// File > Compare...: two files, a file against the active window's unit
// (read afresh, not as the window last held it), and the sides that cannot
// be read.
#include "config/OCompareDlg.h"
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OQtInteraction.h"
#include "config/OConfigImage.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace
{
// The table as text: one row per line, cells separated by " | ".
QStringList TableRows(QTableWidget* table)
{
    // Missing cells are written as empty text, so a blank cell shows as two spaces between bars ("
    // |  | "), as the company row expects.
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r)
    {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// Assumes every column has a header item; a null header would crash.
QStringList Headers(QTableWidget* table)
{
    QStringList titles;
    for (int c = 0; c < table->columnCount(); ++c)
        titles << table->horizontalHeaderItem(c)->text();
    return titles;
}

// The config is taken by value; an empty path means the save failed, which the callers check with
// isEmpty.
QString Save(const QTemporaryDir& dir, const char* name, OConfigImage config)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!config.SaveFile(path.toStdString()))
        return QString();
    return path;
}
} // namespace

class OCompareDlgTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void twoFiles()
    {
        // The scripted UI captures message boxes instead of showing them; it is unset at the end
        // so later tests do not see it.
        OScriptedInteraction ui;
        SetUI(&ui);
        QTemporaryDir dir;
        OConfigImage a, b;
        // Side A's firmware revision 250 lacks the pulse output modes, so those two rows read "not
        // in firmware 2.50" rather than a value.
        a.m_General.m_nFirmwareRevision = 250;
        b.m_General.m_nFirmwareRevision = 300;
        CopyText(b.m_General.m_szCompanyName, "Quillon");
        // Values as the pages show them: scaled, by name, each side in its
        // own display units.
        b.m_Flow.m_nMinFrequency = 75;
        // Side B's unit volume 4 shows as L, so its K-factor reads in pulses/L while A's stays in
        // pulses/gal; minimum frequency 75 shows as 0.75 Hz.
        b.m_Flow.m_fKFactor = 42.8f;
        b.m_General.m_nUnitVolume = 4;
        const QString pathA = Save(dir, "old.mtr", a);
        const QString pathB = Save(dir, "new.mtr", b);
        QVERIFY(!pathA.isEmpty() && !pathB.isEmpty());

        // A null parent means there is no present-values window, so the unit is not offered as a
        // source.
        OCompareDlg dlg(nullptr);
        // Without a present-values window only files are offered.
        QCOMPARE(dlg.findChild<QComboBox*>(QStringLiteral("compareSourceB"))->count(), 1);
        dlg.SetSide(0, OCompareDlg::SOURCE_FILE, pathA);
        dlg.SetSide(1, OCompareDlg::SOURCE_FILE, pathB);
        QVERIFY(dlg.OnCompare());
        QCOMPARE(Headers(dlg.Table()),
                 (QStringList{"Page", "Setting", "A: old.mtr", "B: new.mtr", "Register"}));
        // Rows come in register order (1101 up to 5054), not grouped by page.
        QCOMPARE(TableRows(dlg.Table()),
                 (QStringList{
                     "General | Firmware Version | 2.50 | 3.00 | 1101 General: Firmware revision "
                     "number",
                     "General | Company Name |  | Quillon | 1102 General: Company name",
                     "Flow | No Flow Frequency | 0.50 Hz | 0.75 Hz | 1208 Flow: Minimum Frequency",
                     "Flow | Pulse Output #1 Mode | not in firmware 2.50 | Pulse | 1261 IO: Pulse "
                     "Output Configuration 1",
                     "Flow | Pulse Output #2 Mode | not in firmware 2.50 | Pulse | 1262 IO: Pulse "
                     "Output Configuration 2",
                     "Flow | K-Factor | 1.00000 pulses/gal | 42.80000 pulses/L | 5050 Flow: "
                     "K-Factor",
                     "General | Volume | gal | L | 5054 General: Unit volume"}));
        QCOMPARE(dlg.Summary()->text(), QStringLiteral("7 settings differ."));

        // Both sides set to the same file give no rows and the "equal" summary.
        dlg.SetSide(1, OCompareDlg::SOURCE_FILE, pathA);
        QVERIFY(dlg.OnCompare());
        QCOMPARE(dlg.Table()->rowCount(), 0);
        QCOMPARE(dlg.Summary()->text(), QStringLiteral("The configurations are equal."));

        // A side that cannot be read: said, with its path; nothing listed.
        dlg.SetSide(1, OCompareDlg::SOURCE_FILE, dir.filePath(QStringLiteral("missing.mtr")));
        QVERIFY(!dlg.OnCompare());
        QCOMPARE(dlg.Table()->rowCount(), 0);
        QVERIFY(dlg.Summary()->text().isEmpty());
        const auto boxes = ui.ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY(QString::fromStdString(boxes[0].m_strText).contains(QStringLiteral("missing.mtr")));
        SetUI(nullptr);
    }

    // The unit is read when the comparison runs: a configuration the window
    // held from before does not stand in for it.
    void fileAgainstTheActiveWindowsUnit()
    {
        QTemporaryDir dir;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        // same.mtr is saved from the unit's current configuration; other.mtr differs from it only
        // in Meter ID.
        OConfigImage unit = run.App().DemoServer()->Unit(1)->Snapshot().m_Config;
        const QString same = Save(dir, "same.mtr", unit);
        CopyText(unit.m_General.m_szMeterId, "M-99");
        const QString other = Save(dir, "other.mtr", unit);
        // The window's own copy is altered; same.mtr still compares equal below only because the
        // unit is read afresh rather than taken from this copy.
        CopyText(run.ActiveDoc()->Images().m_Config.m_General.m_szMeterId, "STALE");

        OCompareDlg dlg(run.Active());
        // With a window present, the unit is the first source offered for side B.
        QCOMPARE(dlg.findChild<QComboBox*>(QStringLiteral("compareSourceB"))->currentData().toInt(),
                 int(OCompareDlg::SOURCE_UNIT)); // offered first
        dlg.SetSide(0, OCompareDlg::SOURCE_FILE, same);
        QVERIFY(dlg.OnCompare());
        QCOMPARE(dlg.Summary()->text(), QStringLiteral("The configurations are equal."));
        dlg.SetSide(0, OCompareDlg::SOURCE_FILE, other);
        QVERIFY(dlg.OnCompare());
        // The expected B value comes from the unit itself, so the test does not rest on the
        // simulator's default Meter ID.
        const QString meterId = QString::fromLatin1(
            run.App().DemoServer()->Unit(1)->Snapshot().m_Config.m_General.m_szMeterId.View());
        QCOMPARE(
            TableRows(dlg.Table()),
            QStringList{QStringLiteral("General | Meter ID | M-99 | %1 | 1142 General: Meter ID")
                            .arg(meterId)});
        QCOMPARE(Headers(dlg.Table())[3], QStringLiteral("B: Unit 1"));

        // Offline: said so, nothing read.
        run.ActiveDoc()->m_nConnState = CONN_OFFLINE;
        QVERIFY(!dlg.OnCompare());
        QCOMPARE(run.m_ui.ShownOfKind("message").back().m_strText,
                 std::string("Unit 1 is offline: go online (Tools > Online) to compare with it."));
    }

    // The desktop's list to confirm: the rows in a table, OK and Cancel.
    void confirmListShowsTheRowsAndAnswers()
    {
        OQtInteraction ui;
        const std::vector<std::vector<std::string>> rows = {
            {"5050", "Flow: K-Factor", "4.27500000e+001", "1.25000000e+001"},
            {"1102", "General: Company name", "", "Caf\xC3\xA9"}};
        for (const char* button : {"id1", "id2"})
        {
            QStringList shown;
            WhenModal(
                [&shown, button](QWidget* dlg)
                {
                    shown =
                        TableRows(dlg->findChild<QTableWidget*>(QStringLiteral("confirmTable")));
                    dlg->findChild<QPushButton*>(QString::fromLatin1(button))->click();
                });
            const int answer =
                ui.ConfirmList("These 2 settings of the VORN will change", "Upload Configuration",
                               {"Address", "Description", "VORN", "Upload"}, rows);
            // id1 answers OK and id2 answers Cancel; the rows shown are the same whichever button
            // is clicked.
            QCOMPARE(answer, std::strcmp(button, "id1") == 0 ? int(IDOK) : int(IDCANCEL));
            QCOMPARE(shown,
                     (QStringList{"5050 | Flow: K-Factor | 4.27500000e+001 | 1.25000000e+001",
                                  QStringLiteral("1102 | General: Company name |  | Caf\u00E9")}));
        }
    }

    void theFileMenuCommand()
    {
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* compare = run.Frame().Command(CMD_FILE_COMPARE);
        QVERIFY(compare);
        QCOMPARE(compare->objectName(), QStringLiteral("cmd32840"));
        QCOMPARE(compare->text(), QStringLiteral("Co&mpare..."));
        QMenu* file = nullptr;
        for (QAction* item : run.Frame().menuBar()->actions())
            if (item->text() == QStringLiteral("&File"))
                file = item->menu();
        QVERIFY(file && file->actions().contains(compare));
        bool shown = false;
        // The handler records that the window really is the compare dialog and rejects it, so
        // trigger returns.
        WhenModal(
            [&shown](QWidget* dlg)
            {
                shown = dlg->objectName() == QStringLiteral("OCompareDlg");
                static_cast<QDialog*>(dlg)->reject();
            });
        compare->trigger();
        QVERIFY(shown);
    }
};

QTEST_MAIN(OCompareDlgTest)
#include "OCompareDlgTest.moc"
