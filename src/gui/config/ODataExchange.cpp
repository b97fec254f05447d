/*
 * Implements the exchange between a dialog's controls and its fields. Each DDX_ function finds its
 * control through PrepareCtrl, which also records it as the control a failure will focus. On load
 * it writes the field into the control; on save it parses the control into the field. A failed
 * check calls Fail, which shows the message, focuses that control and throws ODataExchangeFailure;
 * UpdateData catches it and returns false. The 16-bit and enumeration forms exchange through a
 * wider int or long and narrow the result only after it has been checked.
 */
#include "config/ODataExchange.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/Units.h"
#include "ui/OUserInteraction.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cfloat>
#include <climits>
#include <cstring>

namespace
{
// The text of an edit box or a label.
QString ControlText(QWidget* w)
{
    // An unrecognised widget type yields an empty string.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

void SetControlText(QWidget* w, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
    {
        edit->setText(text);
        // Putting the cursor at 0 makes a text longer than the box show its start rather than its
        // end.
        edit->setCursorPosition(0);
    }
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
}

std::string Text(ODataExchange* pDX, int id)
{
    return ControlText(pDX->PrepareCtrl(id)).toStdString();
}

void SetText(ODataExchange* pDX, int id, const std::string& text)
{
    SetControlText(pDX->PrepareCtrl(id), QString::fromStdString(text));
}

long ParseInteger(ODataExchange* pDX, int id)
{
    long value = 0;
    // Fail throws, so a text that does not parse never reaches the return.
    if (!ParseIntegerText(Text(pDX, id), value))
        pDX->Fail(kMsgEnterInteger);
    return value;
}

QComboBox* Combo(ODataExchange* pDX, int id)
{
    // This is null when the control is not a combo box; the callers then skip the exchange without
    // failing.
    return qobject_cast<QComboBox*>(pDX->PrepareCtrl(id));
}
} // namespace

QWidget* FindControl(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    // Searched under the page or dialog only: a page's controls never find
    // the sheet's buttons.
    return parent->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

QWidget* ODataExchange::PrepareCtrl(int id)
{
    QWidget* control = FindControl(m_pDlgWnd, id);
    // The assertion exists only in debug builds. In a release build a missing control is returned
    // as null and becomes the last control, so a later Fail focuses nothing.
    Q_ASSERT_X(control, "ODataExchange", qPrintable(QStringLiteral("no control id%1").arg(id)));
    // Because the control is recorded here, a DDV_ check that runs right after a field's exchange
    // focuses that field.
    m_pLastControl = control;
    return control;
}

void ODataExchange::Fail(const std::string& message)
{
    UI().MessageBox(message, "VORN", MB_OK | MB_ICONWARNING);
    Fail();
}

void ODataExchange::Fail()
{
    if (m_pLastControl)
    {
        // Selecting the whole text of an edit box lets the user type over the refused value at
        // once.
        m_pLastControl->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(m_pLastControl))
            edit->selectAll();
    }
    // The exception unwinds to ODataExchanger::UpdateData, so exchanges must run inside it.
    throw ODataExchangeFailure{};
}

// ---- plain exchanges --------------------------------------------------------------------------

void DDX_Text(ODataExchange* pDX, int id, QString& value)
{
    QWidget* control = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = ControlText(control);
    else
        SetControlText(control, value);
}

void DDX_Text(ODataExchange* pDX, int id, int& value)
{
    if (pDX->m_bSaveAndValidate)
    {
        const long parsed = ParseInteger(pDX, id);
        // Where long is wider than int, a number such as 3000000000 parses and is refused here
        // instead of wrapping. Where long is 32 bits, this test never fires.
        if (parsed < INT_MIN || parsed > INT_MAX)
            pDX->Fail(kMsgEnterInteger);
        value = int(parsed);
    }
    else
        SetText(pDX, id, StrPrintf("%d", value));
}

void DDX_Text(ODataExchange* pDX, int id, long& value)
{
    if (pDX->m_bSaveAndValidate)
        value = ParseInteger(pDX, id);
    else
        SetText(pDX, id, StrPrintf("%ld", value));
}

void DDX_Text(ODataExchange* pDX, int id, float& value)
{
    if (pDX->m_bSaveAndValidate)
    {
        // Read as a float rounds it: the largest float is taken, a number
        // the field would hold as 0 is refused.
        float parsed = 0;
        // An empty message from ParseRealText means the text parsed.
        if (std::string message = ParseRealText(Text(pDX, id), parsed); !message.empty())
            pDX->Fail(message);
        value = parsed;
    }
    else
        SetText(pDX, id, StrPrintf("%.*g", FLT_DIG, double(value)));
}

void DDX_Text(ODataExchange* pDX, int id, double& value)
{
    if (pDX->m_bSaveAndValidate)
    {
        double parsed = 0;
        if (std::string message = ParseRealText(Text(pDX, id), parsed); !message.empty())
            pDX->Fail(message);
        value = parsed;
    }
    else
        SetText(pDX, id, StrPrintf("%.*g", DBL_DIG, value));
}

void DDX_CBIndex(ODataExchange* pDX, int id, int& index)
{
    QComboBox* combo = Combo(pDX, id);
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void DDX_CBIndex(ODataExchange* pDX, int id, uint32_t& index)
{
    // A value above INT_MAX becomes -1, so on load it selects nothing.
    int value = index > uint32_t(INT_MAX) ? -1 : int(index);
    DDX_CBIndex(pDX, id, value);
    // An enumeration field has no "nothing selected": a stored value the
    // list does not offer stays as it was instead of becoming 0xFFFFFFFF.
    if (pDX->m_bSaveAndValidate && value >= 0)
        index = uint32_t(value);
}

void DDX_Check(ODataExchange* pDX, int id, int32_t& value)
{
    auto* button = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(id));
    if (!button)
        return;
    if (pDX->m_bSaveAndValidate)
        value = button->isChecked() ? 1 : 0;
    else
        button->setChecked(value != 0);
}

void DDX_Radio(ODataExchange* pDX, std::initializer_list<int> ids, int& value)
{
    int i = 0;
    if (pDX->m_bSaveAndValidate)
        value = -1;
    for (int id : ids)
    {
        auto* button = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(id));
        if (button && pDX->m_bSaveAndValidate && button->isChecked())
            value = i;
        else if (button && !pDX->m_bSaveAndValidate)
            button->setChecked(i == value);
        ++i;
    }
    // A failure focuses the group's first button.
    if (ids.size() > 0)
        pDX->PrepareCtrl(*ids.begin());
}

