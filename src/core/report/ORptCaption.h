#pragma once
// A line of text attached to a table, a column or a row of a report.
#include <cstdint>
#include <string>
#include <utility>

class ORptCaption
{
public:
    ORptCaption() = default;
    explicit ORptCaption(std::string text) : m_strText(std::move(text)) {}

    const std::string& GetText() const { return m_strText; }
    void SetText(std::string text) { m_strText = std::move(text); }
    bool IsEmpty() const { return m_strText.empty(); }

    // The caption's line: its text followed by "\r\n", or "" when the text is empty.
    std::string Line() const;

    std::string m_strText;
    int32_t m_nAlign = 2; // kept from the original; rendering does not use it
    // The original's m_pOwned and m_pBuffer were always null and are left out.
};
