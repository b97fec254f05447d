/*
 * Asks what becomes of a document's configuration changes that its unit has not received, and
 * carries out the answer. ReleaseUnsentEdits words the question for the moment it is asked at and
 * offers Send only to an online window that is not about to take another unit. The answer either
 * saves the configuration through a file chooser, runs the configuration sheet's Upload inside the
 * document's command bracket, or discards. Every path that lets the caller go on clears the
 * document's unit configuration. g_fnChooseUnsentEditsFile lets a caller replace the save dialog.
 */
#include "acquisition/OUnsentEdits.h"
#include "acquisition/OPresentValuesCommands.h"
#include "acquisition/OVORNDoc.h"
#include "app/FileUtil.h"
#include "app/OVORNApp.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OSheet.h"
#include "ui/OUserInteraction.h"

#include <QFileDialog>
#include <QFileInfo>

#include <cerrno>

// Empty unless set. When set, ChooseFile returns its answer and neither opens the dialog nor
// records a folder.
std::function<QString()> g_fnChooseUnsentEditsFile;

namespace
{
QString ChooseFile(QWidget* parent)
{
    if (g_fnChooseUnsentEditsFile)
        return g_fnChooseUnsentEditsFile();
    // The dialog opens on default.mtr in the folder remembered under kLastFolder.
    const QString start =
        OVORNApp::RememberedFolder(OVORNApp::kLastFolder) + QStringLiteral("/default.mtr");
    QString path = // not const: returned by moving
        QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), start,
                                     QStringLiteral("Meter Configuration (*.mtr);;All Files (*)"));
    // Only an accepted choice moves the remembered folder; a cancel leaves it where it was.
    if (!path.isEmpty())
        OVORNApp::RememberFolder(OVORNApp::kLastFolder, QFileInfo(path).absolutePath());
    return path;
}

bool SaveEdits(OVORNDoc& doc, QWidget* parent)
{
    QString path = ChooseFile(parent);
    if (path.isEmpty())
        return false;
    // A path with no dot at all gets the .mtr extension: "C:/cfg/meter" is saved as
    // "C:/cfg/meter.mtr".
    if (!path.contains(QLatin1Char('.')))
        path += QStringLiteral(".mtr");
    const std::string target = path.toLocal8Bit().toStdString();
    // errno is cleared first, so the system's reason is added to the message only when it was set
    // during SaveFile.
    errno = 0;
    if (doc.Images().m_Config.SaveFile(target))
        return true;
    std::string message = "Cannot save the configuration to " + PathForMessage(target);
    if (errno != 0)
        message += ": " + SystemErrorText(errno);
    UI().MessageBox(message + ".", "Error", MB_OK | MB_ICONERROR);
    return false;
}

// The sheet's Upload of the document's configuration, against the unit's as
// last known: true once the unit holds it.
bool SendEdits(OVORNDoc& doc, QWidget* parent)
{
    ODocCommandBracket bracket(doc);
    OSheet sheet(doc, QStringLiteral("Configuration"), parent);
    sheet.SetUnitConfig(doc.UnitConfig());
    sheet.OnUpload();
    std::unique_ptr<OConfigImage> unitConfig = sheet.TakeUnitConfig();
    // The send counts as done when the sheet gives back no unit configuration. Whatever it gives
    // back, null or not, becomes the document's again.
    const bool sent = !unitConfig;
    doc.SetUnitConfig(std::move(unitConfig));
    return sent;
}

std::string Question(const OVORNDoc& doc, OEditsAt at, bool offerSend)
{
    // For example, unit 3 going online with Send offered gives the first line naming unit 3, then
    // the going-online sentence, then the three-way choice.
    const int unit = doc.m_iPcUnitId;
    std::string what;
    switch (at)
    {
    case OEditsAt::GoingOnline:
        what = StrPrintf("Going online reads unit %d's configuration over them.", unit);
        break;
    case OEditsAt::Closing:
        what = "Closing the window throws them away.";
        break;
    case OEditsAt::OtherUnit:
        what = "The window's next unit would replace them.";
        break;
    }
    return StrPrintf("This window's configuration has changes that unit %d has not received.\n",
                     unit) +
           what +
           (offerSend ? "\n\nSave them to a file, send them to the VORN, or discard them?"
                      : "\n\nSave them to a file, or discard them?");
}
} // namespace

bool ReleaseUnsentEdits(OVORNDoc& doc, OEditsAt at, QWidget* parent)
{
    if (!doc.HasUnsentEdits())
        return true;
    // Closing while online offers Save/Send/Discard. OtherUnit always offers Save/Discard, as does
    // any window that is offline.
    const bool offerSend = doc.IsOnline() && at != OEditsAt::OtherUnit;
    switch (UI().MessageBox(Question(doc, at, offerSend), "VORN",
                            (offerSend ? MB_SAVESENDDISCARD : MB_SAVEDISCARD) | MB_ICONQUESTION))
    {
    case IDSAVE:
        if (!SaveEdits(doc, parent))
            return false;
        break;
    case IDSEND:
        // A Send answer when Send was not offered counts as Cancel.
        if (!offerSend || !SendEdits(doc, parent))
            return false;
        break;
    case IDDISCARD:
        break;
    // Any other answer keeps the changes and stops the caller.
    default:
        return false;
    }
    // Reached only after a save, a send or a discard. The unit configuration is dropped here, so
    // those changes are no longer guarded.
    doc.SetUnitConfig(nullptr);
    return true;
}
