#include "app/OSettingsStore.h"
#include "app/StrUtil.h"

#include <cstdlib>

int OSettingsStore::GetProfileInt(const std::string& section, const std::string& name,
                                  int def) const
{
    std::optional<std::string> text = ReadString(section, name);
    if (!text)
        return def;
    // Decimal conversion as atoi does it: leading digits, anything else is 0.
    return static_cast<int>(std::strtol(text->c_str(), nullptr, 10));
}

void OSettingsStore::WriteProfileInt(const std::string& section, const std::string& name, int value)
{
    WriteString(section, name, StrPrintf("%d", value));
}

std::optional<std::string> OMemorySettingsStore::ReadString(const std::string& section,
                                                            const std::string& name) const
{
    auto it = m_values.find({section, name});
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void OMemorySettingsStore::WriteString(const std::string& section, const std::string& name,
                                       const std::string& value)
{
    m_values[{section, name}] = value;
}
