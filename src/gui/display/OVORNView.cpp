#include "OVORNView.h"

#include "acquisition/OCurrentBatch.h"
#include "acquisition/OPresentValues.h"
#include "acquisition/OVORNDoc.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/OSettingsStore.h"
#include "app/UnitText.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "config/OConfigImage.h"
#include "config/OConfigTransfer.h"
#include "config/ORegisterDef.h"
#include "display/OPresentValuesForm.h"
#include "ui/OUserInteraction.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

bool g_bViewTimerBusy = false;

namespace
{

enum : int
{
    kGroup,      // group box with a fixed title
    kFieldGroup, // group box whose title the refresh sets
    kStatic,     // fixed text
    kField,      // text the refresh sets
    kCheck,      // check box that only shows a state
};

enum : int
{
    kLeft,
    kRight,
    kCentre,
};

// One control of the form: its number (0 for unnumbered fixed texts), kind,
// alignment, text (a placeholder for fields) and rectangle in dialog units.
struct OFormItem
{
    int m_nId;
    int m_nKind;
    int m_nAlign;
    const char* m_pszText;
    int m_nX, m_nY, m_nCx, m_nCy;
};

// clang-format off
const OFormItem g_FormItems[] = {
    // Present Batch Information
    {0,    kGroup,  kLeft,   "Present Batch Information",  10,   5, 315, 75},
    {0,    kStatic, kLeft,   "Ticket #",                   16,  15,  46,  8},
    {1147, kField,  kRight,  "XXXX",                       64,  15,  38,  8},
    {0,    kStatic, kLeft,   "Start Time",                 16,  30,  46,  8},
    {1155, kField,  kRight,  "XX/XX/XX",                   64,  30,  38,  8},
    {1148, kField,  kRight,  "XX:XX:XX",                  104,  30,  38,  8},
    {0,    kStatic, kLeft,   "Current Time",               16,  46,  46,  8},
    {1057, kField,  kRight,  "XX/XX/XX",                   64,  46,  38,  8},
    {1056, kField,  kRight,  "XX:XX:XX",                  104,  46,  38,  8},
    {0,    kStatic, kLeft,   "Meter Profile",              16,  60,  46,  8},
    {1141, kField,  kLeft,   "1: RECIPE #1",               64,  60,  80,  8},
    {0,    kStatic, kCentre, "Forward",                   204,  17,  46,  8},
    {0,    kStatic, kCentre, "Reverse",                   269,  17,  46,  8},
    {0,    kStatic, kLeft,   "Raw Pulses",                146,  30,  50,  8},
    {1150, kField,  kRight,  "1234567890",                199,  30,  56,  8},
    {1151, kField,  kRight,  "1234567890",                264,  30,  56,  8},
    {1333, kField,  kLeft,   "Comp. x Mult.",             146,  46,  50,  8},
    {1152, kField,  kRight,  "1234567890",                199,  46,  56,  8},
    {1153, kField,  kRight,  "1234567890",                264,  46,  56,  8},
    {1332, kField,  kLeft,   "Volume (XXX)",              146,  60,  50,  8},
    {1166, kField,  kRight,  "0.000",                     199,  60,  56,  8},
    {1170, kField,  kRight,  "0.000",                     264,  60,  56,  8},

    // Present Batch Averages
    {0,    kGroup,  kLeft,   "Present Batch Averages",     10,  81, 315, 42},
    {0,    kStatic, kLeft,   "Temperature",                30,  92,  90,  8},
    {0,    kStatic, kLeft,   "Kinematic Viscosity",       127,  92,  90,  8},
    {1328, kField,  kLeft,   "Density",                   224,  92,  90,  8},
    {1120, kField,  kRight,  "0.000",                      30, 103,  60,  8},
    {1313, kField,  kLeft,   "XX",                         95, 104,  24,  8},
    {1121, kField,  kRight,  "0.000",                     127, 103,  60,  8},
    {0,    kStatic, kLeft,   "cSt",                       194, 104,  24,  8},
    {1122, kField,  kRight,  "0.000",                     229, 103,  60,  8},
    {1335, kField,  kLeft,   "XX",                        293, 104,  30,  8},

    // Meter
    {0,    kGroup,  kLeft,   "Meter",                       9, 124, 315, 37},
    {0,    kStatic, kLeft,   "Frequency",                  15, 135,  52,  8},
    {0,    kStatic, kLeft,   "Flow Direction",             69, 135,  54,  8},
    {1307, kField,  kLeft,   "K-Factor (pulses/XXX)",     125, 135,  72,  8},
    {0,    kStatic, kLeft,   "Pulse Resolution",          199, 135,  58,  8},
    {0,    kStatic, kLeft,   "Meter ID",                  259, 135,  60,  8},
    {1113, kField,  kRight,  "0.000",                      15, 144,  48,  8},
    {1154, kField,  kCentre, "Forward",                    69, 144,  50,  8},
    {1063, kField,  kRight,  "0.000",                     125, 144,  66,  8},
    {1013, kField,  kRight,  "0.000",                     199, 144,  54,  8},
    {1142, kField,  kLeft,   "METER001",                  259, 144,  60,  8},

    // Pulse totals and flow rates
    {0,    kGroup,  kLeft,   "",                            9, 165,  53, 50},
    {0,    kGroup,  kLeft,   "Non-Resettable Pulse Totals", 65, 165, 132, 50},
    {1301, kFieldGroup, kLeft, "Flow Rates (XXX/XX)",     199, 165, 125, 50},
    {0,    kStatic, kRight,  "Raw",                        15, 185,  44,  8},
    {1326, kField,  kRight,  "Comp. x Mult.",              13, 200,  46,  8},
    {0,    kStatic, kCentre, "Forward",                    68, 176,  60,  8},
    {0,    kStatic, kCentre, "Reverse",                   132, 176,  60,  8},
    {0,    kStatic, kCentre, "Instantaneous",             203, 176,  56,  8},
    {0,    kStatic, kCentre, "Batch Average",             262, 176,  58,  8},
    {1091, kField,  kRight,  "1234567890",                 68, 185,  60,  8},
    {1093, kField,  kRight,  "1234567890",                132, 185,  60,  8},
    {1058, kField,  kRight,  "0.000",                     203, 185,  56,  8},
    {1089, kField,  kRight,  "0.000",                     262, 185,  58,  8},
    {1092, kField,  kRight,  "1234567890",                 68, 200,  60,  8},
    {1094, kField,  kRight,  "1234567890",                132, 200,  60,  8},
    {1088, kField,  kRight,  "0.000",                     203, 200,  56,  8},
    {1090, kField,  kRight,  "0.000",                     262, 200,  58,  8},

    // Compensation
    {0,    kGroup,  kLeft,   "Compensation",                9, 217, 315, 58},
    {0,    kStatic, kLeft,   "Temperature",                17, 231,  64,  8},
    {1116, kField,  kRight,  "0.000",                      83, 231,  40,  8},
    {1312, kField,  kLeft,   "XX",                        127, 231,  24,  8},
    {0,    kStatic, kLeft,   "Compensation Factor",       165, 231,  78,  8},
    {1117, kField,  kRight,  "0.000",                     245, 231,  58,  8},
    {1327, kField,  kLeft,   "Density",                    17, 245,  64,  8},
    {1114, kField,  kRight,  "0.000",                      83, 244,  40,  8},
    {1334, kField,  kLeft,   "XX",                        127, 245,  34,  8},
    {0,    kStatic, kLeft,   "Reynolds Number",           165, 244,  78,  8},
    {1119, kField,  kRight,  "0.000",                     245, 244,  58,  8},
    {0,    kStatic, kLeft,   "Dynamic Viscosity",          17, 257,  64,  8},
    {1112, kField,  kRight,  "0.000",                      83, 257,  40,  8},
    {0,    kStatic, kLeft,   "cP",                        127, 257,  24,  8},
    {0,    kStatic, kLeft,   "Kinematic Viscosity",       165, 257,  78,  8},
    {1115, kField,  kRight,  "0.000",                     245, 257,  58,  8},
    {0,    kStatic, kLeft,   "cSt",                       305, 257,  17,  8},

    // Status
    {1226, kGroup,  kLeft,   "Status",                      9, 276, 315, 32},
    {1224, kStatic, kRight,  "No-Flow Condition",          13, 292,  63,  8},
    {1194, kCheck,  kLeft,   "",                           79, 292,   8,  8},
    {1225, kStatic, kRight,  "Reduced Op Mode",            96, 292,  76,  8},
    {1087, kCheck,  kLeft,   "",                          175, 292,   8,  8},
    {1200, kStatic, kRight,  "Weights & Measures",        190, 292,  82,  8},
    {1199, kField,  kCentre, "Unprotected",               275, 292,  46,  8},

    // 4-20 mA outputs and input
    {0,    kGroup,  kLeft,   "4-20 mA Outputs",             9, 310, 185, 35},
    {1304, kField,  kLeft,   "Disabled",                   15, 320, 120,  8},
    {1297, kField,  kRight,  "0.000",                     137, 320,  52,  8},
    {1305, kField,  kLeft,   "Disabled",                   15, 333, 120,  8},
    {1298, kField,  kRight,  "0.000",                     137, 333,  52,  8},
    {0,    kGroup,  kLeft,   "4-20 mA Input",             195, 310, 129, 35},
    {1303, kField,  kLeft,   "Disabled",                  201, 326,  62,  8},
    {1296, kField,  kRight,  "0.000",                     265, 326,  54,  8},

    // Digital inputs and outputs
    {0,    kGroup,  kLeft,   "Digital Inputs",              9, 346, 185, 48},
    {1306, kField,  kLeft,   "Not Used",                   15, 359, 120,  8},
    {1105, kField,  kCentre, "De-Energized",              137, 359,  52,  8},
    {1308, kField,  kLeft,   "Not Used",                   15, 371, 120,  8},
    {1107, kField,  kCentre, "De-Energized",              137, 371,  52,  8},
    {1309, kField,  kLeft,   "Not Used",                   15, 383, 120,  8},
    {1109, kField,  kCentre, "De-Energized",              137, 383,  52,  8},
    {0,    kGroup,  kLeft,   "Digital Outputs",           195, 346, 129, 48},
    {0,    kStatic, kLeft,   "Output Number 1",           201, 362,  62,  8},
    {1106, kField,  kCentre, "Open",                      265, 362,  54,  8},
    {0,    kStatic, kLeft,   "Output Number 2",           201, 373,  62,  8},
    {1108, kField,  kCentre, "Open",                      265, 373,  54,  8},

    // Viscometer
    {0,    kGroup,  kLeft,   "Viscometer",                  9, 396, 315, 27},
    {0,    kStatic, kLeft,   "Ta",                         17, 409,  16,  8},
    {1064, kField,  kRight,  "1234567890",                 35, 409,  50,  8},
    {0,    kStatic, kLeft,   "Tb",                         95, 409,  14,  8},
    {1118, kField,  kRight,  "1234567890",                110, 409,  50,  8},
    {0,    kStatic, kLeft,   "Quality Factor",            200, 409,  58,  8},
    {1111, kField,  kRight,  "0.000",                     260, 409,  54,  8},

    // Alarms (the rows follow from g_AlarmCheckMap)
    {1227, kGroup,  kLeft,   "Alarms",                    330,   5, 135, 275},
    {1240, kStatic, kCentre, "L",                         435,  16,   8,  8},
    {1241, kStatic, kCentre, "I",                         447,  16,   8,  8},
};
// clang-format on

// The alarm rows from top to bottom (AlarmRowsTopDown).
constexpr int kAlarmRowTop = 28;
constexpr int kAlarmRowBottom = 265;
constexpr int kAlarmLabelX = 342;
constexpr int kAlarmLabelWidth = 89;
constexpr int kAlarmLatchedX = 435;
constexpr int kAlarmInstantX = 447;

Qt::Alignment AlignmentOf(int align)
{
    switch (align)
    {
    case kRight:
        return Qt::AlignRight | Qt::AlignVCenter;
    case kCentre:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The form was designed for an 8-point font. The application's font is used,
// but a larger desktop font is brought down to 9 points so that the form
// keeps a size that fits beside the other windows.
QFont FormFont(const QFont& base)
{
    QFont f = base;
    if (f.pointSizeF() > 9.0)
        f.setPointSizeF(9.0);
    return f;
}

} // namespace

OVORNView::OVORNView(OVORNDoc* doc, QWidget* parent)
    : QWidget(parent), m_pDoc(doc), m_units(1, 1), m_naturalUnits(1, 1),
      m_pConfig(std::make_unique<OConfigImage>()),
      m_pPresentValues(std::make_unique<OPresentValues>()),
      m_pCurrentBatch(std::make_unique<OCurrentBatch>()),
      m_pForm(std::make_unique<OPresentValuesForm>())
{
    if (g_App.SettingsStore())
        m_bViewAlarms =
            g_App.SettingsStore()->GetProfileInt("Settings", "ViewAlarms", 1) != 0 ? 1 : 0;

    m_baseFont = FormFont(QApplication::font());
    m_naturalUnits = ODialogUnits(m_baseFont);
    setFocusPolicy(Qt::StrongFocus);
    BuildForm();
    SetZoom(1.0);
    m_naturalSize = size();

    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kRefreshMs);
    connect(m_pTimer, &QTimer::timeout, this, &OVORNView::OnTimerTick);
}

OVORNView::~OVORNView()
{
    OPollingPause pause;
    m_pDoc->m_nPollState = POLL_CLOSING;
}

QWidget* OVORNView::AddControl(int id, int kind, int align, const QString& text, int x, int y,
                               int cx, int cy)
{
    QWidget* w = nullptr;
    switch (kind)
    {
    case kGroup:
    case kFieldGroup:
        w = new QGroupBox(text, this);
        break;
    case kCheck:
    {
        auto* box = new QCheckBox(this);
        // Shows a state only: the user cannot change it.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        w = box;
        break;
    }
    default:
    {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(AlignmentOf(align));
        w = label;
        break;
    }
    }
    m_placed.push_back({w, kind, align, QRect(x, y, cx, cy)});
    if (id != 0)
    {
        w->setObjectName(QStringLiteral("id%1").arg(id));
        OControl& c = m_controls[id];
        c.m_pWidget = w;
        c.m_nKind = kind;
        c.m_bFilled = kind == kField || kind == kFieldGroup;
        c.m_strText = text.toStdString();
        c.m_nCheck = kind == kCheck ? 0 : -1;
    }
    return w;
}

void OVORNView::Place(const OPlaced& placed)
{
    QWidget* w = placed.m_pWidget;
    QRect rect = m_units
                     .Rect(placed.m_duRect.x(), placed.m_duRect.y(), placed.m_duRect.width(),
                           placed.m_duRect.height())
                     .translated(0, m_nBandHeight);
    if (placed.m_nKind == kCheck)
    {
        // The indicator must not be clipped when the font's units are small,
        // nor reach into the next alarm row (10 units down) when the form is
        // drawn small: then it is drawn smaller.
        const int native = std::max(style()->pixelMetric(QStyle::PM_IndicatorWidth),
                                    style()->pixelMetric(QStyle::PM_IndicatorHeight));
        const int side = std::min(native, m_units.Y(10) - 1);
        w->setStyleSheet(side < native ? QStringLiteral("QCheckBox::indicator { width: %1px; "
                                                        "height: %1px; }")
                                             .arg(side)
                                       : QString());
        rect.setSize(rect.size().expandedTo(QSize(side, side)));
    }
    else if (placed.m_nKind == kGroup || placed.m_nKind == kFieldGroup)
    {
        // A group as a dialog draws it: the frame's top line through the
        // middle of the title, so that the first row inside (placed for
        // that) stays clear below the line, whatever the style.
        const int half = w->fontMetrics().height() / 2;
        w->setStyleSheet(
            QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; "
                           "margin-top: %1px; }"
                           "QGroupBox::title { subcontrol-origin: margin; left: %2px; "
                           "padding: 0px 2px; background-color: palette(window); }")
                .arg(half)
                .arg(m_units.X(3)));
        // A style sheet would take the application's font: the form's stays.
        w->setFont(font());
    }
    else if (placed.m_nKind == kStatic)
    {
        // A fixed text wider in this font than its place grows away from
        // the side it is aligned to, so that it is never cut off.
        auto* label = static_cast<QLabel*>(w);
        int grow = label->fontMetrics().horizontalAdvance(label->text()) + 1 - rect.width();
        if (grow > 0)
        {
            if (placed.m_nAlign == kRight)
                rect.setLeft(rect.left() - grow);
            else if (placed.m_nAlign == kCentre)
                rect.adjust(-grow / 2, 0, grow - grow / 2, 0);
            else
                rect.setRight(rect.right() + grow);
        }
    }
    w->setGeometry(rect);
    if (placed.m_nKind == kField)
        FitFieldText(static_cast<QLabel*>(w), rect);
}

