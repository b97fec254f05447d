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

    // Reads the file; a missing file is an empty store. False (with the
    // reason in ErrorText) when something is there that cannot be read: the
    // store is then empty, and Save leaves the file alone.
    bool Load();
    // Writes the whole store to a temporary file beside the target and
    // renames it over the target. False (with errno and ErrorText) on
    // failure; something that is not a regular file is never replaced.
    bool Save() const;
    // "PATH: reason" of the last failed Load or Save.
    const std::string& ErrorText() const { return m_strError; }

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
    bool m_bUnreadable = false;
    mutable std::string m_strError;
};
