// The "Flow", "4 to 20" and "Viscosity" pages of the configuration sheet,
// driven through their controls: the range checks and where they leave the
// focus, the load-printer slew rate, pulse-output modes by operating range
// and firmware, the 4-20 mA input claimed from either page, the
// compensation/sensor conflict both ways, density and temperature units and
// the viscometer range buttons.
#include "GuiTestSupport.h"
#include "OTestUnit.h"
#include "comm/OUnitSession.h"
#include "config/OPropertyPage.h"
#include "config/OSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

namespace
{
// Expected word for word, double spaces included, when the Flow page's compensation combo is set
// to '4 to 20' while the Viscosity page's temperature sensor type already holds that setting.
const char* const kConflictFromFlow =
    "The temperature sensor type on the Viscosity page is already set to '4 to 20'.  Select a "
    "different temperature sensor type before setting the compensation type to '4 to 20'.";
// The same conflict met from the other side: the sensor type is set on Viscosity while
// compensation on Flow is already '4 to 20'.
const char* const kConflictFromViscosity =
    "The compensation type on the Flow page is already set to '4 to 20'.  Select a different "
    "compensation type before setting the temperature sensor type to '4 to 20'.";
} // namespace

// Each test writes the unit's configuration image, builds a sheet on it, and works the controls by
// page title and control id. It then reads the outcome from the messages the scripted interaction
// recorded and from the sheet's own m_config.
class OFlowPagesTest : public QObject
{
    Q_OBJECT

private:
    // Installed by init through SetUI and recorded into for the whole test function. Messages
    // reads back only the entries of kind "message".
    std::unique_ptr<OScriptedInteraction> m_pUI;
    // Replaced by each Open. cleanup destroys it before SetUI(nullptr) unhooks the interaction.
    std::unique_ptr<OSheet> m_pSheet;

    // A sheet on TestUnit().Images().m_Config as the test prepared it, shown on `title`.
    OSheet& Open(const QString& title)
    {
        // The sheet is built after the test has written TestUnit().Images().m_Config, so those
        // prepared values are what the pages load.
        m_pSheet = std::make_unique<OSheet>(TestUnit(), QStringLiteral("Configuration"));
        m_pSheet->show();
        // Show is called outside Q_ASSERT so the page switch still happens where asserts compile
        // away.
        const bool shown = Show(title);
        Q_ASSERT(shown);
        return *m_pSheet;
    }

    // Linear search over the pages by title. An unknown title ends the run through qFatal, so no
    // value is returned after the loop.
    int IndexOf(const QString& title) const
    {
        for (int i = 0; i < m_pSheet->PageCount(); ++i)
            if (m_pSheet->Page(i)->Title() == title)
                return i;
        qFatal("no page %s", qPrintable(title));
    }

    // Leaves the active page for `title`; false when the page refused.
    bool Show(const QString& title) { return m_pSheet->SetActivePage(IndexOf(title)); }
    // Title of the page the sheet currently shows. After a refused page change this is still the
    // page that refused.
    QString Active() const { return m_pSheet->GetActivePage()->Title(); }

    // Looks the control up on the named page, not the active one, so a hidden page's controls can
    // be read too. A null result from FindControl<T> stops the run.
    template <typename T = QWidget> T* Control(const QString& title, int id)
    {
        T* control = FindControl<T>(m_pSheet->Page(IndexOf(title)), id);
        if (!control)
            qFatal("no control id%d on %s", id, qPrintable(title));
        return control;
    }

    // Reads the text of a line edit, or otherwise of a label, so static unit names and editable
    // fields are read the same way.
    QString Text(const QString& title, int id)
    {
        QWidget* w = Control(title, id);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        return qobject_cast<QLabel*>(w)->text();
    }

    // Only sets the text. The value is checked and stored when the page is left through Show, or
    // when a selection makes the page save.
    void Type(const QString& title, int id, const QString& text)
    {
        Control<QLineEdit>(title, id)->setText(text);
    }