void OVORNView::FitFieldText(QLabel* label, QRect rect)
{
    // A right-aligned word wider than its place in this font (a row label
    // such as "Compensated") grows to the left, as far as the form's edge,
    // rather than being cut off.
    if (!(label->alignment() & Qt::AlignRight))
        return;
    int need = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    if (need > rect.width() && rect.left() > 0)
    {
        rect.setLeft(std::max(0, rect.right() + 1 - need));
        label->setGeometry(rect);
        label->raise();
    }
}

namespace
{
// One text row of the form with a little room around it.
int BandHeightFor(const ODialogUnits& units)
{
    return units.Y(8) + 4;
}

// The largest font of the family, at most `pointSize`, whose own dialog
// units are no larger than `units`: every text stays inside its place.
QFont FontWithin(const QFont& base, double pointSize, const ODialogUnits& units)
{
    QFont f = base;
    for (; pointSize > 1.0; pointSize -= 0.25)
    {
        f.setPointSizeF(pointSize);
        const ODialogUnits own(f);
        if (own.BaseY() <= units.BaseY() + 1e-9 && own.BaseX() <= units.BaseX() + 1e-9)
            break;
    }
    return f;
}
} // namespace

void OVORNView::LayOutForm()
{
    QFont bold = font();
    bold.setBold(true);
    m_pAlarmBand->setFont(bold);
    m_nBandHeight = BandHeightFor(m_units);
    for (const OPlaced& placed : m_placed)
        Place(placed);
    const QSize form = m_units.Size(kFormWidth, kFormHeight) + QSize(0, m_nBandHeight);
    setMinimumSize(form);
    resize(form);
    LayOutBand();
}

