#pragma once
// A settings store for a run whose settings were put in force for that run
// only (the demonstration unit): a value written back unchanged from what the
// run put in force is replaced by the value stored before, so only what the
// user changed during the run is saved.
#include "app/OSettingsStore.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

class ODemoSettingsStore : public OSettingsStore
{
public:
    explicit ODemoSettingsStore(OSettingsStore& target) : m_target(target) {}

    // Notes that the run puts `value` in force for section/name; the stored
    // value (or its absence) is remembered.
    void PutInForce(const std::string& section, const std::string& name, const std::string& value);
    void PutInForce(const std::string& section, const std::string& name, int value);

    std::optional<std::string> ReadString(const std::string& section,
                                          const std::string& name) const override;
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override;

private:
    struct OEntry
    {
        std::string m_strRunValue;
        std::optional<std::string> m_stored;
    };
    OSettingsStore& m_target;
    std::map<std::pair<std::string, std::string>, OEntry> m_entries;
};
