#include "app/OSettingsStore.h"
#include "app/StrUtil.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

int OSettingsStore::GetProfileInt(const std::string& section, const std::string& name,
                                  int def) const
{
    std::optional<std::string> text = ReadString(section, name);
    if (!text)
        return def;
    // Decimal conversion as atoi does it: leading digits, anything else is
    // 0. A number no int holds stays at the int's limit instead of wrapping
    // into another value.
    const long long value = std::strtoll(text->c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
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
