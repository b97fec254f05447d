/*
 * Builds the digital I/O page. It shows a table of alarm and status conditions, each with latched
 * and instantaneous check boxes for output contacts 1 and 2, and one mode list for each input
 * contact. Each condition owns one mask bit. Each check box sets or clears that bit in one of four
 * masks: latched and instantaneous, for each output. Inputs 1 and 2 can be claimed, input 1 by W&M
 * write protection and input 2 by viscometer compensation. A claimed input's list is hidden behind
 * fixed text and not exchanged.
 */
#include "config/OPageDigitalIO.h"
#include "config/OSettingForm.h"
#include "config/OSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
constexpr uint32_t kInputMapWMKey = 4;          // the first input as the W&M key
constexpr uint32_t kCompensationViscometer = 1; // "Flow: Compensation mode"

// The mask with only bit n set; for example, Bit(4) is 16.
constexpr uint32_t Bit(int bit)
{
    return uint32_t(1) << bit;
}

const QStringList kInputModes = NameItems(g_szInputContactItems);
} // namespace

// clang-format off
const OPageDigitalIO::OOutputRow OPageDigitalIO::s_outputRows[kOutputRows] = {
    // label                                  inst 1 inst 2 latch 1 latch 2 mask    bit
    {"Missing Pulse A Alarm",                  1102, 1104, 1101, 1103, Bit(0),  0},
    {"Missing Pulse B Alarm",                  1166, 1168, 1165, 1167, Bit(1),  1},
    {"Min Input Frequency Alarm Limit",        1106, 1108, 1105, 1107, Bit(2),  2},
    {"Max Input Frequency Alarm Limit",        1170, 1172, 1169, 1171, Bit(3),  3},
    {"Min Temperature Alarm Limit",            1110, 1112, 1109, 1111, Bit(4),  4},
    {"Max Temperature Alarm Limit",            1174, 1176, 1173, 1175, Bit(5),  5},
    {"Min Viscosity Alarm Limit",              1114, 1116, 1113, 1115, Bit(6),  6},
    {"Max Viscosity Alarm Limit",              1178, 1180, 1177, 1179, Bit(7),  7},
    {"Min Flow Alarm Limit",                   1118, 1120, 1117, 1119, Bit(8),  8},
    {"Max Flow Alarm Limit",                   1182, 1184, 1181, 1183, Bit(9),  9},
    {"Min Compensated Flow Alarm Limit",       1122, 1124, 1121, 1123, Bit(10), 10},
    {"Max Compensated Flow Alarm Limit",       1186, 1188, 1185, 1187, Bit(11), 11},
    {"Min Generic 4-20 mA Input Limit",        1126, 1128, 1125, 1127, Bit(12), 12},
    {"Max Generic 4-20 mA Input Limit",        1190, 1192, 1189, 1191, Bit(13), 13},
    {"Min Reynolds Number Alarm Limit",        1131, 1154, 1129, 1137, Bit(18), 18},
    {"Max Reynolds Number Alarm Limit",        1194, 1196, 1193, 1195, Bit(19), 19},
    {"No-Flow Condition",                      1198, 1200, 1197, 1199, Bit(14), 14},
    {"Meter Direction",                        1138, 1140, 0,    0,    Bit(15), 15},
    {"Weights && Measures Mode",               1202, 1204, 0,    0,    Bit(16), 16},
    {"RAM Failed Self-Test",                   1142, 1144, 1141, 1143, Bit(23), 23},
    {"Max Input Frequency Exceeded",           1134, 1136, 1133, 1135, Bit(22), 22},
    {"EPROM CRC Failure",                      1206, 1208, 1205, 1207, Bit(24), 24},
    {"NV RAM CRC Failure",                     1218, 1220, 1217, 1219, Bit(29), 29},
    {"Invalid Power Fail CRC",                 1146, 1148, 1145, 1147, Bit(25), 25},
    {"Invalid Config CRC",                     1210, 1212, 1209, 1211, Bit(26), 26},
    {"Failed Temperature Input",               1150, 1152, 1149, 1151, Bit(27), 27},
    {"Failed Viscometer Input",                1214, 1216, 1213, 1215, Bit(28), 28},
    {"Weights && Measures Program Mode",       1130, 1132, 0,    0,    Bit(17), 17},
    {"Batch End",                              1139, 1153, 0,    0,    Bit(30), 30},
};
// clang-format on

