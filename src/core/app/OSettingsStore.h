#pragma once
// Persisted settings, as sections of named values stored as decimal strings.
// The desktop program backs this with QSettings; the core and the command
// line use the same INI file through their own store.
#include <map>
#include <optional>
#include <string>

class OSettingsStore
{
public:
    virtual ~OSettingsStore() = default;
    virtual std::optional<std::string> ReadString(const std::string& section,
                                                  const std::string& name) const = 0;
    virtual void WriteString(const std::string& section, const std::string& name,
                             const std::string& value) = 0;

    // A missing value gives the default; text that is not a number gives 0,
    // a number beyond an int the int's limit.
    int GetProfileInt(const std::string& section, const std::string& name, int def) const;
    // Written as "%d".
    void WriteProfileInt(const std::string& section, const std::string& name, int value);
};

// A store held in memory: the scripted double of tests and a blank first run.
class OMemorySettingsStore : public OSettingsStore
{
public:
    std::optional<std::string> ReadString(const std::string& section,
                                          const std::string& name) const override;
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override;

    std::map<std::pair<std::string, std::string>, std::string> m_values;
};
