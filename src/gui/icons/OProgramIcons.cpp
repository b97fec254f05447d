#include "icons/OProgramIcons.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

namespace
{

struct OIconFile
{
    const char* m_pszPath;
    QStyle::StandardPixmap m_nFallback;
};

const OIconFile kIconFiles[] = {
    {":/icons/vorn-mmi.svg", QStyle::SP_ComputerIcon},
    {":/icons/print.svg", QStyle::SP_FileDialogContentsView},
    {":/icons/capture.svg", QStyle::SP_MediaPlay},
    {":/icons/configuration.svg", QStyle::SP_FileDialogDetailedView},
    {":/icons/copy.svg", QStyle::SP_FileIcon},
};

} // namespace

QIcon ProgramIcon(OProgramIcon icon)
{
    // The resources live in a static library: nothing else would pull them in.
    static const bool registered = []
    {
        Q_INIT_RESOURCE(vorn_icons);
        return true;
    }();
    Q_UNUSED(registered);
    const OIconFile& file = kIconFiles[icon];
    QIcon drawn(QString::fromLatin1(file.m_pszPath));
    // An icon of a file no engine can read is not null, but draws nothing.
    if (!drawn.pixmap(16, 16).isNull())
        return drawn;
    return QApplication::style()->standardIcon(file.m_nFallback);
}
