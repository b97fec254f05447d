/*
 * Builds a caption's line with the engine's "\r\n" ending.
 */
#include "report/ORptCaption.h"

std::string ORptCaption::Line() const
{
    return m_strText.empty() ? std::string() : m_strText + "\r\n";
}