void OVORNView::LayOutBand()
{
    const int width = m_units.X(kFormWidth);
    const QFontMetrics fm = m_pAlarmBand->fontMetrics();
    int waiting = 0;
    if (!m_strWaiting.isEmpty())
    {
        waiting = std::min(width, fm.horizontalAdvance(m_strWaiting) + fm.height());
        m_pWaitingBand->setText(m_strWaiting);
        m_pWaitingBand->setGeometry(width - waiting, 0, waiting, m_nBandHeight);
    }
    m_pWaitingBand->setVisible(waiting > 0);

    // As many names as the band holds; all of them in its tool tip.
    const int room = width - waiting - fm.height();
    size_t shown = m_activeAlarms.size();
    std::string text = ActiveAlarmsText(m_activeAlarms, shown);
    while (shown > 1 && fm.horizontalAdvance(UnitTextToQString(text)) > room)
        text = ActiveAlarmsText(m_activeAlarms, --shown);
    m_pAlarmBand->setText(UnitTextToQString(text));
    m_pAlarmBand->setToolTip(shown < m_activeAlarms.size() ? ActiveAlarms() : QString());
    m_pAlarmBand->setGeometry(0, 0, width - waiting, m_nBandHeight);
    m_pAlarmBand->setVisible(!m_activeAlarms.empty());
}

