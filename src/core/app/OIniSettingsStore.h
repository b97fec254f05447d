#pragma once
// Settings in an INI file laid out as the desktop program's QSettings writes
// it (keys and section names %-escaped, "[Com%20Settings]", "Unit%20ID=1"), so
// vornctl and vorn-mmi share one file. Unknown sections and keys are kept.
#include "app/OSettingsStore.h"

#include <string>
#include <utility>
#include <vector>

class OIniSettingsStore : public OSettingsStore
{
public:
    explicit OIniSettingsStore(std::string path);

    // The user's file: $XDG_CONFIG_HOME (or ~/.config) /Quillon/VORN.conf.
    static std::string DefaultPath();

    // Reads the file; a missing file is an empty store. False when the file
    // exists but cannot be read.
    bool Load();
    // Writes the whole store to a temporary file beside the target and
    // renames it over the target. False (with errno) on failure.
    bool Save() const;

    std::optional<std::string> ReadString(const std::string& section,
                                          const std::string& name) const override;
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override;

    const std::string& Path() const { return m_strPath; }

    static std::string EscapeKey(const std::string& key);
    static std::string UnescapeKey(const std::string& key);

private:
    struct OSection
    {
        std::string m_strName;
        std::vector<std::pair<std::string, std::string>> m_values;
    };
    std::string m_strPath;
    std::vector<OSection> m_sections;
};