OPageDigitalIO::OPageDigitalIO(OSheet* sheet)
    : OPropertyPage(QStringLiteral("&Digital I/O"), 147, sheet), m_pIO(&sheet->m_config.m_IO)
{
    // The conditions in two columns, in table order, a row of each side by side.
    auto* outputs = new QGroupBox(QStringLiteral("&Output Contact Configuration"), this);
    auto* grid = new QGridLayout(outputs);
    grid->setVerticalSpacing(0);
    for (int side = 0; side < 2; ++side)
    {
        // Each side takes six columns: the label, then latched 1, instantaneous 1, latched 2 and
        // instantaneous 2, and a gap.
        const int column = side * 6;
        auto* heading = new QLabel(QStringLiteral("L: Latched, I: Instantaneous"), this);
        grid->addWidget(heading, 0, column, 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("1"), this), 0, column + 1, 1, 2,
                        Qt::AlignHCenter);
        grid->addWidget(new QLabel(QStringLiteral("2"), this), 0, column + 3, 1, 2,
                        Qt::AlignHCenter);
    }
    // Column 5 is empty on the left side, and its minimum width parts the two sides.
    grid->setColumnMinimumWidth(5, 16);
    for (int i = 0; i < kOutputRows; ++i)
    {
        const OOutputRow& row = s_outputRows[i];
        const int line = 1 + i / 2;
        const int column = (i % 2) * 6;
        // A label has no mnemonics: "&&" stands for a single ampersand.
        grid->addWidget(new QLabel(QString::fromLatin1(row.m_pszLabel).replace("&&", "&"), this),
                        line, column);
        // Ordered to match the headings, where '1' spans the first two box columns and '2' the
        // next two. A zero id, as in the Meter Direction row, leaves that cell empty.
        const int ids[4] = {row.m_nLatched1, row.m_nInstant1, row.m_nLatched2, row.m_nInstant2};
        for (int box = 0; box < 4; ++box)
            if (ids[box] != 0)
                grid->addWidget(
                    MakeCheck(ids[box], box % 2 == 0 ? QStringLiteral("L") : QStringLiteral("I")),
                    line, column + 1 + box);
    }

    auto* inputs = new QGroupBox(QStringLiteral("Input Contact Mode Configuration"), this);
    auto* inputGrid = new QGridLayout(inputs);
    struct OInputRow
    {
        const char* m_pszLabel;
        int m_nCombo;
        int m_nStatic;
        const char* m_pszStatic;
    };
    const OInputRow inputRows[] = {
        {"#&1", 1057, 1331, "Weights And Measures Key"},
        {"#&2", 1059, 1330, "Viscometer Input"},
        {"#&3", 1061, 0, nullptr},
    };
    int column = 0;
    for (const OInputRow& row : inputRows)
    {
        QComboBox* combo = MakeCombo(row.m_nCombo, kInputModes);
        inputGrid->addWidget(MakeLabel(QString::fromLatin1(row.m_pszLabel), combo), 0, column);
        // The replacement text takes the combo's place when the input is claimed.
        auto* place = new QHBoxLayout;
        place->addWidget(combo);
        // Input 3 has no replacement text because nothing claims it.
        if (row.m_nStatic != 0)
        {
            QLabel* replacement = MakeStatic(row.m_nStatic, QString::fromLatin1(row.m_pszStatic));
            replacement->hide();
            place->addWidget(replacement);
        }
        inputGrid->addLayout(place, 0, column + 1);
        column += 2;
    }
    // The stretch after the last pair keeps the three inputs packed to the left.
    inputGrid->setColumnStretch(column, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(outputs);
    layout->addWidget(inputs);
    layout->addStretch();
}

void OPageDigitalIO::DoDataExchange(ODataExchange* pDX)
{
    ExchangeOutputs(pDX);
    ExchangeInputs(pDX);
}

void OPageDigitalIO::ExchangeOutputs(ODataExchange* pDX)
{
    OCfgIO& io = *m_pIO;
    for (const OOutputRow& row : s_outputRows)
    {
        // Each entry binds by reference to the mask it changes, so the writes below go straight
        // into the configuration.
        const struct
        {
            int m_nId;
            uint32_t& m_dwMap;
        } boxes[4] = {
            {row.m_nLatched1, io.m_dwLatchedMap[0]},
            {row.m_nLatched2, io.m_dwLatchedMap[1]},
            {row.m_nInstant1, io.m_dwInstantMap[0]},
            {row.m_nInstant2, io.m_dwInstantMap[1]},
        };
        for (const auto& box : boxes)
        {
            if (box.m_nId == 0)
                continue;
            // The check is seeded from the mask bit, so a load shows the bit and a save overwrites
            // the check. Either way the bit is then written from the check, and bits that belong
            // to no row are left alone.
            int32_t checked = (box.m_dwMap & row.m_dwMask) != 0 ? 1 : 0;
            DDX_Check(pDX, box.m_nId, checked);
            if (checked)
                box.m_dwMap |= row.m_dwMask;
            else
                box.m_dwMap &= ~row.m_dwMask;
        }
    }
}

void OPageDigitalIO::ExchangeInputs(ODataExchange* pDX)
{
    OCfgIO& io = *m_pIO;
    const OConfigImage& config = m_pSheet->m_config;

    // With protection on, the map is forced to the key mode even on a load. With it off, a
    // leftover key mode is cleared to item 0.
    const bool wmKey = config.m_General.m_bWMWriteProtect != 0;
    if (wmKey)
        io.m_nInputMap[0] = kInputMapWMKey;
    else if (io.m_nInputMap[0] == kInputMapWMKey)
        io.m_nInputMap[0] = 0;
    ShowControl(1057, !wmKey);
    ShowControl(1331, wmKey);
    // The hidden list is not exchanged, so a save keeps the forced value.
    if (!wmKey)
        DDX_CBIndex(pDX, 1057, io.m_nInputMap[0]);

    // Input 2 keeps its value while the viscometer has it.
    const bool viscometer = config.m_Flow.m_nCompensation == kCompensationViscometer;
    ShowControl(1059, !viscometer);
    ShowControl(1330, viscometer);
    if (!viscometer)
        DDX_CBIndex(pDX, 1059, io.m_nInputMap[1]);

    // Input 3 is exchanged on every call, whatever the other settings.
    DDX_CBIndex(pDX, 1061, io.m_nInputMap[2]);
}

void OPageDigitalIO::ShowControl(int id, bool show)
{
    // An id with no control is ignored.
    if (QWidget* w = GetDlgItem(id))
        w->setVisible(show);
}