QString OVORNView::ActiveAlarms() const
{
    return UnitTextToQString(ActiveAlarmsText(m_activeAlarms));
}

void OVORNView::SetZoom(double zoom)
{
    m_dZoom = zoom;
    m_units = m_naturalUnits.Scaled(zoom);
    setFont(FontWithin(m_baseFont, m_baseFont.pointSizeF() * zoom, m_units));
    LayOutForm();
}

QSize OVORNView::FormSizeAt(double zoom) const
{
    const ODialogUnits units = m_naturalUnits.Scaled(zoom);
    return units.Size(kFormWidth, kFormHeight) + QSize(0, BandHeightFor(units));
}

double OVORNView::MinZoom() const
{
    return std::min(1.0, kMinPointSize / m_baseFont.pointSizeF());
}

double OVORNView::MaxZoom() const
{
    return std::max(1.0, kMaxPointSize / m_baseFont.pointSizeF());
}

bool OVORNView::ZoomToFit(const QSize& room)
{
    // The form grows evenly in both directions: the room's narrower side
    // decides; whole pixels may need a hair less.
    const QSize natural = FormSizeAt(1.0);
    double zoom =
        std::min(double(room.width()) / natural.width(), double(room.height()) / natural.height());
    zoom = std::clamp(zoom, MinZoom(), MaxZoom());
    auto fits = [&room](const QSize& form)
    { return form.width() <= room.width() && form.height() <= room.height(); };
    while (zoom > MinZoom() && !fits(FormSizeAt(zoom)))
        zoom = std::max(MinZoom(), zoom - 0.002);
    // Sizes that differ by less than a pixel or so are not worth a new layout.
    if (std::fabs(zoom - m_dZoom) * natural.height() >= 1.0)
    {
        SetZoom(zoom);
        emit formResized();
    }
    return fits(size());
}

