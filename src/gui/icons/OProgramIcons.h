#pragma once
// The program's own icons, drawn for it as SVG and compiled in (icons/*.svg,
// resource prefix ":/icons"): the application's and those of the toolbar
// commands whose style icons would look alike or say nothing.
// The SVG icon engine draws them at run time (Debian package libqt6svg6);
// without it each falls back to a style icon, so no button goes blank.
#include <QIcon>

enum OProgramIcon
{
    ICON_APPLICATION,   // vorn-mmi.svg: a flow meter
    ICON_PRINT,         // print.svg: a printer
    ICON_CAPTURE,       // capture.svg: a recording dot into a file
    ICON_CONFIGURATION, // configuration.svg: a sheet of settings
    ICON_COPY,          // copy.svg: a sheet over another
};

QIcon ProgramIcon(OProgramIcon icon);
