#pragma once
// The settings store of the desktop program: QSettings for "Quillon" and
// "VORN" as an INI file in the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config, /Quillon/VORN.conf), the file vornctl reads
// too. Values are decimal strings.
#include "app/OSettingsStore.h"

#include <QSettings>
#include <QString>
#include <memory>
#include <string>

// A settings file that is not a regular file (a named pipe would hold the
// program at start-up) is neither read nor written: the run keeps its
// settings in memory, and ErrorText says why.
class OQtSettingsStore : public OSettingsStore
{
public:
    OQtSettingsStore();
    // A store on the given INI file (tests, other folders).
    explicit OQtSettingsStore(const QString& iniPath);
    ~OQtSettingsStore() override;

    std::optional<std::string> ReadString(const std::string& section,
                                          const std::string& name) const override;
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override;

    // Writes pending changes to the file.
    void Sync();
    QString FileName() const { return m_strFileName; }
    // "PATH: reason" when the file is not used; empty when it is.
    const std::string& ErrorText() const { return m_strError; }

private:
    QString m_strFileName;
    std::string m_strError;
    std::unique_ptr<QSettings> m_pSettings; // none when the file is not used
    OMemorySettingsStore m_memory;          // this run's settings then
};