void OVORNView::BuildForm()
{
    // The band: white on red for alarms, black on amber for a late poll.
    m_pAlarmBand = new QLabel(this);
    m_pAlarmBand->setObjectName(QStringLiteral("alarmBand"));
    m_pWaitingBand = new QLabel(this);
    m_pWaitingBand->setObjectName(QStringLiteral("waitingBand"));
    const struct
    {
        QLabel* m_pLabel;
        QColor m_back;
        QColor m_text;
    } bands[] = {{m_pAlarmBand, QColor(192, 0, 0), Qt::white},
                 {m_pWaitingBand, QColor(255, 214, 102), Qt::black}};
    for (const auto& band : bands)
    {
        QPalette palette = band.m_pLabel->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        {
            palette.setColor(group, QPalette::Window, band.m_back);
            palette.setColor(group, QPalette::WindowText, band.m_text);
        }
        band.m_pLabel->setPalette(palette);
        band.m_pLabel->setAutoFillBackground(true);
        band.m_pLabel->setTextFormat(Qt::PlainText);
        band.m_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        band.m_pLabel->setIndent(6);
        band.m_pLabel->hide();
    }

    // Group boxes come first so that the texts inside them lie above them.
    for (const OFormItem& item : g_FormItems)
    {
        if (item.m_nKind == kGroup || item.m_nKind == kFieldGroup)
            AddControl(item.m_nId, item.m_nKind, item.m_nAlign, QString::fromLatin1(item.m_pszText),
                       item.m_nX, item.m_nY, item.m_nCx, item.m_nCy);
    }
    for (const OFormItem& item : g_FormItems)
    {
        if (item.m_nKind != kGroup && item.m_nKind != kFieldGroup)
            AddControl(item.m_nId, item.m_nKind, item.m_nAlign, QString::fromLatin1(item.m_pszText),
                       item.m_nX, item.m_nY, item.m_nCx, item.m_nCy);
    }

    // The alarm rows, spread evenly from the first row to the last.
    const std::vector<const OAlarmCheckRow*> rows = AlarmRowsTopDown();
    const int span = kAlarmRowBottom - kAlarmRowTop;
    const int gaps = static_cast<int>(rows.size()) - 1;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const OAlarmCheckRow& row = *rows[static_cast<size_t>(i)];
        int y = kAlarmRowTop + (i * span + gaps / 2) / gaps;
        AddControl(row.m_nLabelId, kStatic, kRight, UnitTextToQString(row.m_pszLabel), kAlarmLabelX,
                   y, kAlarmLabelWidth, 8);
        AddControl(row.m_nLatchedId, kCheck, kLeft, QString(), kAlarmLatchedX, y, 8, 8);
        AddControl(row.m_nInstantId, kCheck, kLeft, QString(), kAlarmInstantX, y, 8, 8);
    }

    for (const int* id = g_AlarmGroupControls; *id != 0; ++id)
    {
        if (QWidget* w = Control(*id))
            m_alarmGroup.push_back(w);
    }
}