    // A selection by the user, as the combo reports it.
    void Choose(const QString& title, int id, int index)
    {
        // setCurrentIndex emits currentIndexChanged but not activated, so activated is emitted
        // here to run the handlers a user's pick would run. Tests that call setCurrentIndex
        // directly see the effect only when the page is left.
        auto* combo = Control<QComboBox>(title, id);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // All messages shown so far in this test, in order. The list accumulates, so a second refusal
    // makes its size 2.
    QStringList Messages() const
    {
        QStringList texts;
        for (const auto& shown : m_pUI->ShownOfKind("message"))
            texts << QString::fromStdString(shown.m_strText);
        return texts;
    }

    // The sheet's working configuration, which pages write as they are left. Tests compare this,
    // not the unit image, to see what was stored.
    OConfigImage& Config() { return m_pSheet->m_config; }

private slots:
    // Runs before every test function and every data row, so each gets fresh globals and an empty
    // message record.
    void init()
    {
        OShellRun::ResetGlobals();
        m_pUI = std::make_unique<OScriptedInteraction>();
        SetUI(m_pUI.get());
    }

    void cleanup()
    {
        m_pSheet.reset();
        SetUI(nullptr);
        OShellRun::ResetGlobals();
    }

    // ---- Flow ---------------------------------------------------------------------------------

    void flowChecks_data()
    {
        // Control id on the Flow page whose text is typed.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("typed");
        // An empty message means leaving the page must succeed and show nothing.
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<double>("stored");   // the field afterwards
        // Message for the no-flow frequency, whose minimum is 0.50 Hz.
        const QString minimum =
            QStringLiteral("Invalid value!\nPlease enter a value greater than or equal to 0.50");
        const QString resolution =
            QStringLiteral("Invalid value!\n\nPlease enter a value between 0.0 and 1000.0.");
        const QString percent =
            QStringLiteral("Invalid value!\n\nPlease enter a value between 0.0 and 10.0.");
        // Fields start as: no-flow 1.23 Hz, resolution 2, K-factor change 5.
        // A value refused by its check is kept until corrected; one that
        // is not a number never reaches the field.
        QTest::newRow("no flow 0.4 Hz") << 1015 << "0.4" << minimum << 40.0;
        // The no-flow field is kept in hundredths of a hertz: 0.5 is stored as 50, 0.4 as 40, and
        // the starting 1.23 as 123.
        QTest::newRow("no flow 0.5 Hz") << 1015 << "0.5"
                                        << "" << 50.0;
        // 0.495 × 100 = 49.5 rounds to 50, which meets the minimum, so it is accepted.
        QTest::newRow("no flow 0.495 rounds up") << 1015 << "0.495"
                                                 << "" << 50.0;
        // Text that does not parse reaches this field as 0, which fails the minimum check.
        QTest::newRow("no flow not a number") << 1015 << "abc" << minimum << 0.0;
        QTest::newRow("resolution 1000") << 1013 << "1000"
                                         << "" << 1000.0;
        // The resolution field is a float. The expectation is the float value widened to double,
        // because 1000.1 has no exact float form.
        QTest::newRow("resolution 1000.1") << 1013 << "1000.1" << resolution << double(1000.1f);
        QTest::newRow("resolution -0.1") << 1013 << "-0.1" << resolution << double(-0.1f);
        // Unlike the no-flow field, unparsable resolution text gets its own message and leaves the
        // starting 2 in place.
        QTest::newRow("resolution text") << 1013 << "x"
                                         << "Please enter a number." << 2.0;
        QTest::newRow("k-factor change 10") << 1064 << "10"
                                            << "" << 10.0;
        QTest::newRow("k-factor change 10.01") << 1064 << "10.01" << percent << double(10.01f);
    }

    // Types one value, then tries to leave for General; the change of page is what runs the
    // checks. The page must be left exactly when no message is expected.
    void flowChecks()
    {
        QFETCH(int, id);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(double, stored);
        TestUnit().Images().m_Config.m_Flow.m_nMinFrequency = 123;
        TestUnit().Images().m_Config.m_Flow.m_fPulseResolution = 2;
        TestUnit().Images().m_Config.m_Flow.m_fMaxKFactorChange = 5;
        Open("Flow");
        Type("Flow", id, typed);
        const bool accepted = message.isEmpty();
        QCOMPARE(Show("General"), accepted);
        QCOMPARE(Messages(), accepted ? QStringList() : QStringList{message});
        const OCfgFlow& f = Config().m_Flow;
        // Picks the field the row's id edits: 1015 no-flow frequency in hundredths, 1013 pulse
        // resolution, 1064 maximum K-factor change.
        const double field = id == 1015   ? double(f.m_nMinFrequency)
                             : id == 1013 ? double(f.m_fPulseResolution)
                                          : double(f.m_fMaxKFactorChange);
        QCOMPARE(field, stored);
        if (!accepted)
        {
            // The page stays, with the focus on what must be corrected.
            QCOMPARE(Active(), QStringLiteral("Flow"));
            // The refused value must keep the focus so the user corrects it in place.
            QCOMPARE(m_pSheet->focusWidget(), Control("Flow", id));
        }
    }

    // The slew rate follows the load printer when the user changes that
    // setting; a setting left alone keeps the unit's rate (greyed 0.00 shown
    // without a printer), so an upload never changes it unasked.
    void slewRateFollowsTheLoadPrinter_data()
    {
        // Whether the General page's load-printer box ends up checked.
        QTest::addColumn<bool>("printer");
        // Whether that box differs from the unit's starting setting.
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("shown");
        // m_nMaxFrequencyChange afterwards, in hundredths: 7200 is the 72.00 shown.
        QTest::addColumn<int>("stored");
        QTest::newRow("printer") << true << true << "72.00" << 7200;
        QTest::newRow("no printer") << false << true << "0.00" << 0;
        QTest::newRow("printer untouched") << true << false << "72.00" << 1234;
        QTest::newRow("no printer untouched") << false << false << "0.00" << 1234;
    }

    void slewRateFollowsTheLoadPrinter()
    {
        QFETCH(bool, printer);
        QFETCH(bool, changed);
        QFETCH(QString, shown);
        QFETCH(int, stored);
        // Chooses the starting flag so the checkbox click really changes it only when `changed`.
        // With printer=true and changed=true it starts at 0 and is checked; with printer=true and
        // changed=false it starts at 1 and stays.
        TestUnit().Images().m_Config.m_General.m_bLoadPrinter = printer == changed ? 0 : 1;
        // The unit's own rate. The untouched rows expect it kept even though 72.00 or 0.00 is
        // displayed.
        TestUnit().Images().m_Config.m_Flow.m_nMaxFrequencyChange = 1234;
        Open("General");
        Control<QCheckBox>("General", 1099)->setChecked(printer);
        QVERIFY(Show("Flow"));
        QCOMPARE(Text("Flow", 1022), shown);
        // These three Flow controls are enabled exactly when a load printer is set.
        for (int id : {1328, 1022, 1329})
            QCOMPARE(Control("Flow", id)->isEnabled(), printer);
        QVERIFY(Show("General"));
        QCOMPARE(Config().m_Flow.m_nMaxFrequencyChange, stored);
    }

    void staticTexts_data()
    {
        QTest::addColumn<int>("profile");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("profileText");
        QTest::addColumn<QString>("kFactorUnit");
        // The active profile index is zero-based but shown one-based with its name: 1 with
        // "Diesel" shows "2 : Diesel". Volume unit 1 gives pulses/bbl.
        QTest::newRow("named") << 1 << "Diesel" << 1 << "2 : Diesel"
                               << "pulses/bbl";
        // An empty name shows only the number.
        QTest::newRow("unnamed") << 0 << "" << 0 << "1"
                                 << "pulses/gal";
        // Index 7 has no profile record, yet still shows as "8". Volume unit 4 gives pulses/L.
        QTest::newRow("no such profile") << 7 << "" << 4 << "8"
                                         << "pulses/L";
    }

    void staticTexts()
    {
        QFETCH(int, profile);
        QFETCH(QString, name);
        QFETCH(int, volume);
        QFETCH(QString, profileText);
        QFETCH(QString, kFactorUnit);
        TestUnit().Images().m_Config.m_Flow.m_nActiveProfile = int16_t(profile);
        // The name is written only for an index inside the profile array; the "no such profile"
        // row relies on 7 being outside it.
        if (profile < OConfigImage::kProfiles)
            CopyText(TestUnit().Images().m_Config.m_Profile[profile].m_szName,
                     sizeof TestUnit().Images().m_Config.m_Profile[profile].m_szName,
                     qPrintable(name));
        TestUnit().Images().m_Config.m_General.m_nUnitVolume = uint32_t(volume);
        Open("Flow");
        QCOMPARE(Text("Flow", 1024), profileText);
        QCOMPARE(Text("Flow", 1306), kFactorUnit);
        QVERIFY(Show("General"));
        // Leaving the page keeps even an out-of-range active profile as it was.
        QCOMPARE(Config().m_Flow.m_nActiveProfile, int16_t(profile));
    }

    void highSpeedMakesOutputTwoQuadratureOfOutputOne()
    {
        // Output 2 starts with source 2 and its own mode 1, so the test can see both being
        // overridden.
        TestUnit().Images().m_Config.m_IO.m_nPulseSource[1] = 2;
        TestUnit().Images().m_Config.m_IO.m_nPulseMode[1] = 1;
        Open("General");
        // Set without activated; the General page applies it when Flow is shown.
        Control<QComboBox>("General", 1010)->setCurrentIndex(1);
        QVERIFY(Show("Flow"));
        // Output 2's source becomes 5 and both its combos are locked. Its mode copies output 1's,
        // 0, and that copy replaces the stored 1.
        QCOMPARE(Control<QComboBox>("Flow", 1058)->currentIndex(), 5);
        QVERIFY(!Control("Flow", 1058)->isEnabled());
        QVERIFY(!Control("Flow", 1059)->isEnabled());
        QCOMPARE(Control<QComboBox>("Flow", 1059)->currentIndex(), 0); // as #1
        QCOMPARE(Config().m_IO.m_nPulseMode[1], 0u);

        // A new #1 mode shows at once in #2.
        Choose("Flow", 1057, 1);
        QCOMPARE(Control<QComboBox>("Flow", 1059)->currentIndex(), 1);
        QCOMPARE(Config().m_IO.m_nPulseMode[1], 1u);
        QVERIFY(Messages().isEmpty());
    }

    // Source 5 for output 2 locks its mode to output 1's (1 here). Any other source, such as 3,
    // frees the mode to be chosen separately, here 0.
    void outputTwoSourceDecidesItsMode()
    {
        TestUnit().Images().m_Config.m_IO.m_nPulseMode[0] = 1;
        Open("Flow");
        QVERIFY(Control("Flow", 1058)->isEnabled());
        QVERIFY(Control("Flow", 1059)->isEnabled());
        Choose("Flow", 1058, 5);
        QVERIFY(!Control("Flow", 1059)->isEnabled());
        QCOMPARE(Control<QComboBox>("Flow", 1059)->currentIndex(), 1);
        Choose("Flow", 1058, 3);
        QVERIFY(Control("Flow", 1059)->isEnabled());
        Choose("Flow", 1059, 0);
        QVERIFY(Show("General"));
        QCOMPARE(Config().m_IO.m_nPulseSource[1], 3u);
        QCOMPARE(Config().m_IO.m_nPulseMode[0], 1u);
        QCOMPARE(Config().m_IO.m_nPulseMode[1], 0u);
    }

    // 0.1 is below the no-flow minimum, so the save triggered by the combo pick is refused. The
    // field is not reloaded over the user's text, and source 5 is not applied, so the output 2
    // mode combo stays enabled.
    void aSelectionThatDoesNotSaveDoesNotReload()
    {
        Open("Flow");
        Type("Flow", 1015, QStringLiteral("0.1"));
        Choose("Flow", 1058, 5);
        QCOMPARE(Messages().size(), 1);
        QCOMPARE(m_pSheet->focusWidget(), Control("Flow", 1015));
        QCOMPARE(Text("Flow", 1015), QStringLiteral("0.1")); // not reloaded over
        QVERIFY(Control("Flow", 1059)->isEnabled());
    }

    void firmwareDecidesThePulseModes_data()
    {
        // 299 and 300 sit on either side of the firmware revision where pulse modes become
        // available.
        QTest::addColumn<int>("firmware");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("mode"); // both outputs, shown and stored
        // Below 300 both pulse-mode combos are disabled and mode 1 is forced to 0, on screen and
        // in storage.
        QTest::newRow("299") << 299 << false << 0;
        QTest::newRow("300") << 300 << true << 1;
    }

    void firmwareDecidesThePulseModes()
    {
        QFETCH(int, firmware);
        QFETCH(bool, enabled);
        QFETCH(int, mode);
        TestUnit().Images().m_Config.m_General.m_nFirmwareRevision = int16_t(firmware);
        TestUnit().Images().m_Config.m_IO.m_nPulseMode[0] = 1;
        TestUnit().Images().m_Config.m_IO.m_nPulseMode[1] = 1;
        Open("Flow");
        for (int id : {1057, 1059})
        {
            QCOMPARE(Control("Flow", id)->isEnabled(), enabled);
            QCOMPARE(Control<QComboBox>("Flow", id)->currentIndex(), mode);
        }
        QVERIFY(Show("General"));
        QCOMPARE(Config().m_IO.m_nPulseMode[0], uint32_t(mode));
        QCOMPARE(Config().m_IO.m_nPulseMode[1], uint32_t(mode));
    }

    // ---- the 4-20 mA input between the pages -------------------------------------------------

    void inputClaimedByCompensationOrSensor_data()
    {
        // Picking index 3 on Flow claims the input as mode 3 labelled "Visc". Picking it on
        // Viscosity claims mode 2 labelled "Temp". Either way the generic label "Tank2" is
        // overwritten.
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("combo");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("label");
        QTest::newRow("compensation") << "Flow" << 1014 << 3 << "Visc";
        QTest::newRow("sensor") << "Viscosity" << 1083 << 2 << "Temp";
    }

    void inputClaimedByCompensationOrSensor()
    {
        QFETCH(QString, page);
        QFETCH(int, combo);
        QFETCH(int, mode);
        QFETCH(QString, label);
        TestUnit().Images().m_Config.m_IO.m_Input.m_nMode = 1;
        CopyText(TestUnit().Images().m_Config.m_IO.m_Input.m_szLabel, "Tank2");
        Open(page);
        // The claim is applied when this page is left for the 4 to 20 page.
        Control<QComboBox>(page, combo)->setCurrentIndex(3);
        QVERIFY(Show("4 to 20"));
        QCOMPARE(Config().m_IO.m_Input.m_nMode, uint32_t(mode));
        QCOMPARE(Config().m_IO.m_Input.m_szLabel, label.toLatin1().constData());
        auto* input = Control<QComboBox>("4 to 20", 1032);
        QCOMPARE(input->currentIndex(), mode);
        QVERIFY(!input->isEnabled());
        QCOMPARE(Text("4 to 20", 1042), label);
        QVERIFY(!Control("4 to 20", 1042)->isEnabled());
        QVERIFY(Messages().isEmpty());

        // Given up again, the input may be chosen freely.
        QVERIFY(Show(page));
        // Index 0 gives the input up, so the input mode combo is enabled again.
        Control<QComboBox>(page, combo)->setCurrentIndex(0);
        QVERIFY(Show("4 to 20"));
        QVERIFY(input->isEnabled());
    }

    void compensationSensorConflict_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("combo");
        QTest::addColumn<QString>("message");
        QTest::newRow("compensation on Flow") << "Flow" << 1014 << kConflictFromFlow;
        QTest::newRow("sensor on Viscosity") << "Viscosity" << 1083 << kConflictFromViscosity;
    }

