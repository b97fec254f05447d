/*
 * Builds the read-only alarms dialog at fixed positions in dialog units of its own font, one row
 * per kLines entry. Each row gives a top position, two labels and the ids of four check boxes.
 * Every box is named "id<id>", which is how Box finds it again. Positions across go through X,
 * which adds m_nShift for each label column to the left, so a wide font pushes the boxes right
 * instead of cutting labels short. The layout is built first, then AlarmPopupChecks sets each box
 * from the two words, and the event filter keeps the boxes from being toggled.
 */
#include "display/OAlarmPopupDlg.h"
#include "display/OAlarmPopupMap.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace
{

// One line of the two blocks: label, L box and I box on each side.
struct OPopupLine
{
    // Top of the row in dialog units; each label and box is 8 units tall.
    int m_nY;
    const char* m_pszLeft;
    // Ids of the left alarm's latched and instantaneous boxes.
    int m_nLeftL, m_nLeftI;
    const char* m_pszRight;
    int m_nRightL, m_nRightI;
};

// clang-format off
const OPopupLine kLines[] = {
    { 25, "Missing Pulse A",              1244, 1269, "Missing Pulse B",              1256, 1282},
    { 34, "Min Input Frequency",          1243, 1270, "Max Input Frequency",          1257, 1283},
    { 45, "Min Temperature",              1245, 1271, "Max Temperature",              1258, 1284},
    { 55, "Min Viscosity",                1246, 1272, "Max Viscosity",                1259, 1285},
    { 64, "Min Flow",                     1247, 1273, "Max Flow",                     1260, 1286},
    { 74, "Min Compensated Flow",         1248, 1274, "Max Compensated Flow",         1261, 1287},
    { 84, "Min Generic 4 to 20 mA Input", 1249, 1275, "Max Generic 4 to 20 mA Input", 1262, 1288},
    { 94, "Min Reynolds Number",          1251, 1277, "Max Reynolds Number",          1263, 1289},
    {104, "RAM Failed Self-Test",         1253, 1279, "EPROM CRC Failure",            1266, 1292},
    {114, "Failed Viscometer Input",      1268, 1294, "NVRAM CRC Failure",            1267, 1293},
    {123, "Failed Temperature Input",     1255, 1281, "Invalid Config CRC",           1265, 1291},
    {134, "Input Freq Overrange",         1186, 1216, "Invalid Power Fail CRC",       1250, 1276},
};
// clang-format on

// Column positions of the two blocks (dialog units).
constexpr int kLeftLabelX = 15, kLeftLX = 112, kLeftIX = 128;
constexpr int kRightLabelX = 143, kRightLX = 242, kRightIX = 256;
// Top of the "L" and "I" column headings.
constexpr int kHeadY = 15;
// Width of a box in dialog units.
constexpr int kBoxSize = 10;

} // namespace