void DDV_MinMaxInt(ODataExchange* pDX, long value, long min, long max)
{
    if (pDX->m_bSaveAndValidate && (value < min || value > max))
        pDX->Fail(IntegerRangeMessage(min, max));
}

// ---- the unit's texts -------------------------------------------------------------------------

void DDV_UnitText(ODataExchange* pDX, const QString& value, std::string_view bytes,
                  const char* field)
{
    if (!pDX->m_bSaveAndValidate || value == UnitTextToQString(bytes))
        return;
    // The converted bytes are discarded; StoreUnitText converts again when the text is stored.
    std::string converted, message;
    if (!UnitTextFromQString(value, field, converted, message))
        pDX->Fail(message);
}

// ---- the program's own ------------------------------------------------------------------------

void DDX_FixedPoint(ODataExchange* pDX, int id, int32_t& value, int decimals)
{
    if (pDX->m_bSaveAndValidate)
        value = FixedPointFromText(Text(pDX, id), decimals);
    else
        SetText(pDX, id, FixedPointText(value, decimals));
}

void DDX_FixedPointShort(ODataExchange* pDX, int id, int16_t& value, int decimals)
{
    int32_t wide = value;
    DDX_FixedPoint(pDX, id, wide, decimals);
    if (pDX->m_bSaveAndValidate)
        value = int16_t(wide);
}

void DDX_FloatFormat(ODataExchange* pDX, int id, float& value, const char* format)
{
    if (pDX->m_bSaveAndValidate)
        DDX_Text(pDX, id, value);
    else
        SetText(pDX, id, FormatNumber(format, double(value)));
}

void DDX_DoubleFormat(ODataExchange* pDX, int id, double& value, const char* format)
{
    if (pDX->m_bSaveAndValidate)
        DDX_Text(pDX, id, value);
    else
        SetText(pDX, id, FormatNumber(format, value));
}

void DDX_Temperature(ODataExchange* pDX, int id, float& degreesC, const char* format, int unit)
{
    if (pDX->m_bSaveAndValidate)
    {
        float shown = 0;
        // The text is parsed in the unit shown, then converted, so degreesC always receives
        // degrees C.
        DDX_Text(pDX, id, shown);
        degreesC = TemperatureToBase(shown, unit);
    }
    else
        SetText(pDX, id, TemperatureText(degreesC, unit, format));
}

namespace
{
// A number the 16-bit field cannot hold is refused rather than cut to its
// low 16 bits (65541 would pass a 1 to 99 check as 5).
void CheckUShort(ODataExchange* pDX, long wide)
{
    if (wide < 0 || wide > 0xFFFF)
        pDX->Fail(IntegerRangeMessage(0, 0xFFFF));
}

// The framework's "%ld" or "%d" exchange (Wide), then the 16-bit field.
template <typename Wide> void ExchangeUShort(ODataExchange* pDX, int id, uint16_t& value)
{
    Wide wide = value;
    DDX_Text(pDX, id, wide);
    if (pDX->m_bSaveAndValidate)
    {
        // The range is checked on the wide value before the cast, so out-of-range input never
        // reaches the 16-bit field.
        CheckUShort(pDX, wide);
        value = uint16_t(wide);
    }
}
} // namespace

void DDX_UShortAsLong(ODataExchange* pDX, int id, uint16_t& value)
{
    ExchangeUShort<long>(pDX, id, value);
}

