#include "app/UnitText.h"
#include "app/Cp1252.h"

QString UnitTextToQString(std::string_view cp1252)
{
    return QString::fromStdString(Cp1252ToUtf8(cp1252));
}

bool UnitTextFromQString(const QString& typed, std::string_view field, std::string& cp1252,
                         std::string& error)
{
    // A lone surrogate becomes U+FFFD in UTF-8, which the unit cannot hold
    // either.
    return UnitTextFromUtf8(typed.toStdString(), field, cp1252, error);
}