    void compensationSensorConflict()
    {
        QFETCH(QString, page);
        QFETCH(int, combo);
        QFETCH(QString, message);
        // The other page's combo is '4 to 20' already.
        TestUnit().Images().m_Config.m_Flow.m_nCompensation = combo == 1014 ? 0 : 3;
        TestUnit().Images().m_Config.m_Temperature.m_nSensorType = combo == 1014 ? 3 : 0;
        TestUnit().Images().m_Config.m_IO.m_Input.m_nMode = combo == 1014 ? 2 : 3;
        Open(page);
        Control<QComboBox>(page, combo)->setCurrentIndex(3);
        // Leaving is refused with the conflict message, and the page keeps the focus on the combo.
        QVERIFY(!Show("General"));
        QCOMPARE(Messages(), QStringList{message});
        QCOMPARE(Active(), page);
        QCOMPARE(m_pSheet->focusWidget(), Control(page, combo));
        // The combo was saved: the conflict stays until one side changes, and
        // the input is not claimed by the refused side.
        QCOMPARE(Config().m_Flow.m_nCompensation, 3u);
        QCOMPARE(Config().m_Temperature.m_nSensorType, 3u);
        QCOMPARE(Config().m_IO.m_Input.m_nMode, combo == 1014 ? 2u : 3u);
        // The conflict is checked again on each attempt, so the second try is refused too, adding
        // a second message. Index 1 then removes the conflict.
        QVERIFY(!Show("General"));
        Control<QComboBox>(page, combo)->setCurrentIndex(1);
        QVERIFY(Show("General"));
        QCOMPARE(Messages().size(), 2);
    }

