#pragma once
// Report cells: one value of its column's type each.
#include <cstdint>
#include <string>
#include <utility>

// Column and cell types.
enum : int32_t
{
    RPT_LONG = 0,   // signed 32-bit
    RPT_ULONG = 1,  // unsigned 32-bit
    RPT_FLOAT = 2,  // 32-bit float
    RPT_DOUBLE = 3, // 64-bit double
    RPT_STRING = 4,
};

// Notations of float and double columns.
enum : int32_t
{
    RPT_FIXED = 0,    // printf "f"
    RPT_EXPONENT = 1, // printf "e", exponent with a sign and at least three digits
};

class ORptCell
{
public:
    virtual ~ORptCell() = default;
    virtual int32_t Type() const = 0;
    // True when the value counts as zero for a column that does not print
    // zeros; strings are never zero.
    virtual bool IsZero() const = 0;
    // The value's text without field width or framing blanks; precision and
    // notation apply to float and double only.
    virtual std::string FormatValue(int precision, int notation) const = 0;

protected:
    ORptCell() = default;
};

class ORptLongCell : public ORptCell
{
public:
    explicit ORptLongCell(int32_t value) : m_lValue(value) {}
    int32_t Type() const override { return RPT_LONG; }
    bool IsZero() const override { return m_lValue == 0; }
    std::string FormatValue(int precision, int notation) const override;
    int32_t m_lValue;
};

class ORptULongCell : public ORptCell
{
public:
    explicit ORptULongCell(uint32_t value) : m_ulValue(value) {}
    int32_t Type() const override { return RPT_ULONG; }
    bool IsZero() const override { return m_ulValue == 0; }
    std::string FormatValue(int precision, int notation) const override;
    uint32_t m_ulValue;
};

class ORptFloatCell : public ORptCell
{
public:
    explicit ORptFloatCell(float value) : m_fValue(value) {}
    int32_t Type() const override { return RPT_FLOAT; }
    bool IsZero() const override { return m_fValue == 0.0f; }
    std::string FormatValue(int precision, int notation) const override;
    float m_fValue;
};

class ORptDoubleCell : public ORptCell
{
public:
    explicit ORptDoubleCell(double value) : m_dValue(value) {}
    int32_t Type() const override { return RPT_DOUBLE; }
    bool IsZero() const override { return m_dValue == 0.0; }
    std::string FormatValue(int precision, int notation) const override;
    double m_dValue;
};

class ORptStringCell : public ORptCell
{
public:
    explicit ORptStringCell(std::string text) : m_strValue(std::move(text)) {}
    int32_t Type() const override { return RPT_STRING; }
    bool IsZero() const override { return false; }
    // The text up to its first NUL character, as printf's "%s" prints it.
    std::string FormatValue(int precision, int notation) const override;
    std::string m_strValue;
};
