#pragma once
// Data exchange between a dialog's controls and the fields it edits, in the
// two directions: load (field to control) and save (control to field, with
// checks). A page or dialog lists its fields in one DoDataExchange, in a
// fixed order; each check follows the exchange of its own field. A failed
// check shows its message, puts the focus on the control exchanged last and
// ends the exchange: fields before it keep their new values, fields after it
// their old ones.
//
// Controls are found by their objectName "id<number>" under the dialog.
#include "app/UnitText.h"
#include "config/OFieldRules.h"
#include "config/OFixedText.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <initializer_list>
#include <string>

class OConfigImage;

// Thrown by ODataExchange::Fail and caught by UpdateData; never crosses Qt.
struct ODataExchangeFailure
{
};

class ODataExchange
{
public:
    ODataExchange(QWidget* dialog, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(dialog)
    {
    }

    bool m_bSaveAndValidate; // true: controls to fields
    QWidget* m_pDlgWnd;

    // The control "id<id>"; it becomes the one a failure focuses.
    QWidget* PrepareCtrl(int id);
    // Shows `message` (a check's own words) and fails.
    [[noreturn]] void Fail(const std::string& message);
    // Focuses the control exchanged last and ends the exchange.
    [[noreturn]] void Fail();

private:
    QWidget* m_pLastControl = nullptr;
};

// The control "id<id>" under parent, or nullptr.
QWidget* FindControl(const QWidget* parent, int id);
template <typename T> T* FindControl(const QWidget* parent, int id)
{
    return qobject_cast<T*>(FindControl(parent, id));
}

// ---- the plain exchanges (edit boxes, combo boxes, check boxes, radios) -------------------
// Text of an edit box or a label.
void DDX_Text(ODataExchange* pDX, int id, QString& value);
// Integers: "%d"; saving needs a whole integer ("Please enter an integer.").
void DDX_Text(ODataExchange* pDX, int id, int& value);
void DDX_Text(ODataExchange* pDX, int id, long& value);
// Numbers: shown with 6 (float) or 15 (double) significant digits; saving
// needs a whole number ("Please enter a number.").
void DDX_Text(ODataExchange* pDX, int id, float& value);
void DDX_Text(ODataExchange* pDX, int id, double& value);
// Combo box selection index (-1: none).
void DDX_CBIndex(ODataExchange* pDX, int id, int& index);
// An unsigned field keeps its value when nothing is selected.
void DDX_CBIndex(ODataExchange* pDX, int id, uint32_t& index);
// Check box: 0 or 1.
void DDX_Check(ODataExchange* pDX, int id, int32_t& value);
// A group of radio buttons: the index of the checked one (-1: none).
void DDX_Radio(ODataExchange* pDX, std::initializer_list<int> ids, int& value);
// "Please enter an integer between %d and %d."
void DDV_MinMaxInt(ODataExchange* pDX, long value, long min, long max);

// ---- the unit's texts (Windows-1252 bytes; app/UnitText.h) -----------------------------------
// Saving: `value` (the text exchanged last) must be one the unit can hold;
// otherwise the message names the character and `field`. A text still as
// `bytes` shows it passes (the five undefined bytes show as U+FFFD, which
// converts to nothing).
void DDV_UnitText(ODataExchange* pDX, const QString& value, std::string_view bytes,
                  const char* field);
// The text as the unit's bytes into `field`, cut to its width; a text still
// as the field shows it keeps the field's bytes, and one the unit cannot hold
// (DDV_UnitText refused it) changes nothing.
template <size_t N> void StoreUnitText(OFixedText<N>& field, const QString& text)
{
    std::string bytes, refused;
    if (text != UnitTextToQString(field.View()) && UnitTextFromQString(text, "", bytes, refused))
        CopyText(field.m_sz, N, bytes.c_str());
}

// ---- the program's own exchanges ------------------------------------------------------------
void DDX_FixedPoint(ODataExchange* pDX, int id, int32_t& value, int decimals);
void DDX_FixedPointShort(ODataExchange* pDX, int id, int16_t& value, int decimals);
void DDX_FloatFormat(ODataExchange* pDX, int id, float& value, const char* format);
void DDX_DoubleFormat(ODataExchange* pDX, int id, double& value, const char* format);
// degreesC is always held in degrees C; shown in `unit` (TemperatureUnit).
void DDX_Temperature(ODataExchange* pDX, int id, float& degreesC, const char* format, int unit);
void DDX_UShortAsLong(ODataExchange* pDX, int id, uint16_t& value);
void DDX_UShortAsInt(ODataExchange* pDX, int id, uint16_t& value);
// Also for the signed 16-bit fields the configuration holds (blades, RTS delay).
void DDX_UShortAsInt(ODataExchange* pDX, int id, int16_t& value);
// The same with the field's range checked on the number as typed, before it
// is cut to 16 bits, so that the message names that range: the bounds given,
// or the rule of a register address (OFieldRules). A number no 16-bit field
// holds is refused by every form.
void DDX_UShortAsInt(ODataExchange* pDX, int id, uint16_t& value, long min, long max);
void DDX_UShortAsInt(ODataExchange* pDX, int id, int16_t& value, long min, long max);
void DDX_UShortAsInt(ODataExchange* pDX, int id, int16_t& value, int ruleAddress);
void DDX_CBIndexShort(ODataExchange* pDX, int id, int16_t& index);
void DDX_CBIndexInt(ODataExchange* pDX, int id, int32_t& index);

void DDV_MinMaxFloat(ODataExchange* pDX, float value, float min, float max, int decimals);
void DDV_MinFixedPoint(ODataExchange* pDX, int32_t value, float min, int decimals);
// Fails when compensation and temperature sensor are both '4 to 20'.
void DDV_CompensationSensorConflict(ODataExchange* pDX, const OConfigImage& config, int callerId);
// The range rule of the field at a register address (OFieldRules), with its
// message; the one check the pages and vornctl share.
void DDV_FieldRule(ODataExchange* pDX, int address, double value);

// A dialog or page that exchanges its data: DoDataExchange lists the
// fields; UpdateData runs it in one direction and says whether it completed.
class ODataExchanger
{
public:
    virtual ~ODataExchanger() = default;
    bool UpdateData(bool bSaveAndValidate = true);

protected:
    explicit ODataExchanger(QWidget* self) : m_pSelf(self) {}
    virtual void DoDataExchange(ODataExchange* pDX) = 0;
    QWidget* GetDlgItem(int id) const { return FindControl(m_pSelf, id); }

private:
    QWidget* m_pSelf;
};
