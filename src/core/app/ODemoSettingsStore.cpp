/*
 * Keeps a demonstration run's settings from being saved as the user's own. PutInForce records each
 * run value beside what the target held before, reads go straight to the target, and WriteString
 * decides per key whether to pass a value on or put the earlier one back.
 */
#include "app/ODemoSettingsStore.h"

void ODemoSettingsStore::PutInForce(const std::string& section, const std::string& name,
                                    const std::string& value)
{
    auto key = std::make_pair(section, name);
    // A repeated PutInForce only replaces the run value, so the remembered stored value is always
    // the one read at the first call for that key.
    if (m_entries.count(key))
        m_entries[key].m_strRunValue = value;
    else
        m_entries[key] = OEntry{value, m_target.ReadString(section, name)};
}

void ODemoSettingsStore::PutInForce(const std::string& section, const std::string& name, int value)
{
    PutInForce(section, name, std::to_string(value));
}

std::optional<std::string> ODemoSettingsStore::ReadString(const std::string& section,
                                                          const std::string& name) const
{
    return m_target.ReadString(section, name);
}

void ODemoSettingsStore::WriteString(const std::string& section, const std::string& name,
                                     const std::string& value)
{
    auto it = m_entries.find(std::make_pair(section, name));
    if (it == m_entries.end() || value != it->second.m_strRunValue)
    {
        m_target.WriteString(section, name, value);
        return;
    }
    // Unchanged since the run put it in force: keep what was stored.
    if (it->second.m_stored)
        m_target.WriteString(section, name, *it->second.m_stored);
}