    // ---- 4 to 20 ------------------------------------------------------------------------------

    void densityOutputNeedsFirmware300()
    {
        // Revision 250 is below the 300 that the Density output mode needs, while output 1 holds
        // mode 5.
        TestUnit().Images().m_Config.m_General.m_nFirmwareRevision = 250;
        TestUnit().Images().m_Config.m_IO.m_Output[0].m_nMode = 5; // a file made for a newer unit
        TestUnit().Images().m_Config.m_IO.m_Output[1].m_nMode = 4;
        Open("4 to 20");
        // Three round trips reload the page each time. The item count must stay 5 and the stored
        // mode must survive each reload.
        for (int i = 0; i < 3; ++i)
        {
            QVERIFY(Show("Flow"));
            QVERIFY(Show("4 to 20"));
        }
        for (int id : {1026, 1037})
        {
            auto* combo = Control<QComboBox>("4 to 20", id);
            QCOMPARE(combo->count(), 5);
            QCOMPARE(combo->findText(QStringLiteral("Density")), -1);
        }
        // Mode 5 has no item in the list, so nothing is selected. Output 2's mode 4 is still
        // listed.
        QCOMPARE(Control<QComboBox>("4 to 20", 1026)->currentIndex(), -1);
        // Nothing chosen keeps the mode; it never becomes -1.
        QCOMPARE(Config().m_IO.m_Output[0].m_nMode, 5u);
        QCOMPARE(Config().m_IO.m_Output[1].m_nMode, 4u);

        // A configuration of newer firmware (Load, Download) offers it again.
        Config().m_General.m_nFirmwareRevision = 300;
        m_pSheet->ReloadActivePage();
        QCOMPARE(Control<QComboBox>("4 to 20", 1026)->count(), 6);
        QCOMPARE(Control<QComboBox>("4 to 20", 1026)->currentText(), QStringLiteral("Density"));
        QCOMPARE(Control<QComboBox>("4 to 20", 1037)->itemText(5), QStringLiteral("Density"));
    }

