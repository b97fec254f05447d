// vornctl mtr: configuration files.
#include "CliCommon.h"
#include "app/StrUtil.h"
#include "config/OConfigComparison.h"
#include "config/OConfigImage.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "config/OValueEditor.h"
#include "config/Units.h"
#include "report/OReportText.h"
#include "report/ORptReport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// Writes a default-constructed OConfigImage to FILE, so the new file holds whatever the image's
// constructor sets; an extra item or anything FirstOption reports is refused before any file is
// touched.
int New(OCliArgs& args)
{
    if (args.m_items.size() != 1 || !args.FirstOption().empty())
        return UsageError("mtr new takes exactly one FILE");
    std::string path = args.Take();
    OConfigImage image;
    std::string error;
    if (!SaveConfigFile(path, image, error))
        return Fail(error);
    return kExitSuccess;
}

int Show(OCliArgs& args)
{
    // --raw is removed before the count check, so "show --raw FILE" leaves exactly one item.
    bool raw = args.TakeFlag("--raw");
    if (args.m_items.size() != 1 || !args.FirstOption().empty())
        return UsageError("mtr show takes [--raw] and exactly one FILE");
    std::string path = args.Take();
    OConfigImage image;
    std::string error;
    if (!LoadConfigFile(path, image, error))
        return Fail(error);

    ORptReport report;
    // The title carries the unit ID held in the loaded file's communication settings, not one read
    // from a unit.
    report.SetReportTitle(
        StrPrintf("VORN CONFIGURATION REPORT - %d ", image.m_Communication.m_nUnitId));
    image.Report(report);
    std::string text;
    // --raw prints the report's own rendered form; without it the report goes through
    // ReportPlainText.
    if (raw)
        report.RenderTo(text);
    else
        text = ReportPlainText(report);
    WriteOut(text);
    return kExitSuccess;
}

int Convert(OCliArgs& args)
{
    if (args.m_items.size() != 2 || !args.FirstOption().empty())
        return UsageError("mtr convert takes IN and OUT");
    std::string in = args.Take();
    std::string out = args.Take();
    OConfigImage image;
    std::string error;
    // Short-circuit: a failed load never reaches the save, so OUT is only written from a fully
    // loaded image, and error holds the message of whichever step failed.
    if (!LoadConfigFile(in, image, error) || !SaveConfigFile(out, image, error))
        return Fail(error);
    return kExitSuccess;
}

// A variable of a configuration file by its register address or its exact
// description.
const ORegisterDef* FindConfigVariable(const std::string& name, std::string& error)
{
    const ORegisterDef* def = nullptr;
    char* end = nullptr;
    // A name made only of digits (end reaches the NUL) is an address, so "5050" looks up address
    // 5050; anything else, including the empty name, is compared with every description.
    const long address = std::strtol(name.c_str(), &end, 10);
    if (!name.empty() && *end == '\0')
        def = ORegisterMap::FindByAddress(int(address));
    else
        for (int i = 0; i < ORegisterMap::GetCount() && !def; ++i)
            if (name == ORegisterMap::Entry(i).m_pszDescription)
                def = &ORegisterMap::Entry(i);
    if (!def)
    {
        error = "'" + name +
                "': no such variable (an address or an exact description; see "
                "vornctl registers)";
        return nullptr;
    }
    // Only variables in the RC_CONFIG category are stored in a file; others are refused even when
    // they exist in the map.
    if (!(def->m_nCategory & RC_CONFIG))
    {
        error = StrPrintf("%u \"%s\": not part of a configuration file", def->m_nAddress,
                          def->m_pszDescription);
        return nullptr;
    }
    return def;
}

