#pragma once
// The settings store of the desktop program: QSettings for "Quillon" and
// "VORN" as an INI file in the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config, /Quillon/VORN.conf), the file vornctl reads
// too. Values are decimal strings.
#include "app/OSettingsStore.h"

#include <QSettings>
#include <QString>

class OQtSettingsStore : public OSettingsStore
{
public:
    OQtSettingsStore();
    // A store on the given INI file (tests, other folders).
    explicit OQtSettingsStore(const QString& iniPath);

    std::optional<std::string> ReadString(const std::string& section,
                                          const std::string& name) const override;
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override;

    // Writes pending changes to the file.
    void Sync();
    QString FileName() const { return m_settings.fileName(); }

private:
    mutable QSettings m_settings;
};
