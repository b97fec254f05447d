/*
 * Turns each cell type's value into bare text. Integers go through "%ld" and "%lu" after a cast,
 * floats are widened to double and share FormatReal with doubles, and strings are cut at a NUL.
 * Only the two real types use precision and notation; field width and padding are the column's
 * job.
 */
#include "report/ORptCell.h"

#include "app/StrUtil.h"

#include <cstring>

// Fixed or exponent text of a float or double (a float is printed as double).
static std::string FormatReal(double value, int precision, int notation)
{
    // Any notation other than RPT_EXPONENT prints as fixed.
    if (notation == RPT_EXPONENT)
        return FormatExp(value, precision); // "1.2345670e+003"
    return StrPrintf("%.*f", precision, value);
}

std::string ORptLongCell::FormatValue(int, int) const
{
    return StrPrintf("%ld", static_cast<long>(m_lValue));
}

std::string ORptULongCell::FormatValue(int, int) const
{
    return StrPrintf("%lu", static_cast<unsigned long>(m_ulValue));
}

std::string ORptFloatCell::FormatValue(int precision, int notation) const
{
    return FormatReal(static_cast<double>(m_fValue), precision, notation);
}

std::string ORptDoubleCell::FormatValue(int precision, int notation) const
{
    return FormatReal(m_dValue, precision, notation);
}

std::string ORptStringCell::FormatValue(int, int) const
{
    // strlen on c_str() stops at the first embedded NUL.
    return std::string(m_strValue.c_str(), std::strlen(m_strValue.c_str()));
}
