/*
 * Builds a titled table, setting its caption and footer from the given texts.
 */
#include "report/ORptTitledTable.h"

ORptTitledTable::ORptTitledTable(const std::string& caption, const std::string& footer)
{
    SetCaption(caption);
    SetFooter(footer);
}
