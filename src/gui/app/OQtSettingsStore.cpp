#include "app/OQtSettingsStore.h"
#include "app/OIniSettingsStore.h"

#include <QStringList>

namespace
{
QString Key(const std::string& section, const std::string& name)
{
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(name);
}
} // namespace

// QSettings("Quillon", "VORN") in INI form would be named VORN.ini; the file
// is VORN.conf, where vornctl looks for it.
OQtSettingsStore::OQtSettingsStore()
    : m_settings(QString::fromStdString(OIniSettingsStore::DefaultPath()), QSettings::IniFormat)
{
}

OQtSettingsStore::OQtSettingsStore(const QString& iniPath)
    : m_settings(iniPath, QSettings::IniFormat)
{
}

std::optional<std::string> OQtSettingsStore::ReadString(const std::string& section,
                                                        const std::string& name) const
{
    const QVariant value = m_settings.value(Key(section, name));
    if (!value.isValid())
        return std::nullopt;
    // An unquoted value with commas comes back as a list: it was one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).toStdString();
    return value.toString().toStdString();
}

void OQtSettingsStore::WriteString(const std::string& section, const std::string& name,
                                   const std::string& value)
{
    m_settings.setValue(Key(section, name), QString::fromStdString(value));
}

void OQtSettingsStore::Sync()
{
    m_settings.sync();
}