void DDX_UShortAsInt(ODataExchange* pDX, int id, uint16_t& value)
{
    ExchangeUShort<int>(pDX, id, value);
}

void DDX_UShortAsInt(ODataExchange* pDX, int id, int16_t& value)
{
    // The signed field is shown as its unsigned bit pattern: -1 shows as 65535 and saves back as
    // -1.
    uint16_t raw = uint16_t(value);
    DDX_UShortAsInt(pDX, id, raw);
    if (pDX->m_bSaveAndValidate)
        value = int16_t(raw);
}

namespace
{
// The 16-bit exchange with a range checked on the number as typed.
template <typename Check>
void ExchangeUShortChecked(ODataExchange* pDX, int id, uint16_t& value, Check check)
{
    int wide = value;
    DDX_Text(pDX, id, wide);
    if (!pDX->m_bSaveAndValidate)
        return;
    // The caller's range is checked first, so with bounds 1 to 99, typing 70000 fails with the 1
    // to 99 message rather than the 0 to 65535 one.
    if (std::string message = check(long(wide)); !message.empty())
        pDX->Fail(message);
    CheckUShort(pDX, wide);
    value = uint16_t(wide);
}
} // namespace

void DDX_UShortAsInt(ODataExchange* pDX, int id, uint16_t& value, long min, long max)
{
    ExchangeUShortChecked(pDX, id, value,
                          [&](long typed) {
                              return typed < min || typed > max ? IntegerRangeMessage(min, max)
                                                                : std::string();
                          });
}

void DDX_UShortAsInt(ODataExchange* pDX, int id, int16_t& value, long min, long max)
{
    uint16_t raw = uint16_t(value);
    DDX_UShortAsInt(pDX, id, raw, min, max);
    // On load raw is unchanged, so this assignment gives back the original value.
    value = int16_t(raw);
}

void DDX_UShortAsInt(ODataExchange* pDX, int id, int16_t& value, int ruleAddress)
{
    uint16_t raw = uint16_t(value);
    // With no rule for the address, the check lambda returns no message and only the 16-bit bounds
    // apply.
    const OFieldRule* rule = FieldRule(ruleAddress);
    ExchangeUShortChecked(
        pDX, id, raw,
        [&](long typed) { return rule ? FieldRuleMessage(*rule, double(typed)) : std::string(); });
    value = int16_t(raw);
}

void DDX_CBIndexShort(ODataExchange* pDX, int id, int16_t& index)
{
    QComboBox* combo = Combo(pDX, id);
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate)
        index = int16_t(combo->currentIndex());
    else
    {
        // Read as unsigned: -1 selects nothing.
        const int item = int(uint16_t(index));
        combo->setCurrentIndex(item < combo->count() ? item : -1);
    }
}

void DDX_CBIndexInt(ODataExchange* pDX, int id, int32_t& index)
{
    int value = index;
    DDX_CBIndex(pDX, id, value);
    if (pDX->m_bSaveAndValidate)
        index = value;
}

void DDV_MinMaxFloat(ODataExchange* pDX, float value, float min, float max, int decimals)
{
    // Written as a negated range test so that a NaN also fails.
    if (pDX->m_bSaveAndValidate && !(min <= value && value <= max))
        pDX->Fail(RangeMessage(double(min), double(max), decimals));
}

void DDV_MinFixedPoint(ODataExchange* pDX, int32_t value, float min, int decimals)
{
    if (pDX->m_bSaveAndValidate)
    {
        // The minimum is checked through FieldRuleMessage with a temporary rule of kind
        // MIN_FIXED_POINT, rather than compared here.
        const OFieldRule rule{0, OFieldRule::MIN_FIXED_POINT, double(min), 0, decimals};
        if (std::string message = FieldRuleMessage(rule, double(value)); !message.empty())
            pDX->Fail(message);
    }
}

void DDV_CompensationSensorConflict(ODataExchange* pDX, const OConfigImage& config, int callerId)
{
    // This reads the configuration, not the controls, so it must follow the exchanges that save
    // both the compensation field and the sensor field.
    if (pDX->m_bSaveAndValidate && CompensationSensorConflict(config.m_Flow.m_nCompensation,
                                                              config.m_Temperature.m_nSensorType))
        pDX->Fail(CompensationSensorConflictMessage(callerId));
}

void DDV_FieldRule(ODataExchange* pDX, int address, double value)
{
    if (!pDX->m_bSaveAndValidate)
        return;
    if (const OFieldRule* rule = FieldRule(address))
        if (std::string message = FieldRuleMessage(*rule, value); !message.empty())
            pDX->Fail(message);
}

bool ODataExchanger::UpdateData(bool bSaveAndValidate)
{
    // Controls are searched under m_pSelf, the page or dialog passed at construction.
    ODataExchange dx(m_pSelf, bSaveAndValidate);
    try
    {
        DoDataExchange(&dx);
    }
    catch (const ODataExchangeFailure&)
    {
        // The message was already shown by Fail, so the caller only learns that the exchange
        // stopped.
        return false;
    }
    return true;
}
