// Data exchange over real widgets: both directions, the failure that stops
// the exchange with the focus on the offending control, and the combo and
// temperature rules.
#include "config/ODataExchange.h"
#include "GuiTestSupport.h"
#include "config/OFieldRules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace
{
// A dialog with a fixed-point field, a checked float, a temperature, a
// 16-bit combo index and a text after the checked float.
class OTestDialog : public QWidget, public ODataExchanger
{
public:
    // The exchanger is given the widget whose children it finds by "id" object name; the four
    // edits and the three-item combo are created here to match the ids that DoDataExchange uses.
    OTestDialog() : ODataExchanger(this)
    {
        auto* layout = new QVBoxLayout(this);
        for (int id : {10, 11, 12, 14})
        {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("id%1").arg(id));
            layout->addWidget(edit);
        }
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("id13"));
        combo->addItems({"a", "b", "c"});
        layout->addWidget(combo);
    }
    // Fixed point with 2 decimals: 150 is shown as "1.50".
    int32_t m_nFrequency = 150;
    float m_fPercent = 1.0f;
    float m_fTemperature = 0.0f; // degrees C
    int16_t m_nIndex = 1;
    QString m_strAfter = QStringLiteral("old");
    // Unit 2 shows the temperature in Fahrenheit while the member stays in Celsius, so 0 C is
    // shown as 32.
    int m_nUnit = 2; // F

    QLineEdit* Edit(int id) { return findChild<QLineEdit*>(QStringLiteral("id%1").arg(id)); }
    QComboBox* Combo() { return findChild<QComboBox*>(QStringLiteral("id13")); }

protected:
    // The order matters: the exchange stops at the first failed check, so the fields before it are
    // already saved and the fields after it, text 14 among them, are left untouched.
    void DoDataExchange(ODataExchange* pDX) override
    {
        DDX_FixedPoint(pDX, 10, m_nFrequency, 2);
        DDV_FieldRule(pDX, ADDR_MIN_FREQUENCY, m_nFrequency);
        DDX_FloatFormat(pDX, 11, m_fPercent, "%.1f");
        DDV_MinMaxFloat(pDX, m_fPercent, 0.0f, 10.0f, 1);
        DDX_Text(pDX, 14, m_strAfter);
        DDX_Temperature(pDX, 12, m_fTemperature, "%8.3f", m_nUnit);
        DDX_CBIndexShort(pDX, 13, m_nIndex);
    }
};
} // namespace

class ODataExchangeTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test; the scripted interaction records the message boxes instead of
        // showing them.
        m_pUi = std::make_unique<OScriptedInteraction>();
        SetUI(m_pUi.get());
    }
    void cleanup() { SetUI(nullptr); }

    void loadShowsTheFormats()
    {
        OTestDialog dlg;
        QVERIFY(dlg.UpdateData(false));
        QCOMPARE(dlg.Edit(10)->text(), QStringLiteral("1.50"));
        QCOMPARE(dlg.Edit(11)->text(), QStringLiteral("1.0"));
        // "%8.3f" pads to eight characters, so 32.000 gets two leading spaces.
        QCOMPARE(dlg.Edit(12)->text(), QStringLiteral("  32.000"));
        QCOMPARE(dlg.Combo()->currentIndex(), 1);
        dlg.m_nIndex = -1; // selects nothing
        QVERIFY(dlg.UpdateData(false));
        QCOMPARE(dlg.Combo()->currentIndex(), -1);
    }

    void saveConvertsBack()
    {
        OTestDialog dlg;
        QVERIFY(dlg.UpdateData(false));
        // Read with 2 decimals, 1.499 gives 149.9, which rounds to 150 and so passes the
        // minimum-frequency rule.
        dlg.Edit(10)->setText(QStringLiteral("1.499"));
        dlg.Edit(11)->setText(QStringLiteral("10.0"));
        // 212 F converts back to 100 C.
        dlg.Edit(12)->setText(QStringLiteral("212"));
        dlg.Edit(14)->setText(QStringLiteral("new"));
        dlg.Combo()->setCurrentIndex(2);
        QVERIFY(dlg.UpdateData(true));
        QCOMPARE(dlg.m_nFrequency, 150);
        QCOMPARE(dlg.m_fPercent, 10.0f);
        QCOMPARE(dlg.m_fTemperature, 100.0f);
        QCOMPARE(dlg.m_nIndex, int16_t(2));
        QCOMPARE(dlg.m_strAfter, QStringLiteral("new"));
        QVERIFY(m_pUi->ShownOfKind("message").empty());
    }

    // A failed check: its message, the focus on its control, the fields
    // before it saved and those after it untouched.
    void failureStopsTheExchangeAtTheOffendingControl_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<int>("focused");
        QTest::addColumn<QString>("message");
        // "0.4" reads as 40, below the minimum of 0.50; "10.01" is above the 0 to 10 range on the
        // percent field; "ten" does not parse.
        QTest::newRow("below the minimum")
            << "0.4"
            << "1.0" << 10 << "Invalid value!\nPlease enter a value greater than or equal to 0.50";
        QTest::newRow("above the range")
            << "0.5"
            << "10.01" << 11 << "Invalid value!\n\nPlease enter a value between 0.0 and 10.0.";
        QTest::newRow("not a number") << "0.5"
                                      << "ten" << 11 << "Please enter a number.";
    }
    void failureStopsTheExchangeAtTheOffendingControl()
    {
        QFETCH(QString, frequency);
        QFETCH(QString, percent);
        QFETCH(int, focused);
        QFETCH(QString, message);
        OTestDialog dlg;
        // The dialog is shown and exposed so that the focus can move to the failing control and be
        // checked.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.UpdateData(false));
        dlg.Edit(10)->setText(frequency);
        dlg.Edit(11)->setText(percent);
        dlg.Edit(14)->setText(QStringLiteral("typed"));
        QVERIFY(!dlg.UpdateData(true));
        const auto boxes = m_pUi->ShownOfKind("message");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes[0].m_strText), message);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dlg.Edit(focused)));
        QCOMPARE(dlg.m_strAfter, QStringLiteral("old")); // after the failure: untouched
        if (focused == 11)
            QCOMPARE(dlg.m_nFrequency, 50); // before it: saved
    }

    // A number a 16-bit field cannot hold is refused, not cut to its low bits.
    void unsignedShortRefusesWhatItCannotHold()
    {
        QWidget parent;
        // The edit is owned by parent and is deleted with it.
        QLineEdit& edit = *new QLineEdit(&parent);
        edit.setObjectName(QStringLiteral("id20"));
        uint16_t field = 7;
        // 65541 is above 65535 and its low 16 bits would give 5; -1 is below 0; both must throw
        // and leave the field at 7.
        for (const char* text : {"65541", "-1"})
        {
            edit.setText(QString::fromLatin1(text));
            // true makes the exchange save, reading from the control into the field.
            ODataExchange dx(&parent, true);
            bool failed = false;
            try
            {
                DDX_UShortAsInt(&dx, 20, field);
            }
            catch (const ODataExchangeFailure&)
            {
                failed = true;
            }
            QVERIFY2(failed, text);
            QCOMPARE(field, uint16_t(7));
        }
        QCOMPARE(m_pUi->ShownOfKind("message").back().m_strText,
                 std::string("Please enter an integer between 0 and 65535."));
        // The largest value a 16-bit field holds is accepted.
        edit.setText(QStringLiteral("65535"));
        ODataExchange dx(&parent, true);
        DDX_UShortAsInt(&dx, 20, field);
        QCOMPARE(field, uint16_t(65535));
    }

private:
    std::unique_ptr<OScriptedInteraction> m_pUi;
};

QTEST_MAIN(ODataExchangeTest)
#include "ODataExchangeTest.moc"