QWidget* OVORNView::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.m_pWidget;
}

void OVORNView::OnInitialUpdate()
{
    Refresh();
    m_pTimer->stop();
    if (isVisible())
        repaint();

    if (m_pDoc->m_nConnState == CONN_ONLINE)
    {
        g_App.RefreshConnectionStatus();
        OPollingPause pause;
        // The configuration is read from this document's unit.
        g_CommSettings.m_nUnitId = m_pDoc->m_iPcUnitId;
        m_pDoc->Line().EnsureOpen(*m_pDoc);
        {
            OWaitCursor wait;
            DownloadConfiguration(*m_pDoc, RC_CONFIG);
        }
        SetDocumentTitle();
    }
    else
    {
        SetDocumentTitle();
    }

    m_pTimer->start(kRefreshMs);
    m_pDoc->m_nPollState = POLL_POLLING;
    ShowAlarmGroup(true);
    UpdateOfflineLook();
}

void OVORNView::Refresh()
{
    // The flow-direction message box runs an event loop; a refresh asked
    // for meanwhile would report the same direction again.
    if (m_bRefreshing)
        return;
    m_bRefreshing = true;

    ShowAlarmGroup(false);
    m_pDoc->Snapshot(*m_pConfig, *m_pPresentValues, *m_pCurrentBatch);
    m_pForm->Fill(*m_pConfig, *m_pPresentValues, *m_pCurrentBatch);
    ApplyForm();
    if (m_pForm->m_activeAlarms != m_activeAlarms)
    {
        m_activeAlarms = m_pForm->m_activeAlarms;
        LayOutBand();
        emit activeAlarmsChanged(ActiveAlarms());
    }

    if (m_pForm->m_bInvalidDirection)
    {
        QPointer<OVORNView> self(this);
        UI().MessageBox(OPresentValuesForm::kInvalidDirectionMessage, "VORN", MB_OK);
        if (!self)
            return; // the window and its document went away meanwhile
        m_pDoc->ResetFlowDirection();
    }
    m_bRefreshing = false;
}