// m_units is measured from the dialog's font once, before anything is placed.
OAlarmPopupDlg::OAlarmPopupDlg(uint32_t alarms, uint32_t latched, QWidget* parent)
    : QDialog(parent), m_units(font())
{
    setObjectName(QStringLiteral("id156"));
    setWindowTitle(QStringLiteral("Alarms"));

    // The template's label column is 95 units wide; a font wider than the
    // template's moves the boxes right rather than cut a label short.
    int widest = 0;
    // Each row has two labels, measured in pixels in the dialog's font.
    for (const OPopupLine& line : kLines)
        for (const char* text : {line.m_pszLeft, line.m_pszRight})
            widest = std::max(widest, fontMetrics().horizontalAdvance(QString::fromLatin1(text)));
    // The room for a label runs from kLeftLabelX to 2 units before kLeftLX, so 95 units. If the
    // widest label is 160 px and those 95 units come to 150 px, m_nShift is 10. m_units.X is used
    // here, not X, so the shift is not counted into itself.
    m_nShift = std::max(0, widest - (m_units.X(kLeftLX - 2) - m_units.X(kLeftLabelX)));

    // The width goes through X, so it grows by two shifts; the height is not shifted.
    setFixedSize(X(kWidth), m_units.Y(kHeight));
    auto* group = new QGroupBox(this);
    // QRect's bottom-right corner is inclusive, hence the -1: the box ends on the last pixel
    // before unit 273 (shifted) and unit 150.
    group->setGeometry(QRect(QPoint(X(10), m_units.Y(5)), QPoint(X(273) - 1, m_units.Y(150) - 1)));

    // x and y are in dialog units, but right is already in pixels, so each caller picks the
    // shifted edge it needs; the label is 8 units tall.
    auto label = [this](const QString& text, int x, int right, int y)
    {
        auto* l = new QLabel(text, this);
        l->setGeometry(QRect(QPoint(X(x), m_units.Y(y)), QPoint(right - 1, m_units.Y(y + 8) - 1)));
        return l;
    };
    // The heading letter starts 2 units inside its box column and ends 10 units after the column's
    // start.
    for (int x : {kLeftLX, kLeftIX, kRightLX, kRightIX})
        label(x == kLeftLX || x == kRightLX ? QStringLiteral("L") : QStringLiteral("I"), x + 2,
              X(x + 10), kHeadY);

    for (const OPopupLine& line : kLines)
    {
        // The label stops 2 units short of the L column, so its text never touches the box.
        label(QString::fromLatin1(line.m_pszLeft), kLeftLabelX, X(kLeftLX - 2), line.m_nY);
        AddBox(line.m_nLeftL, kLeftLX, line.m_nY);
        AddBox(line.m_nLeftI, kLeftIX, line.m_nY);
        label(QString::fromLatin1(line.m_pszRight), kRightLabelX, X(kRightLX - 2), line.m_nY);
        AddBox(line.m_nRightL, kRightLX, line.m_nY);
        AddBox(line.m_nRightI, kRightIX, line.m_nY);
    }
    // The legend starts in the first label column, so it is not shifted, and ends at unit 135
    // (shifted).
    label(QStringLiteral("L: Latched\tI: Instantaneous"), 15, X(135), 161);

    // The buttons keep to the right edge.
    const int buttonTop = m_units.Y(158), buttonBottom = m_units.Y(172) - 1;
    // The Cancel button's right edge follows the shifted dialog edge, but the buttons' widths and
    // gap use m_units.X, so they stay 50 and 5 units at any shift.
    const int cancelRight = X(270);
    const int cancelLeft = cancelRight - m_units.X(50);
    const int okRight = cancelLeft - m_units.X(5);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setGeometry(
        QRect(QPoint(okRight - m_units.X(50), buttonTop), QPoint(okRight - 1, buttonBottom)));
    // As the default button, OK takes Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("id2"));
    cancel->setGeometry(
        QRect(QPoint(cancelLeft, buttonTop), QPoint(cancelRight - 1, buttonBottom)));
    // Any box id from AlarmPopupChecks with no matching box gets a null Box result and is skipped.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The snapshot: every box by its bit in its word.
    for (const auto& [id, checked] : AlarmPopupChecks(alarms, latched))
        if (QCheckBox* box = Box(id))
            box->setChecked(checked);
}

// A column starts being shifted 2 units before its L column, where its label's room ends. Example:
// du 128 (kLeftIX) gets one shift, du 256 (kRightIX) gets two, and du 15 gets none.
int OAlarmPopupDlg::X(int du) const
{
    // Everything right of a label column moves with it.
    const int columns = du >= kRightLX - 2 ? 2 : du >= kLeftLX - 2 ? 1 : 0;
    return m_units.X(du) + columns * m_nShift;
}

QCheckBox* OAlarmPopupDlg::AddBox(int id, int x, int y)
{
    auto* box = new QCheckBox(this);
    // This name is the only link from an id to its box; Box looks it up again by the same pattern.
    box->setObjectName(QStringLiteral("id%1").arg(id));
    box->setGeometry(
        QRect(QPoint(X(x), m_units.Y(y)), QPoint(X(x + kBoxSize) - 1, m_units.Y(y + 8) - 1)));
    // With no focus the keyboard cannot reach a box. The filter lets the dialog see a box's mouse
    // and key events before the box does.
    box->setFocusPolicy(Qt::NoFocus);
    box->installEventFilter(this);
    return box;
}

bool OAlarmPopupDlg::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Returning true swallows the event, so a box never changes state after the constructor.
        // Every other event, and events on other objects, go to the base class.
        if (qobject_cast<QCheckBox*>(watched))
            return true;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

QCheckBox* OAlarmPopupDlg::Box(int id) const
{
    // Every box is a direct child of the dialog, so there is no need to search deeper; the result
    // is null when no box has that id.
    return findChild<QCheckBox*>(QStringLiteral("id%1").arg(id), Qt::FindDirectChildrenOnly);
}
