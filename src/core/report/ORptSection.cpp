/*
 * Sets the section defaults: a five-blank indent and one empty line above.
 */
#include "report/ORptSection.h"

ORptSection::ORptSection()
{
    m_nLeftMargin = 5;
    m_nTopMargin = 1;
}