void OVORNView::ApplyForm()
{
    // Only what changed reaches a widget: most values stay put from one
    // second to the next.
    for (const auto& [id, value] : m_pForm->Controls())
    {
        auto it = m_controls.find(id);
        if (it == m_controls.end())
            continue;
        OControl& c = it->second;
        if (c.m_nKind == kCheck)
        {
            if (value.m_nCheck >= 0 && value.m_nCheck != c.m_nCheck)
            {
                c.m_nCheck = value.m_nCheck;
                static_cast<QCheckBox*>(c.m_pWidget)->setChecked(c.m_nCheck != 0);
            }
        }
        else if (c.m_bFilled && value.m_strText != c.m_strText)
        {
            c.m_strText = value.m_strText;
            if (c.m_nKind == kFieldGroup)
                static_cast<QGroupBox*>(c.m_pWidget)->setTitle(UnitTextToQString(c.m_strText));
            else
            {
                auto* label = static_cast<QLabel*>(c.m_pWidget);
                label->setText(UnitTextToQString(c.m_strText));
                FitFieldText(label, label->geometry());
            }
        }
        if (value.m_bEnabled != c.m_bEnabled)
        {
            c.m_bEnabled = value.m_bEnabled;
            c.m_pWidget->setEnabled(c.m_bEnabled);
        }
    }
}

void OVORNView::ShowAlarmGroup(bool force)
{
    if (m_alarmGroup.empty())
        return;
    bool shown = !m_alarmGroup.front()->isHidden();
    if (shown == ViewAlarms() && !force)
        return;
    for (QWidget* w : m_alarmGroup)
        w->setVisible(ViewAlarms());
}

void OVORNView::ToggleAlarmList()
{
    m_bViewAlarms = m_bViewAlarms ? 0 : 1;
    if (g_App.SettingsStore())
        g_App.SettingsStore()->WriteProfileInt("Settings", "ViewAlarms", m_bViewAlarms);
    ShowAlarmGroup(false);
    Refresh();
}

