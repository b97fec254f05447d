// "PC Communication Settings": the parity rule, the unit ID's range, Cancel,
// the device path of each port (a device server's tcp:// address included)
// and the response timeout.
#include "comm/OPcComSettingsDlg.h"
#include "OScriptedInteraction.h"
#include "app/OAppCore.h"
#include "comm/OCommSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// init installs a scripted UI and known settings, and saves each port's device path; cleanup puts
// back default settings and the saved paths, so no test sees another test's changes.
class OPcComSettingsDlgTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<OScriptedInteraction> m_pUi;
    // One saved path for each of the kComPorts ports.
    std::string m_savedPaths[kComPorts];

    // qFatal stops the whole test run when a control is missing, so a renamed control cannot cause
    // a null dereference later.
    template <typename T> static T* Find(QWidget& dlg, const char* name)
    {
        T* w = dlg.findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    // The user picks an entry of a list.
    static void Pick(QComboBox* box, int index)
    {
        // setCurrentIndex alone emits currentIndexChanged, but not activated, which Qt emits only
        // for a choice the user makes. Emitting activated runs the dialog's user-choice handlers
        // as a real pick would.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

private slots:
    void init()
    {
        m_pUi = std::make_unique<OScriptedInteraction>();
        SetUI(m_pUi.get());
        // Traced through opensWithTheSettingsInForce: unit 5, framing 1 shown as "ASCII", port 1
        // shown as "COM 2", baud index 3 shown as "9600", parity 1 shown as "Odd", 7 data bits and
        // stop bits 0.
        g_CommSettings =
            OCommSettings{5, FramingFromInt(1), 1, 3, ParityFromInt(1), 7, StopBitsFromInt(0)};
        for (int i = 0; i < kComPorts; ++i)
            m_savedPaths[i] = PortDevicePath(i);
    }
    void cleanup()
    {
        SetUI(nullptr);
        // A default-constructed value replaces the shared global, so it does not keep this test's
        // values.
        g_CommSettings = OCommSettings();
        for (int i = 0; i < kComPorts; ++i)
            SetPortDevicePath(i, m_savedPaths[i]);
    }

    void opensWithTheSettingsInForce()
    {
        OPcComSettingsDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("PC Communication Settings"));
        QCOMPARE(Find<QLineEdit>(dlg, "id1052")->text(), QStringLiteral("5"));
        QCOMPARE(Find<QComboBox>(dlg, "id1046")->currentText(), QStringLiteral("ASCII"));
        QCOMPARE(Find<QComboBox>(dlg, "id1050")->currentText(), QStringLiteral("9600"));
        QCOMPARE(Find<QComboBox>(dlg, "id1051")->currentText(), QStringLiteral("Odd"));
        QCOMPARE(Find<QComboBox>(dlg, "id1049")->currentText(), QStringLiteral("COM 2"));
        // The device path shown is the one saved for port index 1.
        QCOMPARE(dlg.DevicePath(), QString::fromStdString(PortDevicePath(1)));
        QVERIFY(Find<QComboBox>(dlg, "id1051")->isEnabled());
    }

    void rtuForcesParityNone()
    {
        OPcComSettingsDlg dlg;
        QComboBox* type = Find<QComboBox>(dlg, "id1046");
        QComboBox* parity = Find<QComboBox>(dlg, "id1051");
        // Index 0 of the type list forces parity None and greys it out; index 1 enables it again,
        // but None stays and the earlier Odd is not restored.
        Pick(type, 0);
        QCOMPARE(parity->currentText(), QStringLiteral("None"));
        QVERIFY(!parity->isEnabled());
        Pick(type, 1);
        QVERIFY(parity->isEnabled());
        QCOMPARE(parity->currentText(), QStringLiteral("None"));

        // Stored RTU with a parity opens with "None", greyed.
        g_CommSettings.m_nModbusType = OFraming::Rtu;
        g_CommSettings.m_nParity = OParity::Even;
        // A stored RTU setting that carries Even parity still opens with None, greyed out.
        OPcComSettingsDlg rtu;
        QCOMPARE(Find<QComboBox>(rtu, "id1051")->currentText(), QStringLiteral("None"));
        QVERIFY(!Find<QComboBox>(rtu, "id1051")->isEnabled());
    }

    void cancelLeavesEverything()
    {
        // Every kind of field is edited below, and then Cancel (id2) is clicked; neither the
        // settings nor port 1's device path may change.
        const OCommSettings before = g_CommSettings;
        OPcComSettingsDlg dlg;
        Find<QLineEdit>(dlg, "id1052")->setText(QStringLiteral("9"));
        Pick(Find<QComboBox>(dlg, "id1046"), 0);
        Pick(Find<QComboBox>(dlg, "id1050"), 4);
        // The device path is typed into the combo's editable text.
        Find<QComboBox>(dlg, "idDevicePath")->setCurrentText(QStringLiteral("/dev/ttyUSB9"));
        Find<QPushButton>(dlg, "id2")->click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(g_CommSettings == before);
        QCOMPARE(PortDevicePath(1), m_savedPaths[1]);
    }

    void unitId_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("message");
        // A refused entry keeps the unit that init stored, which is why every rejected row expects
        // 5.
        QTest::newRow("0") << "0" << true << 0 << "";
        QTest::newRow("255") << "255" << true << 255 << "";
        // Blanks around a number are trimmed, so " 7 " is taken as 7.
        QTest::newRow("blanks around") << " 7 " << true << 7 << "";
        QTest::newRow("256") << "256" << false << 5 << "Please enter an integer between 0 and 255.";
        QTest::newRow("-1") << "-1" << false << 5 << "Please enter an integer between 0 and 255.";
        // Text that is no number, and empty input, get a different message from a number out of
        // range.
        QTest::newRow("text") << "abc" << false << 5 << "Please enter an integer.";
        QTest::newRow("empty") << "" << false << 5 << "Please enter an integer.";
    }

    void unitId()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, unit);
        QFETCH(QString, message);

        OPcComSettingsDlg dlg;
        // Shown so that isVisible can tell whether OK closed the dialog; if it was never shown,
        // isVisible would be false in both cases.
        dlg.show();
        Find<QLineEdit>(dlg, "id1052")->setText(typed);
        Find<QPushButton>(dlg, "id1")->click();
        // Accepted input closes the dialog; refused input leaves it open.
        QCOMPARE(dlg.isVisible(), !accepted);
        QCOMPARE(g_CommSettings.m_nUnitId, unit);
        const auto shown = m_pUi->ShownOfKind("message");
        if (message.isEmpty())
        {
            QVERIFY(shown.empty());
        }
        else
        {
            // A refusal shows exactly one message, with the row's text.
            QCOMPARE(int(shown.size()), 1);
            QCOMPARE(QString::fromStdString(shown.front().m_strText), message);
        }
    }

    void responseTimeout_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("stored");
        // The range is 20 to 10000 inclusive: 20 is accepted, 19 and 10001 are refused, and a
        // refusal leaves the 200 set before the dialog opens.
        QTest::newRow("default kept") << "200" << true << 200;
        QTest::newRow("slow link") << "1500" << true << 1500;
        QTest::newRow("lowest") << "20" << true << 20;
        QTest::newRow("too short") << "19" << false << 200;
        QTest::newRow("too long") << "10001" << false << 200;
        QTest::newRow("text") << "soon" << false << 200;
    }

    void responseTimeout()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, stored);
        // Reset for every row, since an accepted row stores its value in the shared settings.
        g_App.Settings().m_nResponseTimeout = 200;
        OPcComSettingsDlg dlg;
        dlg.show();
        auto* edit = Find<QLineEdit>(dlg, "idResponseTimeout");
        QCOMPARE(edit->text(), QStringLiteral("200"));
        edit->setText(typed);
        Find<QPushButton>(dlg, "id1")->click();
        QCOMPARE(dlg.isVisible(), !accepted);
        QCOMPARE(g_App.Settings().m_nResponseTimeout, stored);
        const auto shown = m_pUi->ShownOfKind("message");
        QCOMPARE(shown.empty(), accepted);
        if (!accepted)
        {
            QCOMPARE(QString::fromStdString(shown.front().m_strText),
                     QStringLiteral("Please enter an integer between 20 and 10000."));
            // After a refusal the focus goes back to the edit; focus cannot be seen when the
            // dialog is not the active window, so that case passes.
            QVERIFY(edit->hasFocus() || !dlg.isActiveWindow());
        }
    }

    void deviceServerAddressIsADevicePath()
    {
        OPcComSettingsDlg dlg;
        Find<QComboBox>(dlg, "idDevicePath")->setCurrentText(QStringLiteral("tcp://10.1.2.3:4001"));
        Find<QPushButton>(dlg, "id1")->click();
        QCOMPARE(PortDevicePath(g_CommSettings.m_nComPort), std::string("tcp://10.1.2.3:4001"));
    }

    void okTakesEveryFieldAndTheDevicesOfEachPort()
    {
        // The data bits are not on the dialog, and the 8 must come through OK untouched.
        g_CommSettings.m_nDataBits = 8; // not shown: passes through
        OPcComSettingsDlg dlg;
        QComboBox* port = Find<QComboBox>(dlg, "id1049");
        QComboBox* device = Find<QComboBox>(dlg, "idDevicePath");
        QVERIFY(device->isEditable());
        // Paths are kept per port while switching: port 2 gets ttyUSB7, port 0 first shows its
        // saved path and then gets a new one, and switching back to port 2 shows ttyUSB7 again.
        Pick(port, 2);
        device->setCurrentText(QStringLiteral("/dev/ttyUSB7"));
        Pick(port, 0);
        // A device the list holds shows with what it is; its path is taken.
        QCOMPARE(dlg.DevicePath(), QString::fromStdString(m_savedPaths[0]));
        device->setCurrentText(QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"));
        Pick(port, 2);
        QCOMPARE(dlg.DevicePath(), QStringLiteral("/dev/ttyUSB7"));
        Pick(Find<QComboBox>(dlg, "id1050"), 4);
        Pick(Find<QComboBox>(dlg, "id1051"), 2);
        Find<QPushButton>(dlg, "id1")->click();

        // Against init's values, only the port (2), the baud index (4) and the parity (2) that
        // were picked change, together with the data bits set above.
        const OCommSettings expected =
            OCommSettings{5, FramingFromInt(1), 2, 4, ParityFromInt(2), 8, StopBitsFromInt(0)};
        QVERIFY(g_CommSettings == expected);
        QCOMPARE(PortDevicePath(2), std::string("/dev/ttyUSB7"));
        QCOMPARE(PortDevicePath(0), std::string("/dev/serial/by-id/usb-FTDI-if00"));
        // Port 1 was never picked, so its path is untouched.
        QCOMPARE(PortDevicePath(1), m_savedPaths[1]);
    }
};

QTEST_MAIN(OPcComSettingsDlgTest)
#include "OPcComSettingsDlgTest.moc"
