// The fixed-pitch font of the report windows and printed reports, decided by
// measuring the glyphs: monospaced fonts that fontconfig does not flag as
// such (Noto Sans Mono) are taken, proportional ones refused; the report
// view and the page painter use the same decision.
#include "OFixedPitchFont.h"
#include "GuiTestSupport.h"
#include "ORptPagePainter.h"
#include "display/OReportCommands.h"
#include "display/ORptEditView.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

namespace
{

// The family as given, or a skip when this system does not have it.
#define REQUIRE_FAMILY(family)                                                                     \
    do                                                                                             \
    {                                                                                              \
        if (!QFontDatabase::families().contains(family))                                           \
            QSKIP(qPrintable(QStringLiteral("font %1 is not installed").arg(family)));             \
    } while (0)

} // namespace

class OFixedPitchFontTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { OShellRun::ResetGlobals(); }

    void measuredPitch_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("fixed");
        // Noto Sans Mono: monospaced, but not flagged so by fontconfig.
        QTest::newRow("Noto Sans Mono") << "Noto Sans Mono" << true;
        QTest::newRow("DejaVu Sans Mono") << "DejaVu Sans Mono" << true;
        QTest::newRow("DejaVu Sans") << "DejaVu Sans" << false;
        QTest::newRow("DejaVu Serif") << "DejaVu Serif" << false;
    }

    void measuredPitch()
    {
        QFETCH(QString, family);
        QFETCH(bool, fixed);
        REQUIRE_FAMILY(family);
        for (int size : {8, 10, 12})
        {
            const QFont font(family, size);
            QCOMPARE(QFontInfo(font).family(), family);
            QVERIFY2(IsFixedPitch(font) == fixed, qPrintable(QString::number(size)));
        }
    }

    void viewTakesAFixedFontAndRefusesAProportionalOne_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("taken");
        QTest::newRow("Noto Sans Mono") << "Noto Sans Mono" << true;
        QTest::newRow("DejaVu Sans Mono") << "DejaVu Sans Mono" << true;
        QTest::newRow("DejaVu Sans") << "DejaVu Sans" << false;
    }

    void viewTakesAFixedFontAndRefusesAProportionalOne()
    {
        QFETCH(QString, family);
        QFETCH(bool, taken);
        REQUIRE_FAMILY(family);
        ORptEditView view(nullptr);
        const QFont preferred(family, 11);
        view.UseFixedFont(preferred);
        QCOMPARE(QFontInfo(view.font()).family() == family, taken);
        // A refused font gives way to the monospace family at its size.
        QVERIFY(IsFixedPitch(view.font()));
        QCOMPARE(view.font().pointSize(), 11);
        QCOMPARE(view.tabStopDistance(),
                 ORptPagePainter::kTabBlanks *
                     view.fontMetrics().horizontalAdvance(QLatin1Char(' ')));

        // The printed body decides alike.
        const std::optional<QFont> body = FixedPitchFontFrom(preferred);
        QVERIFY(body);
        QCOMPARE(QFontInfo(*body).family() == family, taken);
    }

    void reportWindowAndPagesUseTheSystemsFixedFont()
    {
        // Where the system's fixed font measures fixed (Noto Sans Mono on a
        // Debian desktop), both the window and the printed pages use it.
        const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const QString family = QFontInfo(system).family();
        if (!IsFixedPitch(system))
            QSKIP(qPrintable(
                QStringLiteral("the system's fixed font %1 is proportional").arg(family)));
        qInfo("system fixed font: %s", qPrintable(family));

        OShellRun run;
        QVERIFY(run.Start(DemoOptions()));
        auto* commands = run.Frame().findChild<OReportCommands*>();
        QVERIFY(commands);
        ORptEditView* view = OReportCommands::ReportView(
            commands->OpenReport(*run.ActiveDoc(), REPORT_PRESENT_VALUES));
        QVERIFY(view);
        QCOMPARE(QFontInfo(view->font()).family(), family);
        QCOMPARE(QFontInfo(ORptPagePainter("x", "", "").BodyFont()).family(), family);
    }
};

QTEST_MAIN(OFixedPitchFontTest)
#include "OFixedPitchFontTest.moc"
