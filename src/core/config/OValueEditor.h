#pragma once
// The Modbus value editor without widgets: read or write one unit
// variable directly by its register address, bypassing the images. The
// desktop dialog (resource 141, "Value Editor") and vornctl's read and write
// commands drive this class; m_Controls is what the dialog's controls show
// (list 1051 addresses, list 1052 descriptions, edit field 1082, buttons 1081
// "&Read From Meter" and 1080 "&Write To Meter"), and the operations below are
// the dialog's handlers, in the documented order.
//
// Value text by type: bool and enumeration "%d", signed integer "%ld",
// unsigned "%lu", float and double "%3.8e" with a three-digit exponent
// ("1.00000000e+000"), string as is. The edit field holds UTF-8 (what a
// person sees and types); a string variable's member holds the unit's
// Windows-1252 bytes (app/Cp1252.h), and a character typed that the unit
// cannot hold is refused with a message naming it and the variable.
//
// Item i of either list is register-map entry i.
//
// Mends of faults in the documented behaviour: a 16-bit integer read into the 32-bit
// value member is sign- or zero-extended by its type (the member is not left
// with stale upper bytes); neither button is enabled, and nothing is read or
// written, before a variable is picked (straight after opening); a parse
// failure stops the operation (nothing is sent) and, on a selection change,
// keeps the current variable; a write takes the value and checks it against
// the variable's rules (VariableRuleMessage, the configuration sheet's
// ranges and messages) before the line is touched, so an enumeration is
// never clamped on its way out and a refused value sends nothing; the text as
// shown is not parsed again, so a value the unit sent that no text gives
// back (a NaN, a double's last digits) is kept as it is.
//
// Numbers are decimal: hexadecimal ("0x10"), "inf" and "nan" are refused, a
// float or double takes everything up to its largest value and refuses a
// number it would hold as 0 (ParseRealText).
#include <cstdint>
#include <optional>
#include <string>

class OUnitSession;
struct ORegisterDef;

// What the dialog's controls show.
struct OValueEditorControls
{
    int m_nAddrSel = -1;          // selection of list 1051 (-1: none)
    int m_nDescSel = -1;          // selection of list 1052 (-1: none)
    std::string m_strText;        // edit field 1082, UTF-8
    bool m_bReadEnabled = false;  // button 1081 "&Read From Meter"
    bool m_bWriteEnabled = false; // button 1080 "&Write To Meter"
};

class OValueEditor
{
public:
    // The dialog's members.
    int m_nDescIndex = -1;  // list 1052 selection as last read from the controls
    int m_nAddrIndex = -1;  // list 1051 selection as last read from the controls
    int m_nIndex = 0;       // register-map index of the current variable
    int m_nCurAddress = 0;  // its address
    std::string m_strValue; // string variable
    int32_t m_nValue = 0;   // bool, enumeration, signed integer
    uint32_t m_dwValue = 0; // unsigned integer
    float m_fValue = 0;     // float
    double m_dValue = 0;    // double

    OValueEditorControls m_Controls;

    // The lists: every entry's address ("%d") and description, in map order.
    static int ItemCount();
    static std::string AddressItem(int item);
    static std::string DescriptionItem(int item);

    // Opening: shows the members (the lists are still empty, so neither shows
    // a selection and neither button is enabled), clears the application's
    // abort countdown, then fills the lists.
    void Open();

    // Shows the members: selects item m_nIndex in both lists, sets
    // m_nCurAddress, enables the buttons by access class (0 read only,
    // 1 write only, 2 and 3 both, 4 and 5 neither) and shows the value member
    // of the entry's type.
    void Display();
    // Takes the list selections and parses the edit field into the value
    // member of the type of the entry at m_nCurAddress, unless the field
    // still shows that member. False on a parse failure, with the message in
    // LastError() (nothing else is changed).
    bool ReadControls();

    // The user picked an item of list 1052 / list 1051: read the controls,
    // make it the current variable, display. On a parse failure the lists
    // go back to the current variable and the text stays for correction.
    bool OnDescriptionChanged(int item);
    bool OnAddressChanged(int item);
    // Convenience for callers without lists (vornctl): picks the entry whose
    // address is exactly `address`. False when there is none.
    bool SelectAddress(int address);
    // The text of edit field 1082, as typed by the user.
    void SetText(const std::string& text) { m_Controls.m_strText = text; }
    const std::string& Text() const { return m_Controls.m_strText; }

    // "&Read From Meter" from `unit`: read the controls; EnsureOpen and
    // continue only when ONLINE; one raw ReadReg of the variable's whole
    // registers (no retries, no dialog); on success convert into the value
    // member; display. Returns whether the value was read.
    bool ReadFromMeter(OUnitSession& unit);
    // "&Write To Meter" to `unit`: read the controls and check the value (CheckMember);
    // EnsureOpen and continue only when ONLINE; encode the value member (a
    // string cut to the variable's size and padded with NUL bytes) and
    // WriteReg it (up to four attempts, no dialog). The unit's value is read
    // just before and, once the write is taken, read back (a write-only
    // variable neither); both go with the value sent into the change
    // history. The display is not refreshed. Returns whether the unit took
    // the write.
    bool WriteToMeter(OUnitSession& unit);
    // After a write the unit took: the value read back as the editor shows
    // it; none when it could not be read.
    const std::optional<std::string>& ReadBack() const { return m_optReadBack; }

    // Why the last operation did nothing or failed (parse failure, offline,
    // no answer); empty after a success.
    const std::string& LastError() const { return m_strError; }
    // Whether the last operation stopped at the value typed (it does not
    // parse, or the variable's rules refuse it): LastError() is for the user.
    bool ValueRefused() const { return m_bValueRefused; }

    // The entry at m_nCurAddress (the entry containing it).
    const ORegisterDef& CurrentEntry() const;
    // The value member of an entry's type, formatted as shown, a text in the
    // unit's bytes (Windows-1252).
    std::string FormatValue(const ORegisterDef& def) const;
    // The same as the edit field shows it: UTF-8.
    std::string ShownText(const ORegisterDef& def) const;
    // How messages name a variable: 1102 "General: Company name".
    static std::string FieldName(const ORegisterDef& def);
    // Parses text (UTF-8) into the value member of an entry's type.
    bool ParseValue(const ORegisterDef& def, const std::string& text);
    // Whether the value member of an entry's type passes the variable's
    // rules (VariableRuleMessage); false with the message in LastError().
    bool CheckMember(const ORegisterDef& def);
    // ParseValue, then CheckMember: the one check of a value to be sent or
    // stored, by the dialog's write, vornctl write and vornctl mtr set.
    bool CheckValue(const ORegisterDef& def, const std::string& text);

    // Bytes of the variable (m_nSize of `def`) from / into the member of its
    // type (also how vornctl shows and changes a variable of a file).
    void FromWire(const ORegisterDef& def, const uint8_t* wire);
    void ToWire(const ORegisterDef& def, uint8_t* wire);

private:
    void ShowMembers(bool bListsFilled);
    // The value typed is refused with `message`: false.
    bool Refuse(std::string message);

    bool m_bListsFilled = false;
    std::string m_strShown; // the text the last display put in the edit field
    std::string m_strError;
    bool m_bValueRefused = false;
    std::optional<std::string> m_optReadBack;
};
