#pragma once
// How a configuration field is typed in and checked: the text conversions of
// the configuration pages and the range rules with their messages. The
// pages' data exchange and `vornctl mtr set` both use these, so a value the
// sheet refuses is refused everywhere with the same words.
#include <cstdint>
#include <string>

struct ORegisterDef;

// ---- text conversions -----------------------------------------------------------------------
// printf "%.*f" of value / 10^p.
std::string FixedPointText(int32_t value, int decimals);
// The leading number of the text (0 when there is none) times 10^p, rounded
// half away from zero and cut to 32 bits.
int32_t FixedPointFromText(const std::string& text, int decimals);
// printf of one double with a caller's format ("%.5f", "%.14e   ").
std::string FormatNumber(const char* format, double value);
// A temperature held in degrees C shown in a display unit (0 C, 1 K, 2 F,
// other: as is), without a negative zero.
std::string TemperatureText(float celsius, int unit, const char* format);

// The whole text must be a decimal number (blanks around it allowed): no
// hexadecimal, no "inf" or "nan", nothing beyond a double.
bool ParseNumberText(const std::string& text, double& value);
bool ParseIntegerText(const std::string& text, long& value);
// A decimal number for a float or a double field, rounded as that type holds
// it (the largest float, 3.4028235e38, is taken). Empty when taken; otherwise
// the message: not a decimal number, beyond the type's largest, or so small
// that the type would hold 0 or lose its precision (never stored as 0).
std::string ParseRealText(const std::string& text, float& value);
std::string ParseRealText(const std::string& text, double& value);

// The messages of a text that is not what the field holds.
extern const char* const kMsgEnterInteger; // "Please enter an integer."
extern const char* const kMsgEnterNumber;  // "Please enter a number."
std::string IntegerRangeMessage(long min, long max);

// ---- range rules ------------------------------------------------------------------------------
// "Invalid value!\n\nPlease enter a value between %.*f and %.*f."
std::string RangeMessage(double min, double max, int decimals);
// "Invalid value!\nPlease enter a value greater than or equal to %.*f"
std::string MinimumMessage(double min, int decimals);

struct OFieldRule
{
    enum OKind
    {
        MIN_MAX_FLOAT,   // a float between m_dMin and m_dMax
        MIN_FIXED_POINT, // a fixed-point integer (m_nDecimals) of at least m_dMin
        INT_RANGE,       // an integer between m_dMin and m_dMax
    };
    int m_nAddress;
    OKind m_nKind;
    double m_dMin;
    double m_dMax;
    int m_nDecimals; // of the fixed point and of the bounds in the message
};

// The rule of the field at a register address; nullptr when it has none.
const OFieldRule* FieldRule(int address);
// The message for a field value that breaks its rule; empty when it passes.
// `value` is the field as stored (a fixed-point field's integer).
std::string FieldRuleMessage(const OFieldRule& rule, double value);

// The addresses with rules.
enum : int
{
    ADDR_BLADES = 1148,
    ADDR_MIN_FREQUENCY = 1208,
    ADDR_UNIT_ID = 1225,
    ADDR_RTS_DELAY = 1230,
    ADDR_MAX_KFACTOR_CHANGE = 5052,
    ADDR_PULSE_RESOLUTION = 5068,
};

// Everything the configuration sheet refuses of a value for a unit variable:
// a number that is not finite, the variable's own range (an enumeration's
// names, a check box's 0 and 1, a 16-bit field) and then its field rule, with
// the sheet's messages. Empty when it passes. `value` is the variable as
// stored (a fixed-point field's integer); a text variable has no rule. The
// value editor (its dialog and vornctl write) and vornctl mtr set check here;
// the sheet's pages offer only an enumeration's names and check the same field
// rules (FieldRuleMessage) as each field is taken.
std::string VariableRuleMessage(const ORegisterDef& def, double value);

// The compensation/sensor conflict: both set to '4 to 20' (mode 3).
bool CompensationSensorConflict(uint32_t compensation, uint32_t sensorType);
// The message, by the page whose combo was saved (1014 Flow, 1083 Viscosity).
std::string CompensationSensorConflictMessage(int callerId);
