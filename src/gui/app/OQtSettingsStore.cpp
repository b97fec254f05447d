#include "app/OQtSettingsStore.h"
#include "app/FileUtil.h"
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
    : OQtSettingsStore(QString::fromStdString(OIniSettingsStore::DefaultPath()))
{
}

OQtSettingsStore::OQtSettingsStore(const QString& iniPath) : m_strFileName(iniPath)
{
    // QSettings reads the file as it is made and replaces it when it syncs:
    // it is looked at first, without opening it.
    const std::string path = iniPath.toStdString();
    if (IsNonRegularFile(path, &m_strError))
        return;
    m_pSettings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

OQtSettingsStore::~OQtSettingsStore() = default;

std::optional<std::string> OQtSettingsStore::ReadString(const std::string& section,
                                                        const std::string& name) const
{
    if (!m_pSettings)
        return m_memory.ReadString(section, name);
    const QVariant value = m_pSettings->value(Key(section, name));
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
    if (!m_pSettings)
        m_memory.WriteString(section, name, value);
    else
        m_pSettings->setValue(Key(section, name), QString::fromStdString(value));
}

void OQtSettingsStore::Sync()
{
    if (m_pSettings)
        m_pSettings->sync();
}
