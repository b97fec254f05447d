/*
 * Builds the communication page, with the unit's Modbus type, baud rate, parity, RTS delay and
 * unit id on the left and the PC's on the right. These are exchanged with the configuration's
 * communication block and the sheet's PC settings. The PC settings are held in their own types, so
 * each PC list goes through an int copy and ExchangeIndex. On each load an RTU side has its parity
 * forced to none and its parity list greyed. A user's choice of Modbus type reapplies that rule at
 * once through OnModbusTypeChosen.
 */
#include "config/OPageCommunication.h"
#include "comm/OCommSettings.h"
#include "config/OSheet.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace
{
const QStringList kModbusTypes = NameItems(g_szProtocolNames);
const QStringList kBaudRates = NameItems(g_szBaudRateNames);
const QStringList kParities = NameItems(g_szParityNames);
// Four fixed port names; the stored port is the index into this list.
const QStringList kPorts = {"COM 1", "COM 2", "COM 3", "COM 4"};

constexpr uint32_t kRtu = 0;
constexpr uint32_t kNoParity = 0;

// The unit's combos.
constexpr int kUnitModbusType = 1043;
constexpr int kUnitParity = 1045;
// The PC's.
constexpr int kPcModbusType = 1046;
constexpr int kPcParity = 1051;

// A list of the PC settings, which are held as numbers of their own types.
// Nothing selected leaves the field as it was.
void ExchangeIndex(ODataExchange* pDX, int id, int32_t& field)
{
    int index = field;
    DDX_CBIndex(pDX, id, index);
    if (pDX->m_bSaveAndValidate && index >= 0)
        field = index;
}
} // namespace