    void genericLabelSurvivesModeChanges()
    {
        // Mode 1 is the generic input, whose label is user text and editable.
        TestUnit().Images().m_Config.m_IO.m_Input.m_nMode = 1;
        CopyText(TestUnit().Images().m_Config.m_IO.m_Input.m_szLabel, "Tank2");
        Open("4 to 20");
        QCOMPARE(Text("4 to 20", 1042), QStringLiteral("Tank2"));
        QVERIFY(Control("4 to 20", 1042)->isEnabled());
        // Every other mode shows its fixed name in the disabled label field, while the stored
        // label stays "Tank2".
        const std::pair<int, const char*> shown[] = {{2, "Temp"}, {3, "Visc"}, {0, "Disabled"}};
        for (const auto& [mode, text] : shown)
        {
            Choose("4 to 20", 1032, mode);
            QCOMPARE(Text("4 to 20", 1042), QString::fromLatin1(text));
            QVERIFY(!Control("4 to 20", 1042)->isEnabled());
            QCOMPARE(Config().m_IO.m_Input.m_szLabel, "Tank2");
        }
        Choose("4 to 20", 1032, 1);
        QCOMPARE(Text("4 to 20", 1042), QStringLiteral("Tank2"));
        Type("4 to 20", 1042, QStringLiteral("Tank3"));
        QVERIFY(Show("Flow"));
        QCOMPARE(Config().m_IO.m_Input.m_nMode, 1u);
        QCOMPARE(Config().m_IO.m_Input.m_szLabel, "Tank3");
        QVERIFY(Messages().isEmpty());
    }

