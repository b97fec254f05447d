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
// ("1.00000000e+000"), string as is.
//
// Item i of either list is register-map entry i.
//
// Mends of faults in the documented behaviour: a 16-bit integer read into the 32-bit
// value member is sign- or zero-extended by its type (the member is not left
// with stale upper bytes); a write before any address was picked (straight
// after opening) goes to the variable shown rather than to address 0; a parse
// failure stops the operation (nothing is sent) and, on a selection change,
// keeps the current variable.
#include <cstdint>
#include <string>

struct ORegisterDef;

// What the dialog's controls show.
struct OValueEditorControls
{
    int m_nAddrSel = -1;          // selection of list 1051 (-1: none)
    int m_nDescSel = -1;          // selection of list 1052 (-1: none)
    std::string m_strText;        // edit field 1082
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
    // a selection; the buttons are set for entry 0, write only), clears the
    // application's abort countdown, then fills the lists.
    void Open();

    // Shows the members: selects item m_nIndex in both lists, sets
    // m_nCurAddress, enables the buttons by access class (0 read only,
    // 1 write only, 2 and 3 both, 4 and 5 neither) and shows the value member
    // of the entry's type.
    void Display();
    // Takes the list selections and parses the edit field into the value
    // member of the type of the entry at m_nCurAddress. False on a parse
    // failure, with the message in LastError() (nothing else is changed).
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

    // "&Read From Meter": read the controls; EnsureOpen and continue only
    // when ONLINE; one raw ReadReg of the variable's whole registers (no
    // retries, no dialog); on success convert into the value member; display.
    // Returns whether the value was read.
    bool ReadFromMeter();
    // "&Write To Meter": EnsureOpen and continue only when ONLINE; read the
    // controls; encode the value member (a string cut to the variable's size
    // and padded with NUL bytes; an enumeration clamped in the member) and
    // WriteReg it (up to four attempts, no dialog). The display is not
    // refreshed. Returns whether the unit took the write.
    bool WriteToMeter();

    // Why the last operation did nothing or failed (parse failure, offline,
    // no answer); empty after a success.
    const std::string& LastError() const { return m_strError; }

    // The entry at m_nCurAddress (the entry containing it).
    const ORegisterDef& CurrentEntry() const;
    // The value member of an entry's type, formatted as shown.
    std::string FormatValue(const ORegisterDef& def) const;
    // Parses text into the value member of an entry's type.
    bool ParseValue(const ORegisterDef& def, const std::string& text);

    // Bytes of the variable (m_nSize of `def`) from / into the member of its
    // type (also how vornctl shows and changes a variable of a file).
    void FromWire(const ORegisterDef& def, const uint8_t* wire);
    void ToWire(const ORegisterDef& def, uint8_t* wire);

private:
    void ShowMembers(bool bListsFilled);

    bool m_bListsFilled = false;
    std::string m_strError;
};