void OVORNView::SetDocumentTitle()
{
    // A file's configuration is not in the global image unless its unit was read.
    if (!m_pDoc->m_strPathName.empty() && m_pDoc->m_nConnState != CONN_ONLINE)
    {
        m_pDoc->Snapshot(*m_pConfig, *m_pPresentValues, *m_pCurrentBatch);
        SetTitle(OVORNDoc::TitleFor(*m_pConfig));
        return;
    }
    // Named as the unit holds it: changes not sent yet are not the unit's.
    std::string title;
    if (const OConfigImage* unit = m_pDoc->UnitConfig())
        title = OVORNDoc::TitleFor(*unit);
    else
    {
        const auto lock = m_pDoc->Lock();
        title = OVORNDoc::TitleFor(m_pDoc->Images().m_Config);
    }
    SetTitle(title);
}

void OVORNView::UpdateOfflineLook()
{
    const bool online = m_pDoc->m_nConnState == CONN_ONLINE;
    const OPollLook look = m_pDoc->m_Health.Look(Clock().NowMs());
    const QString waiting =
        online ? QString::fromStdString(OPollHealth::WaitingText(look, m_pDoc->m_iPcUnitId))
               : QString();
    if (waiting != m_strWaiting)
    {
        m_strWaiting = waiting;
        LayOutBand();
        emit waitingChanged(waiting);
    }
    // Offline, the alarms read last are not current: no red band for them.
    if (!online && !m_activeAlarms.empty())
    {
        m_activeAlarms.clear();
        LayOutBand();
        emit activeAlarmsChanged(ActiveAlarms());
    }
    const bool stale = !online || look.Stale();
    // However the window went offline (Tools > Online, Offline in the
    // connection-failed dialog, a poll that lost the unit), its title says
    // so: a window already greyed by a late poll is told as well.
    const bool onlineChanged = online != m_bShownOnline;
    m_bShownOnline = online;
    if (stale == m_bStale)
    {
        if (onlineChanged)
            emit staleChanged(stale);
        return;
    }
    m_bStale = stale;
    // The disabled colours without disabling: the form's own enabled states stay.
    QPalette grey = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            grey.setColor(group, role, grey.color(QPalette::Disabled, role));
    for (const auto& [id, c] : m_controls)
        if (c.m_bFilled || c.m_nKind == kCheck)
            c.m_pWidget->setPalette(stale ? grey : QPalette());
    emit staleChanged(stale);
}

void OVORNView::SetTitle(const std::string& title)
{
    m_strTitle = UnitTextToQString(title);
    setWindowTitle(m_strTitle);
    emit titleChanged(m_strTitle);
}

void OVORNView::OnTimerTick()
{
    if (g_App.IsClosing() || g_bViewTimerBusy)
        return;

    if (m_pDoc->m_bConfigChanged.exchange(0) != 0)
    {
        m_pDoc->Snapshot(*m_pConfig, *m_pPresentValues, *m_pCurrentBatch);
        SetTitle(OVORNDoc::TitleFor(*m_pConfig));
    }
    UpdateOfflineLook();

    if (m_pDoc->m_nConnState != CONN_ONLINE || g_App.IsPollingSuspended())
    {
        g_bViewTimerBusy = false;
        return;
    }

    // After a click that aborted communication the next two ticks rest.
    int count = g_App.AbortCount();
    if (count > 0)
        g_App.SetAbortCount(--count);
    if (count > 0)
    {
        g_bViewTimerBusy = false;
        return;
    }

    m_pTimer->stop();
    g_bViewTimerBusy = true;
    if (g_App.IsClosing())
        return; // the flag stays set: no view refreshes any more

    QPointer<OVORNView> self(this);
    Refresh();
    if (!self)
    {
        // The window went away inside the refresh; its timer went with it.
        g_bViewTimerBusy = false;
        return;
    }
    g_bViewTimerBusy = false;
    m_pTimer->start(kRefreshMs);
}

void OVORNView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    emit activated(this);
}
