// Tools > Change History: the window shows every change recorded, one row per
// setting, filters by unit and exports the rows shown as CSV; the desktop
// program's own changes (the configuration sheet's upload) are recorded, and
// a history that cannot be written is said while the change stands.
#include "GuiTestSupport.h"
#include "acquisition/OPresentValuesCommands.h"
#include "app/OChangeHistoryCommand.h"
#include "app/OChangeHistoryDlg.h"
#include "comm/OUnitSession.h"
#include "config/OPropertyPage.h"
#include "config/OSheet.h"
#include "security/OAuditTrail.h"
#include "security/OPasswordMask.h"
#include "sim/OSimServer.h"
#include "sim/OSimUnit.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace
{
// The state folder of one test, put back afterwards.
class OStateFolder
{
public:
    OStateFolder()
    {
        m_strOld = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
        ::setenv("XDG_STATE_HOME", m_dir.path().toLocal8Bit().constData(), 1);
    }
    ~OStateFolder() { ::setenv("XDG_STATE_HOME", m_strOld.c_str(), 1); }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
    std::string m_strOld;
};

OAuditRecord Record(const char* time, int unit, const char* action,
                    std::vector<OAuditChange> changes, const char* detail = "")
{
    OAuditRecord r;
    r.m_strTime = time;
    r.m_strUser = "alice";
    r.m_strProgram = "vornctl";
    r.m_strDevice = "/dev/ttyUSB0";
    r.m_nUnit = unit;
    r.m_strMeterId = "FT-" + std::to_string(unit);
    r.m_strAction = action;
    r.m_strDetail = detail;
    r.m_changes = std::move(changes);
    return r;
}

QStringList Row(QTableWidget* table, int row)
{
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return cells;
}

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QLineEdit* Edit(OSheet& sheet, int id)
{
    return sheet.GetActivePage()->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id));
}

void LogOnAs(OShellRun& run, int level)
{
    run.m_ui.m_passwordAnswers.push_back({IDOK, run.App().DemoServer()->Unit(1)->Password(level)});
    QCOMPARE(UI().EnterPassword(*run.ActiveDoc(), "test", false), int(IDOK));
}

// Uploads a new company name from the configuration sheet.
void UploadCompany(OShellRun& run, const char* company)
{
    OSheet sheet(*run.ActiveDoc(), QStringLiteral("Configuration"));
    Edit(sheet, 1000)->setText(QString::fromLatin1(company));
    WhenModal([](QWidget* dlg) { dlg->findChild<QPushButton*>(QStringLiteral("id1"))->click(); });
    sheet.OnUpload();
    QCOMPARE(
        std::string(run.App().DemoServer()->Unit(1)->Snapshot().m_Config.m_General.m_szCompanyName),
        std::string(company));
}
} // namespace

class OChangeHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        OShellRun::ResetGlobals();
        SetAuditRecording(true);
        ClearAuditFailure();
    }

    void windowFiltersByUnitAndExports()
    {
        OStateFolder state;
        OScriptedInteraction ui;
        SetUI(&ui);
        const std::vector<OAuditRecord> records = {
            Record("2026-12-13T08:00:00Z", 1, "write",
                   {{5050, "Flow: K-Factor", "4.27500000e+001", "1.25000000e+001",
                     "1.25000000e+001"}}),
            Record("2026-12-13T09:00:00Z", 2, "upload",
                   {{1102, "General: Company name", "ACME", "North, \"B\"", "North, \"B\""},
                    {1122, "General: Meter location", "", "Dock 7", std::nullopt}},
                   "/srv/north.mtr"),
            Record("2026-12-13T10:00:00Z", 1, "clear-alarms", {}),
        };
        std::string error;
        for (const OAuditRecord& r : records)
            QVERIFY2(AppendAuditRecord(AuditLogPath(), r, error), error.c_str());
        {
            QFile file(QString::fromStdString(AuditLogPath()));
            QVERIFY(file.open(QIODevice::Append));
            file.write("torn line\n");
        }

        OChangeHistoryDlg dlg;
        dlg.Reload();
        QTableWidget* table = dlg.Table();
        QCOMPARE(table->columnCount(), 13);
        QCOMPARE(table->horizontalHeaderItem(9)->text(), QStringLiteral("Description"));
        QCOMPARE(table->rowCount(), 4); // a row per setting, one for a record without any
        // Newest first.
        QCOMPARE(Row(table, 0).at(6), QStringLiteral("clear-alarms"));
        QCOMPARE(Row(table, 2).at(12), QString()); // not read back
        QCOMPARE(Row(table, 3).join(QLatin1Char('|')),
                 QStringLiteral("2026-12-13T08:00:00Z|alice|vornctl|/dev/ttyUSB0|1|FT-1|write||"
                                "5050|Flow: K-Factor|4.27500000e+001|1.25000000e+001|"
                                "1.25000000e+001"));
        // What changed stands before who and where: the values follow the
        // description, and the device, user and program come last.
        QHeaderView* header = table->horizontalHeader();
        for (int value : {10, 11, 12})
            for (int who : {1, 2, 3})
                QVERIFY(header->visualIndex(value) < header->visualIndex(who));
        QVERIFY(!table->isColumnHidden(7)); // a record has a detail
        QVERIFY2(dlg.Summary()->text().contains(QStringLiteral("Lines 4 of the file")),
                 qPrintable(dlg.Summary()->text()));

        QComboBox* unit = dlg.UnitFilter();
        QCOMPARE(unit->count(), 3);
        QCOMPARE(unit->itemText(0), QStringLiteral("All units"));
        QCOMPARE(unit->itemText(2), QStringLiteral("Unit 2"));
        unit->setCurrentIndex(1);
        QVERIFY(table->isColumnHidden(7)); // no detail in unit 1's records: no room for it
        unit->setCurrentIndex(2);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(Row(table, 0).at(4), QStringLiteral("2"));

        // The export holds the rows shown, quoted where they must be, after
        // the byte-order mark a spreadsheet reads UTF-8 by; a name typed
        // without a suffix is a .csv file.
        const QString csv = state.Path("unit2.csv");
        dlg.m_fnChooseFile = [&state] { return state.Path("unit2"); };
        QVERIFY(dlg.OnExport());
        QFile exported(csv);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(),
                 "\xEF\xBB\xBF" + QByteArray::fromStdString(AuditCsv({records[1]})));
        QVERIFY(ReadText(csv).contains(QStringLiteral("\"North, \"\"B\"\"\"")));
        // The filter stays through a reload.
        dlg.Reload();
        QCOMPARE(table->rowCount(), 2);

        // No file chosen: nothing; a folder chosen: refused, with the reason.
        dlg.m_fnChooseFile = [] { return QString(); };
        QVERIFY(!dlg.OnExport());
        const QString folder = state.Path("folder.csv");
        QVERIFY(QDir().mkdir(folder));
        dlg.m_fnChooseFile = [&folder] { return folder; };
        QVERIFY(!dlg.OnExport());
        const auto messages = ui.ShownOfKind("message");
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(messages[0].m_strText.find("was not exported") != std::string::npos);
        SetUI(nullptr);
    }

    void emptyHistory()
    {
        OStateFolder state;
        OChangeHistoryDlg dlg;
        dlg.Reload();
        QCOMPARE(dlg.Table()->rowCount(), 0);
        QCOMPARE(dlg.UnitFilter()->count(), 1);
        QVERIFY(dlg.Summary()->text().startsWith(QStringLiteral("No changes recorded yet")));
    }

    // The Tools menu's command (cmd32841) opens the window, read afresh.
    void toolsMenuOpensTheWindow()
    {
        OStateFolder state;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        QAction* action = run.Frame().findChild<QAction*>(QStringLiteral("cmd32841"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("C&hange History"));
        QMenu* tools = nullptr;
        for (QAction* item : run.Frame().menuBar()->actions())
            if (item->text() == QStringLiteral("&Tools"))
                tools = item->menu();
        QVERIFY(tools && tools->actions().contains(action));
        std::string error;
        QVERIFY(AppendAuditRecord(AuditLogPath(), Record("2026-12-13T08:00:00Z", 7, "ticket", {}),
                                  error));
        action->trigger();
        auto* dlg = run.Frame().findChild<OChangeHistoryDlg*>();
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->Table()->rowCount(), 1);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Change History"));
    }

    // The desktop program records its upload with the unit's values before
    // (the sheet's copy) and after, as vorn-mmi.
    void sheetUploadIsRecorded()
    {
        OStateFolder state;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        SetAuditRecording(true); // the demonstration's unit stands for a meter here
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        UploadCompany(run, "Quillon");
        OAuditReading reading;
        std::string error;
        QVERIFY(ReadAuditLog(AuditLogPath(), OAuditFilter(), reading, error));
        QCOMPARE(reading.m_records.size(), size_t(1));
        const OAuditRecord& r = reading.m_records[0];
        QCOMPARE(r.m_strProgram, std::string("vorn-mmi"));
        QCOMPARE(r.m_strAction, std::string("upload"));
        QCOMPARE(r.m_strMeterId, std::string("MTR-001"));
        QCOMPARE(r.m_nUnit, 1);
        QVERIFY(r.m_bComplete);
        // The company only: the settings nobody touched are not sent (the
        // simulated unit keeps its slew rate without a load printer).
        QVERIFY2(r.m_changes.size() == 1, AuditRecordJson(r).c_str());
        const OAuditChange& company = r.m_changes[0];
        QCOMPARE(company.m_nAddress, 1102);
        QCOMPARE(company.m_before, std::optional<std::string>("Harbor Fuel Terminal"));
        QCOMPARE(company.m_sent, std::optional<std::string>("Quillon"));
        QCOMPARE(company.m_after, std::optional<std::string>("Quillon"));
        QVERIFY(run.m_ui.ShownOfKind("message").empty());
    }

    // A history that cannot be written: a message says the change was made
    // but not recorded, and the upload stands.
    void unwritableHistoryIsSaid()
    {
        OStateFolder state;
        QFile blocker(state.Path("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ::setenv("XDG_STATE_HOME", state.Path("blocker").toLocal8Bit().constData(), 1);
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        SetAuditRecording(true);
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        UploadCompany(run, "Still Sent");
        const auto messages = run.m_ui.ShownOfKind("message");
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].m_strText, std::string(kMsgChangeNotRecorded) +
                                            state.Path("blocker").toStdString() +
                                            "/vorn: Not a directory");
    }

    // The demonstration's simulated unit is no meter: nothing is recorded.
    void demoChangesAreNotRecorded()
    {
        OStateFolder state;
        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        ODocCommandBracket bracket(*run.ActiveDoc());
        LogOnAs(run, LEVEL_SUPERVISOR);
        UploadCompany(run, "Demo Co");
        QVERIFY(!QFile::exists(QString::fromStdString(AuditLogPath())));
    }
};

QTEST_MAIN(OChangeHistoryTest)
#include "OChangeHistoryTest.moc"