    void inputScaleInTheTemperatureUnit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shownHigh");
        QTest::addColumn<float>("storedLow"); // after typing 32 as the low value
        QTest::newRow("temperature in F") << 2 << "212.0" << 0.0f;
        QTest::newRow("generic") << 1 << "100.000" << 32.0f;
    }

    void inputScaleInTheTemperatureUnit()
    {
        QFETCH(int, mode);
        QFETCH(QString, shownHigh);
        QFETCH(float, storedLow);
        // Unit 2 is Fahrenheit. In mode 2, the temperature input, the scale shows in that unit:
        // high 100 °C shows as "212.0", and a typed low of 32 °F is stored as 0 °C.
        TestUnit().Images().m_Config.m_General.m_nUnitTemperature = 2;
        // Mode 1, generic, shows the value as stored with three decimals and stores 32 unchanged.
        TestUnit().Images().m_Config.m_IO.m_Input.m_nMode = uint32_t(mode);
        TestUnit().Images().m_Config.m_IO.m_Input.m_fHigh = 100;
        TestUnit().Images().m_Config.m_IO.m_Input.m_fOffset = 0.5f;
        Open("4 to 20");
        QCOMPARE(Text("4 to 20", 1034), shownHigh);
        // The offset shows in the same exponent format in both modes.
        QCOMPARE(Text("4 to 20", 1036), QStringLiteral("5.00000e-001"));
        Type("4 to 20", 1033, QStringLiteral("32"));
        QVERIFY(Show("Flow"));
        QCOMPARE(Config().m_IO.m_Input.m_fLow, storedLow);
        QCOMPARE(Config().m_IO.m_Input.m_fHigh, 100.0f);
    }

    // ---- Viscosity ----------------------------------------------------------------------------

    void defaultDensityInItsUnit_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("kgPerM3");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<float>("stored");
        QTest::newRow("kg/m3") << 0 << 850.0f << "850.000"
                               << "kg/m3"
                               << "860.5" << 860.5f;
        // Specific gravity is relative to 999.012 kg/m3, so it shows "1.000". Typing 0.85 stores
        // 0.85 × 999.012 = 849.1602.
        QTest::newRow("sg") << 1 << 999.012f << "1.000"
                            << "sg"
                            << "0.85" << 849.1602f;
        // 999.012 kg/m3 is gravity 1, which is 10 API, and typing 10 stores it back exactly.
        QTest::newRow("API") << 2 << 999.012f << "10.000"
                             << "API"
                             << "10" << 999.012f;
        // 119.8264 kg/m3 per lbs/gal: 1 lbs/gal shows "1.000", and typing 2 stores 239.6528.
        QTest::newRow("lbs/gal") << 3 << 119.8264f << "1.000"
                                 << "lbs/gal"
                                 << "2" << 239.6528f;
        // g/cc is kg/m3 divided by 1000: 850 shows "0.850" and 0.9 stores 900.
        QTest::newRow("g/cc") << 5 << 850.0f << "0.850"
                              << "g/cc"
                              << "0.9" << 900.0f;
    }

    void defaultDensityInItsUnit()
    {
        QFETCH(int, unit);
        QFETCH(float, kgPerM3);
        QFETCH(QString, shown);
        QFETCH(QString, unitName);
        QFETCH(QString, typed);
        QFETCH(float, stored);
        TestUnit().Images().m_Config.m_General.m_nUnitDensity = uint32_t(unit);
        TestUnit().Images().m_Config.m_Viscometer.m_fDefaultDensity = kgPerM3;
        Open("Viscosity");
        QCOMPARE(Text("Viscosity", 1052), shown);
        QCOMPARE(Text("Viscosity", 1316), unitName);
        Type("Viscosity", 1052, typed);
        QVERIFY(Show("Flow"));
        QCOMPARE(Config().m_Viscometer.m_fDefaultDensity, stored);
    }

    void temperaturesInTheirUnit_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("shownDefault"); // 0 degrees C
        QTest::addColumn<QString>("shownOffset");  // 1 degree C
        QTest::addColumn<float>("storedOffset");   // after typing 9
        // Values show right-aligned to eight characters with three decimals.
        QTest::newRow("C") << 0 << "\u00B0C"
                           << "   0.000"
                           << "   1.000" << 9.0f;
        // 0 °C shows as 273.160 K. An offset of 1 is a difference, so it shows 1.000 in kelvin
        // too.
        QTest::newRow("K") << 1 << "K"
                           << " 273.160"
                           << "   1.000" << 9.0f;
        // 0 °C shows as 32 °F, but the 1-degree offset scales only: 1.800 °F. Typing 9 °F stores 9
        // / 1.8 = 5 °C.
        QTest::newRow("F") << 2 << "\u00B0F"
                           << "  32.000"
                           << "   1.800" << 5.0f;
        // Unit 3 shows and stores as Celsius.
        QTest::newRow("blank") << 3 << "\u00B0C"
                               << "   0.000"
                               << "   1.000" << 9.0f;
    }

    void temperaturesInTheirUnit()
    {
        QFETCH(int, unit);
        QFETCH(QString, symbol);
        QFETCH(QString, shownDefault);
        QFETCH(QString, shownOffset);
        QFETCH(float, storedOffset);
        TestUnit().Images().m_Config.m_General.m_nUnitTemperature = uint32_t(unit);
        TestUnit().Images().m_Config.m_Temperature.m_fDefaultTemperature = 0;
        TestUnit().Images().m_Config.m_Temperature.m_fCalOffset = 1;
        Open("Viscosity");
        QCOMPARE(Text("Viscosity", 1315), symbol);
        QCOMPARE(Text("Viscosity", 1045), shownDefault);
        QCOMPARE(Text("Viscosity", 1044), shownOffset);
        // Showing the page changes nothing.
        QCOMPARE(Config().m_Temperature.m_fCalOffset, 1.0f);
        Type("Viscosity", 1044, QStringLiteral("9"));
        QVERIFY(Show("Flow"));
        QCOMPARE(Config().m_Temperature.m_fCalOffset, storedOffset);
        // The default temperature went out and back through the display conversion and must come
        // back as 0 exactly.
        QCOMPARE(Config().m_Temperature.m_fDefaultTemperature, 0.0f);
    }

    void rangeButtonsShowOneRangeAtATime()
    {
        // Each range r gets V0 = r+1, V1 = 10(r+1) and V2 = 100(r+1), so the third range shows 3,
        // 30 and 300.
        OCfgViscometer& v = TestUnit().Images().m_Config.m_Viscometer;
        for (int r = 0; r < 4; ++r)
        {
            v.m_fV0[r] = float(r + 1);
            v.m_fV1[r] = float(10 * (r + 1));
            v.m_fV2[r] = float(100 * (r + 1));
        }
        Open("Viscosity");
        auto radio = [&](int id) { return Control<QRadioButton>("Viscosity", id); };
        // The first range button starts checked and shows range 0's values.
        QVERIFY(radio(1311)->isChecked());
        QCOMPARE(Text("Viscosity", 1047), QStringLiteral("1.0000000e+000"));

        // Switching ranges saves the page first, so the 5.5 typed here lands in range 0 before
        // range 2 is loaded.
        Type("Viscosity", 1047, QStringLiteral("5.5"));
        radio(1313)->click();
        QVERIFY(radio(1313)->isChecked());
        QCOMPARE(Text("Viscosity", 1047), QStringLiteral("3.0000000e+000"));
        QCOMPARE(Text("Viscosity", 1048), QStringLiteral("3.0000000e+001"));
        QCOMPARE(Text("Viscosity", 1049), QStringLiteral("3.0000000e+002"));
        QCOMPARE(Config().m_Viscometer.m_fV0[0], 5.5f);
        QCOMPARE(Config().m_Viscometer.m_fV0[2], 3.0f);

        // A page that does not save keeps its range.
        Type("Viscosity", 1038, QStringLiteral("abc"));
        radio(1312)->click();
        QCOMPARE(Messages(), QStringList{"Please enter a number."});
        QVERIFY(radio(1313)->isChecked());
        QVERIFY(!radio(1312)->isChecked());
        QCOMPARE(Text("Viscosity", 1047), QStringLiteral("3.0000000e+000"));

        // Once fixed, leaving the page stores the edited V2 into range 2 only; range 1 keeps 200.
        Type("Viscosity", 1038, QStringLiteral("1"));
        Type("Viscosity", 1049, QStringLiteral("-2.5e-3"));
        QVERIFY(Show("Flow"));
        QCOMPARE(Config().m_Viscometer.m_fV2[2], -2.5e-3f);
        QCOMPARE(Config().m_Viscometer.m_fV2[1], 200.0f);
    }
};

// Builds the application object and runs every private slot, each with its data rows, as the test
// executable's main.
QTEST_MAIN(OFlowPagesTest)
#include "OFlowPagesTest.moc"
