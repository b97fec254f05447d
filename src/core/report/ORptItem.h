#pragma once
// The base of report columns, tables and the report container:
// caption, footer, margins, tab size and alignment, and the line appender
// every rendered line goes through.
#include "report/ORptCaption.h"

#include <cstdint>
#include <string>

// Column alignments.
enum : int32_t
{
    RPT_ALIGN_LEFT = 0,
    RPT_ALIGN_CENTER = 1, // not used by any report
    RPT_ALIGN_RIGHT = 2,
};

class ORptItem
{
public:
    virtual ~ORptItem() = default;

    // The item's text. Rendering recomputes the columns' actual widths, which
    // are mutable; nothing else changes.
    virtual std::string Render() const = 0;

    void SetCaption(std::string text) { m_caption.SetText(std::move(text)); }
    void SetFooter(std::string text) { m_footer.SetText(std::move(text)); }
    const std::string& GetCaption() const { return m_caption.GetText(); }
    const std::string& GetFooter() const { return m_footer.GetText(); }
    // Text + "\r\n", or "" when the text is empty.
    std::string CaptionLine() const { return m_caption.Line(); }
    std::string FooterLine() const { return m_footer.Line(); }

    // n >= 0; a negative n is a programming error (asserted, ignored in release).
    void SetLeftMargin(int n);
    void SetTopMargin(int n);
    int GetLeftMargin() const { return m_nLeftMargin; }
    int GetTopMargin() const { return m_nTopMargin; }
    // 0 left, 1 centre, 2 right.
    void SetAlignment(int a);
    int GetAlignment() const { return m_nAlign; }
    int GetTabSize() const { return m_nTabSize; }

    // The left margin as that many blanks.
    std::string IndentText() const;
    // "\r\n" repeated top-margin times.
    std::string TopMarginText() const;
    // Appends line to out: trailing blanks removed, each complete group of
    // m_nTabSize leading blanks turned into a tab, then "\r\n" (algorithm 1).
    void AppendLine(std::string& out, const std::string& line) const;

protected:
    ORptItem() = default;
    ORptItem(const ORptItem&) = default;
    ORptItem(ORptItem&&) = default;
    ORptItem& operator=(const ORptItem&) = default;
    ORptItem& operator=(ORptItem&&) = default;

    ORptCaption m_caption; // table: title line above; column: column head
    ORptCaption m_footer;  // table: line below; column: column foot
    // m_margins of the original: left = indent in blanks, top = empty lines
    // before the item; right and bottom are not used and left out.
    int32_t m_nLeftMargin = 0;
    int32_t m_nTopMargin = 0;
    int32_t m_nTabSize = 4; // leading-blank group that becomes one tab
    int32_t m_nAlign = RPT_ALIGN_RIGHT;
};
