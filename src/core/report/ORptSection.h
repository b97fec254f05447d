#pragma once
// The base of report tables and the report container: an item with
// a left margin of 5 and a top margin of 1.
#include "report/ORptItem.h"

class ORptSection : public ORptItem
{
protected:
    ORptSection();
    ORptSection(const ORptSection&) = default;
    ORptSection(ORptSection&&) = default;
    ORptSection& operator=(const ORptSection&) = default;
    ORptSection& operator=(ORptSection&&) = default;
};