int Get(OCliArgs& args)
{
    if (args.m_items.size() != 2)
        return UsageError("mtr get takes FILE and VARIABLE");
    const std::string path = args.Take();
    const std::string name = args.Take();
    std::string error;
    // The variable is resolved before the file is read, so a bad name fails without any file
    // access.
    const ORegisterDef* def = FindConfigVariable(name, error);
    if (!def)
        return Fail(error);
    OImages images;
    if (!LoadConfigFile(path, images.m_Config, error))
        return Fail(error);
    std::vector<uint8_t> wire(def->m_nSize + 1u);
    // With false, Convert copies the variable out of images (only m_Config was loaded) into the
    // wire buffer; the editor then turns those bytes into the text shown.
    ORegisterMap::Convert(*def, images, wire.data(), false);
    OValueEditor editor;
    editor.FromWire(*def, wire.data());
    WriteOut(editor.ShownText(*def) + "\n");
    return kExitSuccess;
}

int Set(OCliArgs& args)
{
    if (args.m_items.size() != 3)
        return UsageError("mtr set takes FILE, VARIABLE and VALUE");
    const std::string path = args.Take();
    const std::string name = args.Take();
    const std::string text = args.Take();
    std::string error;
    const ORegisterDef* def = FindConfigVariable(name, error);
    if (!def)
        return Fail(error);
    // The save target is checked before loading, so an unwritable FILE fails before any parsing or
    // editing.
    if (!CheckSaveTarget(path, error))
        return Fail(error);
    OImages images;
    if (!LoadConfigFile(path, images.m_Config, error))
        return Fail(error);
    OValueEditor editor;
    // The text is checked against the variable's definition first; a refused value leaves the file
    // untouched.
    if (!editor.CheckValue(*def, text))
        return Fail(OneLine(editor.LastError()));
    std::vector<uint8_t> wire(def->m_nSize + 1u);
    editor.ToWire(*def, wire.data());
    // With true, Convert writes the wire bytes back into the image, the reverse of the read in
    // Get.
    ORegisterMap::Convert(*def, images, wire.data(), true);
    // The whole image is validated after the change, so a value that breaks the configuration is
    // never saved.
    if (!images.m_Config.IsValid())
        return Fail(kInvalidConfigMessage);
    if (!SaveConfigFile(path, images.m_Config, error))
        return Fail(error);
    return kExitSuccess;
}

int Diff(OCliArgs& args)
{
    const bool json = args.TakeFlag("--json");
    if (args.m_items.size() != 2 || !args.FirstOption().empty())
        return UsageError("mtr diff takes [--json] A and B");
    const std::string pathA = args.Take();
    const std::string pathB = args.Take();
    OConfigImage a, b;
    std::string error;
    // As diff: trouble is 2, never taken for "they differ".
    if (!LoadConfigFile(pathA, a, error) || !LoadConfigFile(pathB, b, error))
    {
        // Fail's own status is discarded so that a load failure exits with kExitTrouble, apart
        // from kExitDiffer.
        Fail(error);
        return kExitTrouble;
    }
    return PrintDifferences(OConfigComparison(a, b), "A", "B", json);
}

} // namespace

// One line per difference, as JSON or as text naming both sides; the output is written even when
// there are none, and the exit status comes only from Equal().
int PrintDifferences(const OConfigComparison& comparison, const std::string& nameA,
                     const std::string& nameB, bool json)
{
    std::string text;
    for (const OConfigDifference& d : comparison.m_differences)
        text += (json ? comparison.Json(d) : comparison.Line(d, nameA, nameB)) + "\n";
    WriteOut(text);
    return comparison.Equal() ? kExitSuccess : kExitDiffer;
}

int RunMtrCommand(OCliArgs& args)
{
    if (args.Empty())
        return UsageError("mtr needs a subcommand: new, show, convert, get, set or diff");
    // The subcommand is consumed here, so each handler sees only its own arguments.
    std::string sub = args.Take();
    if (sub == "new")
        return New(args);
    if (sub == "show")
        return Show(args);
    if (sub == "convert")
        return Convert(args);
    if (sub == "get")
        return Get(args);
    if (sub == "set")
        return Set(args);
    if (sub == "diff")
        return Diff(args);
    return UsageError("unknown mtr subcommand '" + sub + "'");
}