OPageCommunication::OPageCommunication(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&Communication"), 139, sheet),
      m_pCommunication(&sheet->m_config.m_Communication), m_pPcSettings(&sheet->m_pcSettings)
{
    // Puts each label, with its control as buddy, in column 0 and the control in column 1.
    auto addRow = [this](QGridLayout* grid, int row, const QString& label, QWidget* control)
    {
        grid->addWidget(MakeLabel(label, control), row, 0);
        grid->addWidget(control, row, 1);
    };

    auto* unit = new QGroupBox(QStringLiteral("VORN Communication Settings"), this);
    auto* unitGrid = new QGridLayout(unit);
    addRow(unitGrid, 0, QStringLiteral("&Modbus Type"), MakeCombo(kUnitModbusType, kModbusTypes));
    addRow(unitGrid, 1, QStringLiteral("&Baud Rate"), MakeCombo(1044, kBaudRates));
    addRow(unitGrid, 2, QStringLiteral("Parit&y"), MakeCombo(kUnitParity, kParities));
    addRow(unitGrid, 3, QStringLiteral("&RTS Delay"), MakeEdit(1048));
    addRow(unitGrid, 4, QStringLiteral("Unit &ID"), MakeEdit(1047));
    // The stretch row keeps the five rows packed at the top of the box.
    unitGrid->setRowStretch(5, 1);

    auto* pc = new QGroupBox(QStringLiteral("PC Communication Settings"), this);
    auto* pcGrid = new QGridLayout(pc);
    addRow(pcGrid, 0, QStringLiteral("Modbus &Type"), MakeCombo(kPcModbusType, kModbusTypes));
    addRow(pcGrid, 1, QStringLiteral("Baud Rat&e"), MakeCombo(1050, kBaudRates));
    addRow(pcGrid, 2, QStringLiteral("Parity"), MakeCombo(kPcParity, kParities));
    addRow(pcGrid, 3, QStringLiteral("P&ort"), MakeCombo(1049, kPorts));
    addRow(pcGrid, 4, QStringLiteral("U&nit ID"), MakeEdit(1052));
    pcGrid->setRowStretch(5, 1);

    // Chosen by the user only: a load that selects an item does not count.
    for (int id : {kUnitModbusType, kPcModbusType})
        connect(FindControl<QComboBox>(this, id), &QComboBox::activated, this,
                &OPageCommunication::OnModbusTypeChosen);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(unit, 1, Qt::AlignTop);
    layout->addWidget(pc, 1, Qt::AlignTop);
}

void OPageCommunication::DoDataExchange(ODataExchange* pDX)
{
    OCfgCommunication& c = *m_pCommunication;
    OCommSettings& pc = *m_pPcSettings;
    if (!pDX->m_bSaveAndValidate)
    {
        // Corrected in the stored settings themselves before they are shown, so a following save
        // also keeps no parity for RTU.
        if (c.m_nProtocol == kRtu)
            c.m_nParity = kNoParity;
        if (pc.m_nModbusType == OFraming::Rtu)
            pc.m_nParity = OParity::None;
        // The enabled state is set only on a load; OnModbusTypeChosen triggers one after a
        // successful save.
        EnableControl(kUnitParity, c.m_nProtocol != kRtu);
        EnableControl(kPcParity, pc.m_nModbusType != OFraming::Rtu);
    }

    DDX_CBIndex(pDX, kUnitModbusType, c.m_nProtocol);
    DDX_CBIndex(pDX, 1044, c.m_nBaudRate);
    DDX_CBIndex(pDX, kUnitParity, c.m_nParity);
    DDX_UShortAsInt(pDX, 1048, c.m_nRtsDelay, ADDR_RTS_DELAY);
    DDV_FieldRule(pDX, ADDR_RTS_DELAY, c.m_nRtsDelay);
    DDX_UShortAsInt(pDX, 1047, c.m_nUnitId, ADDR_UNIT_ID);
    DDV_FieldRule(pDX, ADDR_UNIT_ID, c.m_nUnitId);

    // The PC Modbus type goes to an int for the list and back through FramingFromInt; parity does
    // the same through ParityFromInt.
    int32_t modbusType = ToInt(pc.m_nModbusType);
    ExchangeIndex(pDX, kPcModbusType, modbusType);
    pc.m_nModbusType = FramingFromInt(modbusType);
    ExchangeIndex(pDX, 1050, pc.m_nBaudIndex);
    int32_t parity = ToInt(pc.m_nParity);
    ExchangeIndex(pDX, kPcParity, parity);
    pc.m_nParity = ParityFromInt(parity);
    ExchangeIndex(pDX, 1049, pc.m_nComPort);
    // The PC unit id passes through a 16-bit copy bounded 0 to 255 and is copied back only on a
    // save. The range check then runs on the field itself.
    uint16_t pcUnitId = uint16_t(pc.m_nUnitId);
    DDX_UShortAsInt(pDX, 1052, pcUnitId, 0L, 255L);
    if (pDX->m_bSaveAndValidate)
        pc.m_nUnitId = pcUnitId;
    DDV_MinMaxInt(pDX, pc.m_nUnitId, 0, 255);
}

void OPageCommunication::OnModbusTypeChosen()
{
    // Saved and loaded again, so the parity rule applies at once. A box that
    // does not validate keeps what was typed (with the focus); the rule then
    // applies to the lists as they stand.
    if (UpdateData(true))
        UpdateData(false);
    else
    {
        // Reads the lists' current indexes, so the box that failed keeps its text while both
        // parity lists follow the type just chosen.
        ApplyParityRule(kUnitModbusType, kUnitParity);
        ApplyParityRule(kPcModbusType, kPcParity);
    }
}

void OPageCommunication::ApplyParityRule(int typeId, int parityId)
{
    auto* type = FindControl<QComboBox>(this, typeId);
    auto* parity = FindControl<QComboBox>(this, parityId);
    // Item kRtu (0) of the type list counts as RTU; parity then goes to item kNoParity (0).
    const bool rtu = type->currentIndex() == int(kRtu);
    if (rtu)
        parity->setCurrentIndex(int(kNoParity));
    parity->setEnabled(!rtu);
}
