/*
 * Turns configuration values into the text the pages show and back, and decides whether a value
 * breaks a field's rule. Each check returns the message to show, or an empty string when the value
 * passes. Output goes through snprintf with a caller's format, with the exponents widened. Input
 * goes through strtod, strtof or strtol, and DecimalSpan refuses anything that is not plain
 * decimal text. VariableRuleMessage checks in two layers: first the six-entry per-address table,
 * then the range implied by the register's converter and type.
 */
#include "config/OFieldRules.h"
#include "app/StrUtil.h"
#include "config/ORegisterDef.h"
#include "config/Units.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

const char* const kMsgEnterInteger = "Please enter an integer.";
const char* const kMsgEnterNumber = "Please enter a number.";

namespace
{
// Prints into a 128-byte stack buffer first. When snprintf reports a longer result ("%f" of 1e300
// needs over 300 characters), it prints again into a string of that length plus the terminator,
// which is then cut off. An encoding error gives an empty string.
std::string StrPrintfV1(const char* format, double value)
{
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0)
        return {};
    if (size_t(n) < sizeof buffer)
        return buffer;
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(size_t(n));
    return text;
}

double Power10(int decimals)
{
    return std::pow(10.0, double(decimals));
}

// True when only spaces and tabs remain before the terminator, so trailing blanks after a parsed
// number are accepted.
bool OnlyBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

// clang-format off
const OFieldRule kRules[] = {
    {ADDR_BLADES,             OFieldRule::INT_RANGE,       1,   99,     0},
    {ADDR_MIN_FREQUENCY,      OFieldRule::MIN_FIXED_POINT, 0.5, 0,      2},
    {ADDR_UNIT_ID,            OFieldRule::INT_RANGE,       1,   255,    0},
    {ADDR_RTS_DELAY,          OFieldRule::INT_RANGE,       0,   100,    0},
    {ADDR_MAX_KFACTOR_CHANGE, OFieldRule::MIN_MAX_FLOAT,   0,   10,     1},
    {ADDR_PULSE_RESOLUTION,   OFieldRule::MIN_MAX_FLOAT,   0,   1000,   1},
};
// clang-format on
} // namespace

// Divides by 10^decimals and prints that many decimals: 1234 with 2 gives "12.34", and -5 with 1
// gives "-0.5".
std::string FixedPointText(int32_t value, int decimals)
{
    return StrPrintf("%.*f", decimals, double(value) / Power10(decimals));
}

int32_t FixedPointFromText(const std::string& text, int decimals)
{
    // atof reads the leading number and ignores what follows it, so "0.125kg" reads as 0.125.
    const double y = std::atof(text.c_str()) * Power10(decimals);
    // Rounds half away from zero: "0.125" with 2 decimals is 12.5 and becomes 13, while "-0.125"
    // becomes -13.
    const double rounded = y >= 0 ? y + 0.5 : y - 0.5;
    // Out of the 32-bit range the conversion is undefined: keep to the ends.
    if (!(rounded < 2147483648.0))
        return rounded != rounded ? 0 : INT32_MAX;
    if (!(rounded > -2147483649.0))
        return INT32_MIN;
    return int32_t(rounded);
}

std::string FormatNumber(const char* format, double value)
{
    // Exponents with three digits, as everywhere the program shows them.
    return WidenExponents(StrPrintfV1(format, value));
}

std::string TemperatureText(float celsius, int unit, const char* format)
{
    float shown = TemperatureFromBase(celsius, unit);
    // Values strictly between -0.001 and 0 are shown as 0, so -0.0004 with "%.2f" prints "0.00"
    // rather than "-0.00".
    if (shown > -0.001f && shown < 0.0f)
        shown = 0.0f;
    return FormatNumber(format, double(shown));
}

namespace
{
// Whether strtod's or strtof's span [begin, end) was a plain decimal number:
// those functions also take hexadecimal ("0x10" is 16), "inf" and "nan",
// which a technician does not mean and the integer fields do not take.
bool DecimalSpan(const char* begin, const char* end)
{
    // The span must be non-empty, be followed only by blanks, and contain only blanks, signs,
    // digits, a point and e or E.
    if (end == begin || !OnlyBlanks(end))
        return false;
    for (const char* p = begin; p != end; ++p)
        if (!std::strchr(" \t+-.0123456789eE", *p))
            return false;
    return true;
}

template <typename T> std::string ParseReal(const std::string& text, T& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    T parsed;
    if constexpr (std::is_same_v<T, float>)
        parsed = std::strtof(begin, &end);
    else
        parsed = std::strtod(begin, &end);
    if (!DecimalSpan(begin, end))
        return kMsgEnterNumber;
    constexpr T kMax = std::numeric_limits<T>::max();
    constexpr T kMin = std::numeric_limits<T>::min(); // the smallest with full precision
    const char* format = std::is_same_v<T, float> ? "%.8e" : "%.16e";
    // For a float, 3.4028235e38 stays finite and is taken, while 3.5e38 becomes inf and gets this
    // message.
    if (!std::isfinite(parsed))
        return "The number is too large: this variable holds at most " +
               FormatNumber(format, double(kMax)) + " either side of 0.";
    // 1e-50 would be held as 0 (strtof says ERANGE), 1e-40 without precision.
    if ((parsed == 0 && errno == ERANGE) || (parsed != 0 && std::fabs(parsed) < kMin))
        return "The number is too small: this variable holds 0 or at least " +
               FormatNumber(format, double(kMin)) + " either side of 0.";
    // value is written only when the text is taken; after a message, the caller's variable keeps
    // what it held.
    value = parsed;
    return {};
}
} // namespace

