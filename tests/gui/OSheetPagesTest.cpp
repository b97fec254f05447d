// Pages of the configuration sheet, driven through their controls:
// Profiles (opening profile, name, direction and profile switches, entry
// options, // the calibration dialogs it opens), Digital I/O (the output contact bits,
// the claimed inputs), General (the unit's texts), Alarms (maximums below
// their minimums) and Communication (the parity rule, the ranges, the PC
// settings copy).
#include "OModalWatch.h"
#include "OScriptedInteraction.h"
#include "OTestUnit.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/OPageDigitalIO.h"
#include "config/OPageRecipe.h"
#include "config/OPropertyPage.h"
#include "config/OSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace
{
// Returns the index of the first page whose title matches the whole string exactly, or -1 when
// none does; Open treats -1 as fatal.
int PageIndex(const OSheet& sheet, const QString& title)
{
    for (int i = 0; i < sheet.PageCount(); ++i)
        if (sheet.Page(i)->Title() == title)
            return i;
    return -1;
}

// A control of the active page.
template <typename T> T* Ctl(const OSheet& sheet, int id)
{
    // Searches only the active page and its descendants for the object name "id" plus the number.
    // A control that sits on another page is not found until that page is shown. findChild<T*>
    // also filters by type, so a control with the right name but another widget type counts as
    // missing.
    T* w = sheet.GetActivePage()->findChild<T*>(QStringLiteral("id%1").arg(id));
    // qFatal ends the whole process, so a missing control stops every later test as well, not just
    // the current one.
    if (!w)
        qFatal("no control id%d on the page", id);
    return w;
}

QLineEdit* Edit(const OSheet& sheet, int id)
{
    return Ctl<QLineEdit>(sheet, id);
}

QComboBox* Combo(const OSheet& sheet, int id)
{
    return Ctl<QComboBox>(sheet, id);
}

// The user picks an entry of a list.
void Pick(QComboBox* box, int index)
{
    // setCurrentIndex does not emit Qt's user-choice signal activated, so it is emitted here by
    // hand. It comes after the index is set, so a slot on activated sees the new entry, as it
    // would after a real pick.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// "1090=20" pairs: texts typed into edit boxes.
void Type(const OSheet& sheet, const QStringList& edits)
{
    // Each entry must contain an '='. The id is the part before it, and the text is the part after
    // it, up to a second '=' if there is one.
    for (const QString& edit : edits)
    {
        const QStringList parts = edit.split(QLatin1Char('='));
        // setText fills the box directly, with no key events, so the page only sees the text when
        // it next reads its controls.
        Edit(sheet, parts[0].toInt())->setText(parts[1]);
    }
}
// Answers the next modal dialog with f, as long as it lives.
class OModalAnswer
{
public:
    // f is copied into the watch's lambda. References that f itself captures, such as the tests'
    // [&] on the sheet, must outlive this object; the tests declare it after the sheet, so it is
    // destroyed first.
    explicit OModalAnswer(std::function<void(QDialog*)> f)
        : m_watch(
              [f](QWidget* modal)
              {
                  // Modal widgets that are not QDialogs are passed over without calling f.
                  if (auto* dlg = qobject_cast<QDialog*>(modal))
                      f(dlg);
              })
    {
    }
    // The tests compare this with 0 or 1: 0 means the page refused before any dialog came up.
    int Seen() const { return m_watch.Seen(); }

private:
    OModalWatch m_watch;
};

QString DialogText(QDialog* dlg, int id)
{
    // Looks in the dialog, not the active page, for the same "id<number>" object name.
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("id%1").arg(id));
    // A missing edit yields a readable placeholder rather than a null pointer, so a wrong dialog
    // shows up as a text mismatch in QCOMPARE instead of a crash.
    return edit ? edit->text() : QStringLiteral("<no id%1>").arg(id);
}
} // namespace

// Qt Test runs each private slot as a test. init runs before every test and cleanup after it, and
// each name_data slot feeds rows to the test of the same name.
class OSheetPagesTest : public QObject
{
    Q_OBJECT

private:
    // Recreated in every init, so ShownOfKind, and therefore Messages, only holds what the current
    // test caused.
    std::unique_ptr<OScriptedInteraction> m_pUi;

    // Lists the texts of every "message" shown so far, in order. Tests compare the whole vector,
    // so an extra or repeated message fails them too.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& shown : m_pUi->ShownOfKind("message"))
            texts.push_back(shown.m_strText);
        return texts;
    }

    // A sheet on TestUnit().Images().m_Config as prepared, showing the page with this title.
    std::unique_ptr<OSheet> Open(const QString& title)
    {
        // Tests change TestUnit().Images() before calling this, since the sheet is built on what
        // the images hold at this point.
        auto sheet = std::make_unique<OSheet>(TestUnit(), QStringLiteral("Configuration"));
        // The sheet is shown before a page is chosen, because QWidget::isVisible is true only when
        // the widget and all of its ancestors are shown, and the visibility checks depend on it.
        sheet->show();
        const int index = PageIndex(*sheet, title);
        // SetActivePage can refuse; at opening time, a refusal or an unknown title stops the run.
        if (index < 0 || !sheet->SetActivePage(index))
            qFatal("cannot show the page %s", qPrintable(title));
        return sheet;
    }

    // Leaves the page for another and comes back; false when it refused.
    static bool LeaveAndReturn(OSheet& sheet)
    {
        // Goes to page 0, or to page 1 when page 0 is the current one, so the target is always a
        // different page; this needs at least two pages. Leaving makes the page store its
        // controls, and returning reloads them, which lets tests check both steps.
        const int page = sheet.GetActiveIndex();
        if (!sheet.SetActivePage(page == 0 ? 1 : 0))
            return false;
        // Fails if either the leave or the return is refused.
        return sheet.SetActivePage(page);
    }