bool ParseNumberText(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(begin, &end);
    // Any ERANGE refuses the text, overflow or underflow: 1e-400 is refused rather than read as 0.
    if (!DecimalSpan(begin, end) || errno == ERANGE || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string ParseRealText(const std::string& text, float& value)
{
    return ParseReal(text, value);
}

std::string ParseRealText(const std::string& text, double& value)
{
    return ParseReal(text, value);
}

bool ParseIntegerText(const std::string& text, long& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 10 only, so "0x10" stops at the x and the trailing check refuses it. A value past
    // long's range sets ERANGE and is refused rather than clamped.
    const long parsed = std::strtol(begin, &end, 10);
    if (end == begin || !OnlyBlanks(end) || errno == ERANGE)
        return false;
    value = parsed;
    return true;
}

std::string IntegerRangeMessage(long min, long max)
{
    return StrPrintf("Please enter an integer between %ld and %ld.", min, max);
}

std::string RangeMessage(double min, double max, int decimals)
{
    return StrPrintf("Invalid value!\n\nPlease enter a value between %.*f and %.*f.", decimals, min,
                     decimals, max);
}

std::string MinimumMessage(double min, int decimals)
{
    return StrPrintf("Invalid value!\nPlease enter a value greater than or equal to %.*f", decimals,
                     min);
}

// Searches kRules in order and returns the first rule with that address.
const OFieldRule* FieldRule(int address)
{
    for (const OFieldRule& rule : kRules)
        if (rule.m_nAddress == address)
            return &rule;
    return nullptr;
}

std::string FieldRuleMessage(const OFieldRule& rule, double value)
{
    switch (rule.m_nKind)
    {
    case OFieldRule::MIN_MAX_FLOAT:
        // As a float, the way the field holds it: 10.0 passes, 10.01 does not.
        if (!(float(rule.m_dMin) <= float(value) && float(value) <= float(rule.m_dMax)))
            return RangeMessage(rule.m_dMin, rule.m_dMax, rule.m_nDecimals);
        return {};
    case OFieldRule::MIN_FIXED_POINT:
        // The stored integer is scaled back before the comparison. For the minimum-frequency rule
        // (0.5, two decimals), a stored 49 is 0.49 and gets "...greater than or equal to 0.50",
        // while 50 passes.
        if (value / Power10(rule.m_nDecimals) < rule.m_dMin)
            return MinimumMessage(rule.m_dMin, rule.m_nDecimals);
        return {};
    case OFieldRule::INT_RANGE:
        // Bounds are inclusive: under the blades rule, 0 and 100 get "between 1 and 99", while 1
        // and 99 pass.
        if (value < rule.m_dMin || value > rule.m_dMax)
            return IntegerRangeMessage(long(rule.m_dMin), long(rule.m_dMax));
        return {};
    }
    return {};
}

std::string VariableRuleMessage(const ORegisterDef& def, double value)
{
    // Text variables are never range-checked, whatever rule their address has.
    if (def.m_nType == RT_STRING)
        return {};
    // NaN is refused here, because every comparison below is false for NaN and would let it
    // through.
    if (!std::isfinite(value))
        return kMsgEnterNumber;
    // The field's own rule first, so that its message names its range and
    // not the wider one of its type (blades 1 to 99, not -32768 to 32767).
    if (const OFieldRule* rule = FieldRule(def.m_nAddress))
        if (std::string message = FieldRuleMessage(*rule, value); !message.empty())
            return message;
    const OConverter& cvt = def.m_Cvt;
    switch (cvt.m_eKind)
    {
    case CVT_ENUM:
        // An enumeration of n names takes 0 to n-1: with 4 names, a value of 4 gets "between 0 and
        // 3".
        if (value < 0 || value >= cvt.m_nParam)
            return StrPrintf("Please enter a value between 0 and %d.", cvt.m_nParam - 1);
        break;
    case CVT_BOOL:
        if (value != 0 && value != 1)
            return "Please enter 0 or 1.";
        break;
    case CVT_INT16:
    {
        const bool isUnsigned = def.m_nType == RT_UNSIGNED;
        // The range follows the type code: RT_UNSIGNED gives 0..65535, and any other 16-bit type
        // gives -32768..32767.
        const long lo = isUnsigned ? 0 : -32768, hi = isUnsigned ? 65535 : 32767;
        if (value < lo || value > hi)
            return IntegerRangeMessage(lo, hi);
        break;
    }
    case CVT_RAW_WORD:
        if (value < 0 || value > 65535)
            return IntegerRangeMessage(0, 65535);
        break;
    default:
        break;
    }
    return {};
}

bool CompensationSensorConflict(uint32_t compensation, uint32_t sensorType)
{
    return compensation == 3 && sensorType == 3;
}

std::string CompensationSensorConflictMessage(int callerId)
{
    // Only 1083 picks the first message; every other id, 1014 included, gets the second.
    if (callerId == 1083)
        return "The compensation type on the Flow page is already set to '4 to 20'.  Select a "
               "different compensation type before setting the temperature sensor type to '4 to "
               "20'.";
    return "The temperature sensor type on the Viscosity page is already set to '4 to 20'.  "
           "Select a different temperature sensor type before setting the compensation type to "
           "'4 to 20'.";
}