private slots:
    void init()
    {
        // A new scripted interaction for each test keeps messages from earlier tests out of
        // Messages().
        m_pUi = std::make_unique<OScriptedInteraction>();
        // SetUI sends the program's messages and dialogs to the scripted interaction instead of
        // the user.
        SetUI(m_pUi.get());
        // Every test starts from a default-constructed image set and only changes the fields it
        // needs before Open.
        TestUnit().Images() = OImages();
        // The global PC settings are reset too, since the communication tests set them and
        // CommitChanges writes them.
        g_CommSettings = OCommSettings();
    }
    void cleanup()
    {
        // The UI is detached while m_pUi is still alive, so the pointer handed to SetUI never
        // outlives its object.
        SetUI(nullptr);
        // Resetting again here keeps the last test's images and settings from reaching whatever
        // runs after the suite.
        TestUnit().Images() = OImages();
        g_CommSettings = OCommSettings();
    }

    // Checks the relative order of the five pages these tests use, their resource ids, and that
    // Communication is last. The full list of titles is compared only when there are exactly eight
    // pages.
    void pagesInTabOrder()
    {
        OSheet sheet(TestUnit(), QStringLiteral("Configuration"));
        QStringList titles;
        for (int i = 0; i < sheet.PageCount(); ++i)
            titles << sheet.Page(i)->Title();
        // The pages of this test in their places among the others.
        QStringList mine = titles.filter(QRegularExpression(
            QStringLiteral("^(General|Profiles|Digital I/O|Alarms|Communication)$")));
        QCOMPARE(mine,
                 QStringList({"General", "Profiles", "Digital I/O", "Alarms", "Communication"}));
        QCOMPARE(titles.last(), QStringLiteral("Communication"));
        // ids[i] belongs to names[i]; General's id is not checked.
        const int ids[] = {149, 147, 146, 139};
        const char* names[] = {"Profiles", "Digital I/O", "Alarms", "Communication"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(sheet.Page(PageIndex(sheet, QString::fromLatin1(names[i])))->ResourceId(),
                     ids[i]);
        // With some other number of pages, only the relative checks above apply.
        if (titles.size() == 8)
            QCOMPARE(titles, QStringList({"General", "Flow", "Profiles", "Digital I/O", "4 to 20",
                                          "Viscosity", "Alarms", "Communication"}));
    }

    // ---- Profiles ------------------------------------------------------------------------------

    void profilesOpensOnTheActiveProfile_data()
    {
        // active is the stored active-profile index; shown is the index the page opens on.
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("shown");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("third") << 2 << 2;
        // Indexes outside the profiles, 7 here and -1 below, fall back to the first profile.
        QTest::newRow("out of range") << 7 << 0;
        QTest::newRow("negative") << -1 << 0;
    }

    // The list shows profiles numbered from 1, the name edit shows the profile's name, and the
    // Re-low edit shows its value with three decimals.
    void profilesOpensOnTheActiveProfile()
    {
        QFETCH(int, active);
        QFETCH(int, shown);
        // The stored field is int16_t, and the row values fit it, so -1 stays -1.
        TestUnit().Images().m_Config.m_Flow.m_nActiveProfile = int16_t(active);
        std::strcpy(TestUnit().Images().m_Config.m_Profile[0].m_szName, "Crude");
        std::strcpy(TestUnit().Images().m_Config.m_Profile[2].m_szName, "Diesel");
        TestUnit().Images().m_Config.m_Profile[2].m_dReLow = 1234.5;
        auto sheet = Open(QStringLiteral("Profiles"));
        // For the "third" row, index 2 shows as "3".
        QCOMPARE(Combo(*sheet, 1102)->currentText(), QString::number(shown + 1));
        QCOMPARE(
            Edit(*sheet, 1117)->text(),
            QString::fromLatin1(TestUnit().Images().m_Config.m_Profile[shown].m_szName.View()));
        // Only profile 2 has a Re low set: 1234.5 shows as "1234.500", and an unset value shows as
        // "0.000".
        QCOMPARE(Edit(*sheet, 1116)->text(),
                 shown == 2 ? QStringLiteral("1234.500") : QStringLiteral("0.000"));
    }

    // Key-by-key typing goes through the edit's length limit, which cuts the text at ten
    // characters, the space included. The kept text is then stored when the page is left.
    void profilesNameTakesTenCharacters()
    {
        auto sheet = Open(QStringLiteral("Profiles"));
        QTest::keyClicks(Edit(*sheet, 1117), QStringLiteral("Heavy Crude Oil"));
        QCOMPARE(Edit(*sheet, 1117)->text(), QStringLiteral("Heavy Crud"));
        // OnKillActive is called directly to make the page store its controls without switching
        // pages.
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        QCOMPARE(sheet->m_config.m_Profile[0].m_szName, "Heavy Crud");
    }

    // Picking another profile first stores the texts typed for the profile being left, then loads
    // the new one. The new profile has an empty name and a Re high of 5e6, which shows as
    // "5000000.000".
    void profilesSwitchStoresIntoTheProfileLeft()
    {
        TestUnit().Images().m_Config.m_Profile[1].m_dReHigh = 5e6;
        auto sheet = Open(QStringLiteral("Profiles"));
        // Edit 1110 is a coefficient of the direction shown; the page opens on the forward set, so
        // 0.25 goes to m_dForward[0].
        Type(*sheet, {"1117=Gasoline", "1116=4000", "1110=0.25"});
        Pick(Combo(*sheet, 1102), 1);
        auto* page = qobject_cast<OPageRecipe*>(sheet->GetActivePage());
        QCOMPARE(page->ShownProfile(), 1);
        const OCfgProfile& first = sheet->m_config.m_Profile[0];
        QCOMPARE(first.m_szName, "Gasoline");
        QCOMPARE(first.m_dReLow, 4000.0);
        QCOMPARE(first.m_dForward[0], 0.25);
        QCOMPARE(Edit(*sheet, 1117)->text(), QString());
        QCOMPARE(Edit(*sheet, 1118)->text(), QStringLiteral("5000000.000"));
        // Coefficients use a scientific format with trailing blanks; the whole text is compared,
        // padding included.
        QCOMPARE(Edit(*sheet, 1110)->text(), QStringLiteral("0.00000000000000e+000   "));
        QVERIFY(Messages().empty());
    }

    // One bad number blocks the profile switch. The message is shown, the list goes back to
    // profile 1, every typed text stays, nothing is stored for the other profile, and the page
    // cannot be left either. Once the text is fixed, the same pick stores both typed texts into
    // profile 1 and switches.
    void profilesSwitchWithBadTextKeepsTheProfile()
    {
        auto sheet = Open(QStringLiteral("Profiles"));
        auto* page = qobject_cast<OPageRecipe*>(sheet->GetActivePage());
        Type(*sheet, {"1117=Typed", "1116=abc"});
        Pick(Combo(*sheet, 1102), 1);
        QCOMPARE(Messages(), std::vector<std::string>{"Please enter a number."});
        QCOMPARE(page->ShownProfile(), 0);
        QCOMPARE(Combo(*sheet, 1102)->currentIndex(), 0);
        QCOMPARE(Edit(*sheet, 1116)->text(), QStringLiteral("abc"));
        QCOMPARE(Edit(*sheet, 1117)->text(), QStringLiteral("Typed"));
        QCOMPARE(sheet->m_config.m_Profile[1].m_szName, ""); // nothing went to profile 2
        QVERIFY(!sheet->SetActivePage(0));                   // nor may the page be left

        Edit(*sheet, 1116)->setText(QStringLiteral("12"));
        Pick(Combo(*sheet, 1102), 1);
        QCOMPARE(page->ShownProfile(), 1);
        QCOMPARE(sheet->m_config.m_Profile[0].m_dReLow, 12.0);
        QCOMPARE(sheet->m_config.m_Profile[0].m_szName, "Typed");
    }

    // The forward set is shown first, with radio 1324 checked. Switching direction stores the
    // typed coefficients into the set being left and loads the other one. Edits 1110 and 1134 hold
    // coefficients 0 and 7 here.
    void profilesDirectionSwitchKeepsTypedCoefficients()
    {
        TestUnit().Images().m_Config.m_Profile[0].m_dReverse[7] = -2.5;
        auto sheet = Open(QStringLiteral("Profiles"));
        auto* page = qobject_cast<OPageRecipe*>(sheet->GetActivePage());
        QVERIFY(Ctl<QRadioButton>(*sheet, 1324)->isChecked());
        Type(*sheet, {"1110=1.5", "1134=3e-7"});
        Ctl<QRadioButton>(*sheet, 1325)->click();
        QCOMPARE(page->ShownDirection(), 1);
        const OCfgProfile& p = sheet->m_config.m_Profile[0];
        QCOMPARE(p.m_dForward[0], 1.5);
        QCOMPARE(p.m_dForward[7], 3e-7);
        QCOMPARE(p.m_dReverse[0], 0.0);
        // The value is compared as a number, so the check does not depend on the coefficient
        // format; -2.5 is reverse coefficient 7, loaded by the switch.
        QCOMPARE(Edit(*sheet, 1134)->text().toDouble(), -2.5);

        // Typed into the reverse set, then back.
        Edit(*sheet, 1110)->setText(QStringLiteral("-0.75"));
        // Switching back stores -0.75 into reverse coefficient 0 and shows forward coefficient 0
        // again, the 1.5 typed earlier.
        Ctl<QRadioButton>(*sheet, 1324)->click();
        QCOMPARE(page->ShownDirection(), 0);
        QCOMPARE(p.m_dReverse[0], -0.75);
        QCOMPARE(Edit(*sheet, 1110)->text().toDouble(), 1.5);
        QVERIFY(Messages().empty());
    }

    // A bad coefficient keeps the forward set. The click on radio 1325 is undone, so 1324 is
    // checked again, and both texts stay as typed, the valid 777 included.
    void profilesDirectionSwitchWithBadTextStays()
    {
        auto sheet = Open(QStringLiteral("Profiles"));
        auto* page = qobject_cast<OPageRecipe*>(sheet->GetActivePage());
        Type(*sheet, {"1111=x", "1115=777"});
        Ctl<QRadioButton>(*sheet, 1325)->click();
        QCOMPARE(Messages(), std::vector<std::string>{"Please enter a number."});
        QCOMPARE(page->ShownDirection(), 0);
        QVERIFY(Ctl<QRadioButton>(*sheet, 1324)->isChecked());
        QVERIFY(!Ctl<QRadioButton>(*sheet, 1325)->isChecked());
        QCOMPARE(Edit(*sheet, 1111)->text(), QStringLiteral("x"));
        QCOMPARE(Edit(*sheet, 1115)->text(), QStringLiteral("777"));
    }

    // stored is m_bUseViscosityPoints in the image, shown is the index chosen in list 1121, and
    // pointsEnabled is whether the point controls are enabled.
    void profilesEntryOption_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("pointsEnabled");
        QTest::newRow("direct entry") << 0 << 0 << false;
        QTest::newRow("from points") << 1 << 1 << true;
        // Any stored value other than 0 or 1 is shown as direct entry, and after OnKillActive it
        // is saved as 0.
        QTest::newRow("unknown 5") << 5 << 0 << false;
        QTest::newRow("unknown -1") << -1 << 0 << false;
    }

    // The two groups of controls are enabled opposite to each other: the first group only for
    // entry from points, the second only for direct entry.
    void profilesEntryOption()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(bool, pointsEnabled);
        TestUnit().Images().m_Config.m_Profile[0].m_bUseViscosityPoints = stored;
        auto sheet = Open(QStringLiteral("Profiles"));
        QCOMPARE(Combo(*sheet, 1121)->currentIndex(), shown);
        for (int id : {1128, 1129, 1105, 1106, 1107, 1108, 1316})
            QCOMPARE(Ctl<QWidget>(*sheet, id)->isEnabled(), pointsEnabled);
        for (int id : {1123, 1124, 1103, 1104})
            QCOMPARE(Ctl<QWidget>(*sheet, id)->isEnabled(), !pointsEnabled);
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        // Saving writes the shown choice, so an unknown stored value such as 5 or -1 is replaced
        // by 0.
        QCOMPARE(sheet->m_config.m_Profile[0].m_bUseViscosityPoints, shown);

        // Choosing the other option applies the rule at once.
        Pick(Combo(*sheet, 1121), 1 - shown);
        QCOMPARE(sheet->m_config.m_Profile[0].m_bUseViscosityPoints, 1 - shown);
        QCOMPARE(Ctl<QWidget>(*sheet, 1105)->isEnabled(), !pointsEnabled);
        QCOMPARE(Ctl<QWidget>(*sheet, 1103)->isEnabled(), pointsEnabled);
    }

    // Temperature points are stored in degrees C and shown in the unit chosen on the General page;
    // unit 2 shows the °F label.
    void profilesTemperaturePointsInTheDisplayUnit()
    {
        TestUnit().Images().m_Config.m_General.m_nUnitTemperature = 2; // F
        TestUnit().Images().m_Config.m_Profile[0].m_fCalTemperature[0] = 0;
        TestUnit().Images().m_Config.m_Profile[0].m_fCalTemperature[1] = -0.0004f;
        auto sheet = Open(QStringLiteral("Profiles"));
        QCOMPARE(Ctl<QLabel>(*sheet, 1316)->text(), QStringLiteral("\u00b0F"));
        // The stored 0 °C shows as 32.000 °F.
        QCOMPARE(Edit(*sheet, 1105)->text(), QStringLiteral("32.000"));
        Edit(*sheet, 1106)->setText(QStringLiteral("212"));
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        // 212 °F converts back to (212 - 32) × 5 / 9 = 100 °C. QCOMPARE on floats uses a fuzzy
        // comparison.
        QCOMPARE(sheet->m_config.m_Profile[0].m_fCalTemperature[1], 100.0f);
    }

    // The points dialog opens for the profile and direction currently shown: profile 2, the stored
    // active one, in reverse. It gets the point from m_fFitKFactor[1][0], and its 101.5 shows as
    // "101.500". Whatever happens in the dialog, the page reloads the coefficients afterwards.
    void profilesCalibrationPointsOpenOnTheShownProfileAndDirection()
    {
        TestUnit().Images().m_Config.m_Flow.m_nActiveProfile = 1;
        TestUnit().Images().m_Config.m_Flow.m_fMaxKFactorChange = 10; // no percent warning
        TestUnit().Images().m_Config.m_Flow.m_fKFactor = 100;
        TestUnit().Images().m_Config.m_Profile[1].m_fFitKFactor[1][0] = 101.5f; // reverse, point 1
        auto sheet = Open(QStringLiteral("Profiles"));
        Ctl<QRadioButton>(*sheet, 1325)->click();
        Edit(*sheet, 1110)->setText(QStringLiteral("0.5"));
        OModalAnswer answer(
            [&](QDialog* dlg)
            {
                // Each callback checks the dialog's object name first, so a different dialog fails
                // at once.
                QCOMPARE(dlg->objectName(), QStringLiteral("id169"));
                QCOMPARE(DialogText(dlg, 1359), QStringLiteral("101.500"));
                // What was typed went to the profile before the dialog came up.
                QCOMPARE(sheet->m_config.m_Profile[1].m_dReverse[0], 0.5);
                // As a fit would: new coefficients, then Cancel.
                sheet->m_config.m_Profile[1].m_dReverse[1] = 7.25;
                dlg->reject();
            });
        Ctl<QPushButton>(*sheet, 1344)->click();
        // Exactly one dialog came up, so the callback's checks really ran.
        QCOMPARE(answer.Seen(), 1);
        // Edit 1111 shows reverse coefficient 1, which the callback changed to 7.25 while the
        // dialog was open.
        QCOMPARE(Edit(*sheet, 1111)->text().toDouble(), 7.25);
        QVERIFY(Messages().empty());
    }

    // The look-up dialog, id168, shows the first look-up point of the profile shown, 42.5 as
    // "42.500". Before the dialog comes up, the page stores the Re low typed just before the
    // click.
    void profilesLookupPointsOpenOnTheShownProfile()
    {
        TestUnit().Images().m_Config.m_Profile[0].m_Lookup[0].m_fKFactor = 42.5f;
        auto sheet = Open(QStringLiteral("Profiles"));
        Edit(*sheet, 1116)->setText(QStringLiteral("5000"));
        OModalAnswer answer(
            [&](QDialog* dlg)
            {
                QCOMPARE(dlg->objectName(), QStringLiteral("id168"));
                QCOMPARE(DialogText(dlg, 1344), QStringLiteral("42.500"));
                QCOMPARE(sheet->m_config.m_Profile[0].m_dReLow, 5000.0);
                dlg->reject();
            });
        Ctl<QPushButton>(*sheet, 1343)->click();
        QCOMPARE(answer.Seen(), 1);
    }

    void profilesCalibrationDialogsWaitForValidText_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("calibration points") << 1344;
        QTest::newRow("look-up points") << 1343;
    }

    // Each dialog button first stores all the page's texts; one bad number ("warm") means no
    // dialog, a single message, and both texts left as typed, the valid "9000" included.
    void profilesCalibrationDialogsWaitForValidText()
    {
        QFETCH(int, button);
        auto sheet = Open(QStringLiteral("Profiles"));
        Type(*sheet, {"1105=warm", "1118=9000"});
        OModalAnswer answer([](QDialog* dlg) { dlg->reject(); });
        Ctl<QPushButton>(*sheet, button)->click();
        QCOMPARE(answer.Seen(), 0);
        QCOMPARE(Messages(), std::vector<std::string>{"Please enter a number."});
        QCOMPARE(Edit(*sheet, 1105)->text(), QStringLiteral("warm"));
        QCOMPARE(Edit(*sheet, 1118)->text(), QStringLiteral("9000"));
    }

    // ---- Digital I/O ---------------------------------------------------------------------------

    void outputContactBits_data()
    {
        QTest::addColumn<int>("box");
        // The map column indexes the four maps in the same order as the maps() vector in the test
        // below.
        QTest::addColumn<int>("map"); // 0 latched 1, 1 latched 2, 2 instantaneous 1, 3 inst. 2
        QTest::addColumn<int>("bit");
        QTest::newRow("Batch End, instantaneous 2") << 1153 << 3 << 30;
        QTest::newRow("Missing Pulse A, latched 1") << 1101 << 0 << 0;
        QTest::newRow("Min Reynolds, instantaneous 1") << 1131 << 2 << 18;
        QTest::newRow("Max Reynolds, latched 2") << 1195 << 1 << 19;
        QTest::newRow("NV RAM CRC, latched 2") << 1219 << 1 << 29;
        QTest::newRow("W&M Program Mode, instantaneous 1") << 1130 << 2 << 17;
        QTest::newRow("No-Flow, instantaneous 2") << 1200 << 3 << 14;
    }

    // Checking a box sets its condition's bit in its own map only, and unchecking clears it again;
    // every other bit of all four maps, set or not, comes through unchanged. LeaveAndReturn does
    // the storing and the reloading.
    void outputContactBits()
    {
        QFETCH(int, box);
        QFETCH(int, map);
        QFETCH(int, bit);
        // Other bits set in every map, the unused ones among them, must survive.
        const uint32_t others = 0x80300005u & ~(uint32_t(1) << bit);
        OCfgIO& io = TestUnit().Images().m_Config.m_IO;
        io.m_dwLatchedMap[0] = io.m_dwLatchedMap[1] = others;
        io.m_dwInstantMap[0] = io.m_dwInstantMap[1] = others;
        auto sheet = Open(QStringLiteral("Digital I/O"));
        auto maps = [&]
        {
            const OCfgIO& w = sheet->m_config.m_IO;
            return std::vector<uint32_t>{w.m_dwLatchedMap[0], w.m_dwLatchedMap[1],
                                         w.m_dwInstantMap[0], w.m_dwInstantMap[1]};
        };
        QVERIFY(!Ctl<QCheckBox>(*sheet, box)->isChecked());
        Ctl<QCheckBox>(*sheet, box)->setChecked(true);
        QVERIFY(LeaveAndReturn(*sheet));
        std::vector<uint32_t> expected(4, others);
        // Only the map picked by the row gains the bit; the other three stay equal to the pattern.
        expected[size_t(map)] |= uint32_t(1) << bit;
        QCOMPARE(maps(), expected);
        // After the return, the reloaded box shows the bit it stored.
        QVERIFY(Ctl<QCheckBox>(*sheet, box)->isChecked());

        Ctl<QCheckBox>(*sheet, box)->setChecked(false);
        QVERIFY(LeaveAndReturn(*sheet));
        QCOMPARE(maps(), std::vector<uint32_t>(4, others));
    }

    // Checks the page's output table itself, then loads all-ones maps to show that every box reads
    // its bit and that saving writes the maps back bit for bit.
    void outputContactTableCoversEveryCondition()
    {
        // Each condition's bit once, each box once; 20, 21 and 31 unused.
        uint32_t bits = 0;
        QSet<int> ids;
        int boxes = 0;
        for (const auto& row : OPageDigitalIO::s_outputRows)
        {
            // Each row's mask must be exactly its own bit.
            QCOMPARE(row.m_dwMask, uint32_t(1) << row.m_nBit);
            // A bit already collected means two rows share a condition bit; the row's label is
            // reported.
            QVERIFY2(!(bits & row.m_dwMask), row.m_pszLabel);
            bits |= row.m_dwMask;
            // An id of 0 marks a map with no box for that condition; it is not counted.
            for (int id : {row.m_nInstant1, row.m_nInstant2, row.m_nLatched1, row.m_nLatched2})
                if (id != 0)
                {
                    ids.insert(id);
                    ++boxes;
                }
        }
        // All 32 bits except 20, 21 and 31. With no bit used twice and one bit per row, the table
        // has exactly 29 rows.
        QCOMPARE(bits, ~(uint32_t(1) << 20 | uint32_t(1) << 21 | uint32_t(1) << 31));
        // Equal counts mean no box id appears twice across all rows and maps.
        QCOMPARE(ids.size(), boxes);
        // 29 rows × 4 maps = 116 slots; 108 boxes means exactly eight slots have no box.
        QCOMPARE(boxes, 29 * 4 - 4 * 2);

        // All set loads every box checked and saves back unchanged.
        OCfgIO& io = TestUnit().Images().m_Config.m_IO;
        io.m_dwLatchedMap[0] = io.m_dwLatchedMap[1] = 0xFFFFFFFFu;
        io.m_dwInstantMap[0] = io.m_dwInstantMap[1] = 0xFFFFFFFFu;
        auto sheet = Open(QStringLiteral("Digital I/O"));
        for (int id : ids)
            QVERIFY2(Ctl<QCheckBox>(*sheet, id)->isChecked(), qPrintable(QString::number(id)));
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        // The three unused bits have no box, but they still survive the save, since the whole
        // configuration compares equal.
        QVERIFY(sheet->m_config.IsEqual(TestUnit().Images().m_Config));
    }

    void inputContacts_data()
    {
        QTest::addColumn<bool>("wmProtect");
        QTest::addColumn<int>("compensation");
        // stored and saved are the three entries of m_nInputMap before opening and after
        // OnKillActive.
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QList<int>>("saved");
        QTest::addColumn<bool>("wmKeyShown");
        QTest::addColumn<bool>("viscometerShown");
        QTest::newRow("W&M key claims input 1")
            << true << 0 << QList<int>{2, 1, 3} << QList<int>{4, 1, 3} << true << false;
        QTest::newRow("W&M off frees input 1")
            << false << 0 << QList<int>{4, 2, 1} << QList<int>{0, 2, 1} << false << false;
        QTest::newRow("viscometer keeps input 2")
            << false << 1 << QList<int>{1, 3, 0} << QList<int>{1, 3, 0} << false << true;
        QTest::newRow("both claimed")
            << true << 1 << QList<int>{0, 4, 2} << QList<int>{4, 4, 2} << true << true;
        // Not in the list: nothing selected, and the stored value stays.
        QTest::newRow("value not offered stays")
            << false << 2 << QList<int>{0, 4, 4} << QList<int>{0, 4, 4} << false << false;
    }

    // When a claim applies, a fixed label replaces the list for that input: 1331 replaces 1057 and
    // 1330 replaces 1059. List 1061 is always shown. The saved maps must also pass IsValid.
    void inputContacts()
    {
        QFETCH(bool, wmProtect);
        QFETCH(int, compensation);
        QFETCH(QList<int>, stored);
        QFETCH(QList<int>, saved);
        QFETCH(bool, wmKeyShown);
        QFETCH(bool, viscometerShown);
        TestUnit().Images().m_Config.m_General.m_bWMWriteProtect = wmProtect;
        TestUnit().Images().m_Config.m_Flow.m_nCompensation = uint32_t(compensation);
        for (int i = 0; i < 3; ++i)
            TestUnit().Images().m_Config.m_IO.m_nInputMap[i] = uint32_t(stored[i]);
        auto sheet = Open(QStringLiteral("Digital I/O"));
        // isVisible works here because Open showed the sheet.
        QCOMPARE(Ctl<QWidget>(*sheet, 1331)->isVisible(), wmKeyShown);
        QCOMPARE(Ctl<QWidget>(*sheet, 1057)->isVisible(), !wmKeyShown);
        QCOMPARE(Ctl<QWidget>(*sheet, 1330)->isVisible(), viscometerShown);
        QCOMPARE(Ctl<QWidget>(*sheet, 1059)->isVisible(), !viscometerShown);
        QVERIFY(Ctl<QWidget>(*sheet, 1061)->isVisible());
        QCOMPARE(Ctl<QLabel>(*sheet, 1331)->text(), QStringLiteral("Weights And Measures Key"));
        QCOMPARE(Ctl<QLabel>(*sheet, 1330)->text(), QStringLiteral("Viscometer Input"));
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(sheet->m_config.m_IO.m_nInputMap[i], uint32_t(saved[i]));
        QVERIFY(sheet->m_config.IsValid());
    }

    // Choosing by setCurrentIndex alone, without activated, is enough for the input lists: each
    // entry's index is stored as its map value, so indexes 3, 2, 1 save as 3, 2, 1.
    void inputContactChoicesAreStored()
    {
        auto sheet = Open(QStringLiteral("Digital I/O"));
        Combo(*sheet, 1057)->setCurrentIndex(3);
        Combo(*sheet, 1059)->setCurrentIndex(2);
        Combo(*sheet, 1061)->setCurrentIndex(1);
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        const uint32_t* maps = sheet->m_config.m_IO.m_nInputMap;
        QCOMPARE((std::vector<uint32_t>{maps[0], maps[1], maps[2]}),
                 (std::vector<uint32_t>{3, 2, 1}));
    }

    // Write protection ticked on General reaches Digital I/O through the sheet's configuration,
    // with no commit. The switch is allowed, the key label replaces list 1057, and the stored 1 on
    // input 1 becomes the claimed 4.
    void writeProtectionOnTheGeneralPageClaimsInput1()
    {
        TestUnit().Images().m_Config.m_IO.m_nInputMap[0] = 1;
        auto sheet = Open(QStringLiteral("General"));
        Ctl<QCheckBox>(*sheet, 1098)->setChecked(true);
        QVERIFY(sheet->SetActivePage(PageIndex(*sheet, QStringLiteral("Digital I/O"))));
        QVERIFY(Ctl<QWidget>(*sheet, 1331)->isVisible());
        QVERIFY(!Ctl<QWidget>(*sheet, 1057)->isVisible());
        QCOMPARE(sheet->m_config.m_IO.m_nInputMap[0], uint32_t(4));
    }

    // The unit's texts are Windows-1252: shown as characters, typed ones
    // stored as its bytes, one it cannot hold refused by name, and a text
    // left alone keeps its bytes (an undefined one shows as U+FFFD).
    void generalTextsAreTheUnitsCharacters()
    {
        // The raw bytes are written before opening; edits 1000 and 1003 must show them as
        // characters.
        OCfgGeneral& unit = TestUnit().Images().m_Config.m_General;
        CopyText(unit.m_szCompanyName, "Caf\xE9 \x80uro");
        CopyText(unit.m_szMeterLocation, "Pier \x81");
        auto sheet = Open(QStringLiteral("General"));
        QCOMPARE(Edit(*sheet, 1000)->text(), QStringLiteral("Café €uro"));
        QCOMPARE(Edit(*sheet, 1003)->text(), QStringLiteral("Pier \uFFFD"));

        Edit(*sheet, 1004)->setText(QStringLiteral("Zażółć"));
        // A character the unit cannot hold makes leaving fail. The message names the field, the
        // character and its code point, focus goes back to that edit, and nothing is stored for
        // it.
        QVERIFY(!sheet->GetActivePage()->OnKillActive());
        QCOMPARE(Messages(), std::vector<std::string>{"Meter ID: the unit cannot hold \"ż\" "
                                                      "(U+017C); its texts are Windows-1252."});
        QCOMPARE(sheet->GetActivePage()->focusWidget(), Edit(*sheet, 1004));
        QCOMPARE(sheet->m_config.m_General.m_szMeterId, "");

        Edit(*sheet, 1004)->setText(QStringLiteral("“Nº 5”"));
        // Characters outside ASCII that the code page has are accepted, one stored byte each.
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        const OCfgGeneral& g = sheet->m_config.m_General;
        QCOMPARE(g.m_szMeterId, "\x93N\xBA 5\x94");
        // Edits left untouched store their original bytes, even the one shown as U+FFFD, so the
        // shown replacement character is never written back.
        QCOMPARE(g.m_szCompanyName, "Caf\xE9 \x80uro");
        QCOMPARE(g.m_szMeterLocation, "Pier \x81");
    }

    // ---- Alarms --------------------------------------------------------------------------------

    void alarmCorrections_data()
    {
        // typed holds "id=text" entries as in Type, message is the single expected message or ""
        // for none, and shownAfter holds the edit texts expected after correction.
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("shownAfter");
        QTest::newRow("flow") << QStringList{"1090=20", "1091=10"}
                              << "Invalid maximum flow rate.\n\nThe maximum flow rate will be set "
                                 "to the minimum flow rate value."
                              << QStringList{"1090=20.000", "1091=20.000"};
        // Frequency edits show two decimals; the other alarm edits show three.
        QTest::newRow("input frequency") << QStringList{"1084=5", "1085=4.99"}
                                         << "Invalid maximum input frequency.\n\nThe maximum "
                                            "input frequency will be set to the minimum input "
                                            "frequency value."
                                         << QStringList{"1085=5.00"};
        QTest::newRow("4 to 20") << QStringList{"1094=12", "1096=-1"}
                                 << "Invalid maximum 4 to 20 input.\n\nThe maximum 4 to 20 input "
                                    "will be set to the minimum 4 to 20 input value."
                                 << QStringList{"1096=12.000"};
        // With more than one pair, each invalid maximum gets its own line, followed by a plural
        // closing sentence.
        QTest::newRow("two pairs") << QStringList{"1086=30", "1087=10", "1092=7", "1093=6.5"}
                                   << "Invalid maximum temperature.\nInvalid maximum compensated "
                                      "flow rate.\n\nThe invalid maximums will be set to their "
                                      "respective minimum values."
                                   << QStringList{"1087=30.000", "1093=7.000"};
        QTest::newRow("three pairs")
            << QStringList{"1084=1", "1085=0", "1088=2", "1089=1", "1090=1", "1091=0"}
            << "Invalid maximum input frequency.\nInvalid maximum "
               "viscosity.\nInvalid maximum flow rate.\n\nThe invalid "
               "maximums will be set to their respective minimum values."
            << QStringList{"1085=1.00", "1089=2.000", "1091=1.000"};
        // A maximum equal to its minimum is valid, and no correction is made.
        QTest::newRow("equal passes") << QStringList{"1088=3", "1089=3", "1084=0.5", "1085=0.5"}
                                      << "" << QStringList{"1089=3.000", "1085=0.50"};
        QTest::newRow("negative temperatures in order")
            << QStringList{"1086=-40", "1087=-10"} << "" << QStringList{"1087=-10.000"};
    }

    // Input mode 1 enables the 4 to 20 edits, as alarmUnitsAndInputMode shows, so that row's texts
    // can be typed. A maximum below its minimum is raised to the minimum when the page is left;
    // the page says so once and never refuses.
    void alarmCorrections()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        QFETCH(QStringList, shownAfter);
        TestUnit().Images().m_Config.m_IO.m_Input.m_nMode = 1;
        auto sheet = Open(QStringLiteral("Alarms"));
        Type(*sheet, typed);
        // The correction never refuses: the page is left.
        QVERIFY(LeaveAndReturn(*sheet));
        // Messages keeps everything shown during the test, so the next check also counts the first
        // leave.
        if (message.isEmpty())
            QVERIFY(Messages().empty());
        else
            QCOMPARE(Messages(), std::vector<std::string>{message.toStdString()});
        for (const QString& shown : shownAfter)
        {
            const QStringList parts = shown.split(QLatin1Char('='));
            QCOMPARE(Edit(*sheet, parts[0].toInt())->text(), parts[1]);
        }
        // The corrected configuration gives nothing more to say.
        QVERIFY(LeaveAndReturn(*sheet));
        // The count stays at one, so the corrected values raise nothing on the second leave.
        QCOMPARE(Messages().size(), message.isEmpty() ? size_t(0) : size_t(1));
    }

    // The same correction runs when the page opens on stored limits, before anything is typed. A
    // NaN maximum is corrected too, although no ordering comparison with NaN is true.
    void alarmCorrectionOfStoredLimits()
    {
        OCfgAlarmLimits& a = TestUnit().Images().m_Config.m_AlarmLimits;
        a.m_fMinViscosity = 5;
        a.m_fMaxViscosity = 4;
        a.m_fMinCompFlow = 1;
        a.m_fMaxCompFlow = std::numeric_limits<float>::quiet_NaN();
        auto sheet = Open(QStringLiteral("Alarms"));
        QCOMPARE(Messages(),
                 std::vector<std::string>{"Invalid maximum viscosity.\nInvalid maximum "
                                          "compensated flow rate.\n\nThe invalid maximums will be "
                                          "set to their respective minimum values."});
        QCOMPARE(sheet->m_config.m_AlarmLimits.m_fMaxViscosity, 5.0f);
        QCOMPARE(sheet->m_config.m_AlarmLimits.m_fMaxCompFlow, 1.0f);
    }

    void alarmUnitsAndInputMode_data()
    {
        // temperatureUnit, volume and time are General's unit codes, and zeroDegrees is 0 °C in
        // the unit shown.
        QTest::addColumn<int>("temperatureUnit");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("inputMode");
        QTest::addColumn<QString>("temperatureLabel");
        QTest::addColumn<QString>("flowLabel");
        QTest::addColumn<QString>("zeroDegrees");
        QTest::newRow("C, gal/hr, generic") << 0 << 0 << 0 << 1 << "°C"
                                            << "gal/hr"
                                            << "0.000";
        QTest::newRow("K, m3/min, off") << 1 << 3 << 1 << 0 << "K"
                                        << "m3/min"
                                        << "273.160";
        QTest::newRow("F, bbl/hr, mode 2") << 2 << 1 << 0 << 2 << "°F"
                                           << "bbl/hr"
                                           << "32.000";
        // Unit 3 falls back to the °C label and to 0.000 for 0 °C.
        QTest::newRow("blank unit shows C") << 3 << 4 << 1 << 3 << "°C"
                                            << "L/min"
                                            << "0.000";
    }

    // The labels follow the General units, and only input mode 1 enables the 4 to 20 edits.
    // Temperatures are shown in the chosen unit and stored in °C.
    void alarmUnitsAndInputMode()
    {
        QFETCH(int, temperatureUnit);
        QFETCH(int, volume);
        QFETCH(int, time);
        QFETCH(int, inputMode);
        QFETCH(QString, temperatureLabel);
        QFETCH(QString, flowLabel);
        QFETCH(QString, zeroDegrees);
        OCfgGeneral& g = TestUnit().Images().m_Config.m_General;
        g.m_nUnitTemperature = uint32_t(temperatureUnit);
        g.m_nUnitVolume = uint32_t(volume);
        g.m_nUnitTime = uint32_t(time);
        TestUnit().Images().m_Config.m_IO.m_Input.m_nMode = uint32_t(inputMode);
        auto sheet = Open(QStringLiteral("Alarms"));
        QCOMPARE(Ctl<QLabel>(*sheet, 1321)->text(), temperatureLabel);
        QCOMPARE(Ctl<QLabel>(*sheet, 1323)->text(), flowLabel);
        QCOMPARE(Ctl<QLabel>(*sheet, 1322)->text(), flowLabel);
        QCOMPARE(Edit(*sheet, 1086)->text(), zeroDegrees);
        QCOMPARE(Edit(*sheet, 1094)->isEnabled(), inputMode == 1);
        QCOMPARE(Edit(*sheet, 1096)->isEnabled(), inputMode == 1);
        // Typed in the display unit, stored in degrees C.
        Edit(*sheet, 1087)->setText(zeroDegrees);
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        // Typing the display-unit value of 0 °C, such as 273.160 K, must store about 0 °C; the
        // tolerance allows for rounding in the float conversion.
        QVERIFY(std::fabs(sheet->m_config.m_AlarmLimits.m_fMaxTemperature) < 1e-4f);
    }

    // ---- Communication -------------------------------------------------------------------------

    void communicationParityFollowsRtu_data()
    {
        // typeId is a Modbus type list and parityId is the parity list that goes with it, for the
        // unit and for the PC.
        QTest::addColumn<int>("typeId");
        QTest::addColumn<int>("parityId");
        QTest::newRow("unit") << 1043 << 1045;
        QTest::newRow("PC") << 1046 << 1051;
    }

    // Under RTU, parity is forced to None and disabled, for the unit's settings and for the PC's
    // copy. The forced value is written into both when the page opens, not only when it is left.
    // Switching to ASCII enables the list, and going back to RTU resets it.
    void communicationParityFollowsRtu()
    {
        QFETCH(int, typeId);
        QFETCH(int, parityId);
        TestUnit().Images().m_Config.m_Communication.m_nProtocol = 0;
        TestUnit().Images().m_Config.m_Communication.m_nParity = 2;
        g_CommSettings.m_nModbusType = OFraming::Rtu;
        g_CommSettings.m_nParity = OParity::Even;
        auto sheet = Open(QStringLiteral("Communication"));
        // A stored "Even" under RTU becomes "None", greyed.
        QCOMPARE(Combo(*sheet, parityId)->currentText(), QStringLiteral("None"));
        QVERIFY(!Combo(*sheet, parityId)->isEnabled());
        QCOMPARE(sheet->m_config.m_Communication.m_nParity, uint32_t(0));
        QCOMPARE(sheet->m_pcSettings.m_nParity, OParity::None);

        Pick(Combo(*sheet, typeId), 1); // ASCII
        QVERIFY(Combo(*sheet, parityId)->isEnabled());
        Combo(*sheet, parityId)->setCurrentIndex(2);
        Pick(Combo(*sheet, typeId), 0); // RTU again
        // Going back to RTU discards the parity chosen under ASCII.
        QCOMPARE(Combo(*sheet, parityId)->currentIndex(), 0);
        QVERIFY(!Combo(*sheet, parityId)->isEnabled());
        QVERIFY(Messages().empty());
    }

    // Unlike the profile switch, a bad RTS delay does not stop the type change: the message is
    // shown, yet RTU is applied and parity forced to None. The bad text stays until it is
    // corrected, after which OnKillActive stores protocol 0, parity 0 and the delay.
    void communicationModbusTypeWithBadTextKeepsIt()
    {
        TestUnit().Images().m_Config.m_Communication.m_nProtocol = 1;
        TestUnit().Images().m_Config.m_Communication.m_nParity = 1;
        auto sheet = Open(QStringLiteral("Communication"));
        Edit(*sheet, 1048)->setText(QStringLiteral("fast"));
        Pick(Combo(*sheet, 1043), 0);
        QCOMPARE(Messages(), std::vector<std::string>{"Please enter an integer."});
        QCOMPARE(Edit(*sheet, 1048)->text(), QStringLiteral("fast"));
        QCOMPARE(Combo(*sheet, 1045)->currentIndex(), 0);
        QVERIFY(!Combo(*sheet, 1045)->isEnabled());
        Edit(*sheet, 1048)->setText(QStringLiteral("20"));
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        const OCfgCommunication& c = sheet->m_config.m_Communication;
        QCOMPARE(c.m_nProtocol, uint32_t(0));
        QCOMPARE(c.m_nParity, uint32_t(0));
        QCOMPARE(c.m_nRtsDelay, int16_t(20));
    }

    void communicationRanges_data()
    {
        // id is the edit, text is what is typed into it, and message is the expected refusal.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // "" when accepted
        // The ranges are inclusive: RTS delay 1048 is 0–100, unit ID 1047 is 1–255, and PC unit ID
        // 1052 is 0–255.
        QTest::newRow("RTS delay 0") << 1048 << "0"
                                     << "";
        QTest::newRow("RTS delay 100") << 1048 << "100"
                                       << "";
        QTest::newRow("RTS delay 101") << 1048 << "101"
                                       << "Please enter an integer between 0 and 100.";
        QTest::newRow("RTS delay -1") << 1048 << "-1"
                                      << "Please enter an integer between 0 and 100.";
        // Text that is not an integer, such as "1.5" or an empty edit, gets the plain integer
        // message instead of the range one.
        QTest::newRow("RTS delay not a number") << 1048 << "1.5"
                                                << "Please enter an integer.";
        QTest::newRow("unit ID 1") << 1047 << "1"
                                   << "";
        QTest::newRow("unit ID 255") << 1047 << "255"
                                     << "";
        QTest::newRow("unit ID 0") << 1047 << "0"
                                   << "Please enter an integer between 1 and 255.";
        QTest::newRow("unit ID 256") << 1047 << "256"
                                     << "Please enter an integer between 1 and 255.";
        QTest::newRow("PC unit ID 0") << 1052 << "0"
                                      << "";
        QTest::newRow("PC unit ID 255") << 1052 << "255"
                                        << "";
        QTest::newRow("PC unit ID 256") << 1052 << "256"
                                        << "Please enter an integer between 0 and 255.";
        QTest::newRow("PC unit ID empty") << 1052 << ""
                                          << "Please enter an integer.";
    }

    // Communication is the last page, so page 0 is always a different page to leave for. An
    // accepted value is stored, while a refused one keeps the page, one message and the text as
    // typed.
    void communicationRanges()
    {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QString, message);
        auto sheet = Open(QStringLiteral("Communication"));
        Edit(*sheet, id)->setText(text);
        const bool left = sheet->SetActivePage(0);
        QCOMPARE(left, message.isEmpty());
        if (message.isEmpty())
        {
            QVERIFY(Messages().empty());
            const long value = text.toLong();
            const OConfigImage& config = sheet->m_config;
            // The value is read from the field that belongs to the edit: the unit's RTS delay or
            // unit ID, or the PC copy's unit ID.
            QCOMPARE(long(id == 1048   ? config.m_Communication.m_nRtsDelay
                          : id == 1047 ? config.m_Communication.m_nUnitId
                                       : sheet->m_pcSettings.m_nUnitId),
                     value);
        }
        else
        {
            QCOMPARE(Messages(), std::vector<std::string>{message.toStdString()});
            QCOMPARE(sheet->GetActivePage()->Title(), QStringLiteral("Communication"));
            QCOMPARE(Edit(*sheet, id)->text(), text);
        }
    }

    // The PC settings are edited in the sheet's copy, m_pcSettings, while the unit's own baud
    // rate, list 1044, goes to m_config. The expected values show that the port, baud and parity
    // lists store their indexes; for example, baud index 3 shows as "9600".
    void communicationPcSettingsGoToTheCopy()
    {
        g_CommSettings = OCommSettings{7, OFraming::Ascii, 0, 3, OParity::Odd, 7, OStopBits::One};
        auto sheet = Open(QStringLiteral("Communication"));
        QCOMPARE(Combo(*sheet, 1049)->currentText(), QStringLiteral("COM 1"));
        QCOMPARE(Combo(*sheet, 1050)->currentText(), QStringLiteral("9600"));
        QCOMPARE(Combo(*sheet, 1051)->currentText(), QStringLiteral("Odd"));
        QCOMPARE(Edit(*sheet, 1052)->text(), QStringLiteral("7"));
        Combo(*sheet, 1049)->setCurrentIndex(2);
        Combo(*sheet, 1050)->setCurrentIndex(4);
        Combo(*sheet, 1051)->setCurrentIndex(2);
        Combo(*sheet, 1044)->setCurrentIndex(1);
        Edit(*sheet, 1052)->setText(QStringLiteral("12"));
        QVERIFY(sheet->GetActivePage()->OnKillActive());
        // Compared with the starting settings, the unit ID becomes 12 and the next three changed
        // values are the indexes picked for lists 1049, 1050 and 1051.
        const OCommSettings expected{12, OFraming::Ascii, 2, 4, OParity::Even, 7, OStopBits::One};
        QVERIFY(sheet->m_pcSettings == expected);
        QCOMPARE(sheet->m_config.m_Communication.m_nBaudRate, uint32_t(1));
        // Only a commit reaches the program's settings.
        QCOMPARE(g_CommSettings.m_nUnitId, 7);
        // CommitChanges copies the edited PC settings to g_CommSettings.
        sheet->CommitChanges();
        QVERIFY(g_CommSettings == expected);
    }
};

// QTEST_MAIN provides main and the application object and runs the test slots. The .moc include is
// needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(OSheetPagesTest)
#include "OSheetPagesTest.moc"
