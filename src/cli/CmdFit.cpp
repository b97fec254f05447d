// vornctl fit: the meter coefficient curve fit of the Curve Fit Points
// dialog, from a points file or from a profile of a configuration file.
#include "CliCommon.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "calibration/OCurveFit.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace
{

// Trims only blanks and tabs. This wrapper hides the global ::Trim for unqualified calls in this
// namespace.
std::string Trim(const std::string& text)
{
    return ::Trim(text, " \t");
}

// Removes "OPTION VALUE" wherever it stands; status is set on a missing value.
std::optional<std::string> TakeOption(OCliArgs& args, const std::string& option, int& status)
{
    // Only the first occurrence is removed. A value that is missing, empty, or starts with '-'
    // followed by a non-digit is refused, so "--k-factor --units" fails while "--k-factor -3"
    // passes. nullopt is returned both when the option is absent and on error, and status is never
    // reset, so callers check status after taking every option.
    for (auto it = args.m_items.begin(); it != args.m_items.end(); ++it)
        if (*it == option)
        {
            auto next = std::next(it);
            if (next == args.m_items.end() || next->empty() ||
                (next->size() > 1 && (*next)[0] == '-' && !std::isdigit((unsigned char)(*next)[1])))
            {
                status = UsageError(option + " needs a value");
                return std::nullopt;
            }
            std::string value = *next;
            args.m_items.erase(it, std::next(next));
            return value;
        }
    return std::nullopt;
}

// A whole finite number (surrounding blanks allowed).
bool ParseNumber(const std::string& text, double& value)
{
    // Leading and trailing blanks are dropped before parsing, so " 1.5 " parses as 1.5.
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(t.c_str(), &end);
    // The whole trimmed text must be consumed, without a range error, and the result must be
    // finite. So "1.5x", "1e999" (ERANGE) and "inf" are all refused.
    return end == t.c_str() + t.size() && errno == 0 && std::isfinite(value);
}

bool ParseUnits(const std::string& text, uint32_t& volume, uint32_t& time)
{
    // The text is split at the first '/'. The volume word must equal one of the first five
    // g_szUnitVolumeNames entries, and the time word FlowTimeShortName(0) or (1). The matching
    // indexes are written straight into volume and time.
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    const std::string v = text.substr(0, slash), t = text.substr(slash + 1);
    bool found = false;
    for (uint32_t i = 0; i < 5; ++i)
        if (v == g_szUnitVolumeNames[i])
        {
            volume = i;
            found = true;
        }
    if (!found)
        return false;
    for (uint32_t i = 0; i < 2; ++i)
        if (t == FlowTimeShortName(i))
        {
            time = i;
            return true;
        }
    return false;
}

// One point a line: "K-factor,flow rate,viscosity"; blank lines and lines
// starting with '#' are skipped.
bool ReadPointsFile(const std::string& path, OCurveFitPoints& points, int& count,
                    std::string& error)
{
    std::string text;
    if (!ReadInputFile(path, text, error))
        return false;
    std::istringstream in(text);
    std::string line;
    // count starts at 0, and points are written from index 0 whatever the struct held before.
    count = 0;
    // number counts every line, skipped ones included, so error messages name the real line in the
    // file.
    for (int number = 1; std::getline(in, line); ++number)
    {
        // Dropping a trailing '\r' lets files with CRLF line ends parse.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        const std::string where = StrPrintf("%s:%d: ", PathForMessage(path).c_str(), number);
        std::vector<std::string> fields;
        size_t start = 0;
        // Every comma splits, and empty fields are kept. So "1,,2" gives three fields and fails as
        // "'' is not a number", while "1,2" fails the field count.
        for (size_t comma; (comma = t.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(t.substr(start, comma - start));
        fields.push_back(t.substr(start));
        double value[3] = {};
        if (fields.size() != 3)
        {
            error = where + "expected K-factor,flow rate,viscosity";
            return false;
        }
        for (int k = 0; k < 3; ++k)
            if (!ParseNumber(fields[size_t(k)], value[k]))
            {
                error = where + "'" + Trim(fields[size_t(k)]) + "' is not a number";
                return false;
            }
        // The limit is checked before storing, so the index stays below kCurveFitPoints. The error
        // comes on the first point past the limit.
        if (count == kCurveFitPoints)
        {
            error = where + StrPrintf("more than %d points", kCurveFitPoints);
            return false;
        }
        // The values are parsed as double and stored as float.
        points.m_fKFactor[count] = float(value[0]);
        points.m_fFlowRate[count] = float(value[1]);
        points.m_fViscosity[count] = float(value[2]);
        ++count;
    }
    return true;
}

// Right-justifies text in width columns. Longer text is not cut, so it pushes the row wider.
std::string Cell(const std::string& text, int width)
{
    return StrPrintf("%*s", width, text.c_str());
}

// Prints one line per coefficient, lettered from 'A' in %.14e, then the standard error. After that
// comes a header with the setup's flow units and one row for each of the first count points.
void PrintResult(const OCurveFitPoints& points, int count, const OCurveFitResult& result,
                 const OCurveFitSetup& setup)
{
    std::string out;
    for (int k = 0; k < kMeterCoefficients; ++k)
        out += StrPrintf("%c  %.14e\n", 'A' + k, result.m_dCoef[k]);
    out += "Standard error  " + StrPrintf(kFitStdErrorFormat, result.m_dStdError) + "\n\n";
    out += StrPrintf("%5s %12s %12s %10s %16s %13s\n", "Point", "K-Factor",
                     ("Flow " + FlowUnitsName(setup.m_nUnitVolume, setup.m_nUnitTime)).c_str(),
                     "Viscosity", "Reynolds Number", "Comp. Factor");
    for (int i = 0; i < count; ++i)
    {
        // As the dialog's rows: Reynolds number and factor only for a usable point.
        const OCurveFitCells cells = CurveFitRowCells(points, result, i);
        out += StrPrintf("%5d", i + 1) + " " +
               Cell(StrPrintf(kFitKFactorFormat, double(points.m_fKFactor[i])), 12) + " " +
               Cell(StrPrintf(kFitFlowRateFormat, double(points.m_fFlowRate[i])), 12) + " " +
               Cell(StrPrintf(kFitViscosityFormat, double(points.m_fViscosity[i])), 10) + " " +
               Cell(cells.m_strReynolds, 16) + " " + Cell(cells.m_strFactor, 13);
        // No blanks at the end of a line.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += "\n";
    }
    WriteOut(out);
}

// The rows worth showing of a profile's stored points: up to the last one
// that holds anything.
int StoredCount(const OCurveFitPoints& points)
{
    // count ends as one past the last point with any non-zero field. With only points 0 and 3 set
    // it is 4, so the empty rows between them are shown and trailing ones are dropped.
    int count = 0;
    for (int i = 0; i < kCurveFitPoints; ++i)
        if (points.m_fKFactor[i] != 0 || points.m_fFlowRate[i] != 0 || points.m_fViscosity[i] != 0)
            count = i + 1;
    return count;
}

} // namespace

int RunFitCommand(OCliArgs& args)
{
    int status = kExitSuccess;
    // Every option is taken before status is checked, so each present one is removed from args
    // even when an earlier one failed.
    const auto kFactor = TakeOption(args, "--k-factor", status);
    const auto diameter = TakeOption(args, "--diameter", status);
    const auto units = TakeOption(args, "--units", status);
    const auto maxChange = TakeOption(args, "--max-change", status);
    const auto file = TakeOption(args, "--file", status);
    const auto profile = TakeOption(args, "--profile", status);
    const auto direction = TakeOption(args, "--direction", status);
    const bool store = args.TakeFlag("--store");
    if (status != kExitSuccess)
        return status;
    // After the known options are removed, any option still left is unknown.
    if (!args.FirstOption().empty())
        return UsageError("fit does not know the option '" + args.FirstOption() + "'");
    if (args.m_items.size() > 1)
        return UsageError("fit takes one POINTS file");
    // At most one item remains here. It is the points file, which can be given together with
    // --file.
    const std::optional<std::string> pointsPath =
        args.Empty() ? std::nullopt : std::optional<std::string>(args.Take());

    // With --file, a POINTS file replaces the profile's stored points, and --store then saves
    // those points.
    if (!file && (profile || direction || store))
        return UsageError("--profile, --direction and --store need --file");
    if (file && !profile)
        return UsageError("--file needs --profile 1, 2 or 3");
    if (!file && (!pointsPath || !kFactor || !diameter))
        return UsageError("fit needs POINTS, --k-factor and --diameter (or --file)");

    OCurveFitSetup setup;
    setup.m_bPercentCheck = false;
    OConfigImage config;
    int profileIndex = 0, directionIndex = 0;
    std::string error;
    if (file)
    {
        if (*profile != "1" && *profile != "2" && *profile != "3")
            return UsageError("--profile takes 1, 2 or 3");
        // "1" to "3" become profile indexes 0 to 2.
        profileIndex = (*profile)[0] - '1';
        if (direction && *direction != "forward" && *direction != "reverse")
            return UsageError("--direction takes forward or reverse");
        // The direction defaults to forward (index 0).
        directionIndex = direction && *direction == "reverse" ? 1 : 0;
        if (!LoadConfigFile(*file, config, error))
            return Fail(error);
        // The save target is checked before any fitting, so --store fails early rather than after
        // the work.
        if (store && !CheckSaveTarget(*file, error))
            return Fail(error);
        // The configuration's setup comes first. The command-line options below then override
        // single fields of it.
        setup = OCurveFitSetup::FromConfig(config);
    }

    double number = 0;
    if (kFactor)
    {
        if (!ParseNumber(*kFactor, number))
            return UsageError("--k-factor needs a number");
        setup.m_fKNominal = float(number);
    }
    if (diameter)
    {
        // The diameter must be above 0; ParseNumber has already refused non-finite values.
        if (!ParseNumber(*diameter, number) || !(number > 0))
            return UsageError("--diameter needs a number of inches above 0");
        setup.m_fDiameter = float(number);
    }
    if (units && !ParseUnits(*units, setup.m_nUnitVolume, setup.m_nUnitTime))
        return UsageError("--units takes VOLUME/TIME: VOLUME gal, bbl, ft3, m3 or L, "
                          "TIME hr or min");
    if (maxChange)
    {
        if (!ParseNumber(*maxChange, number) || number < 0)
            return UsageError("--max-change needs a percentage, 0 or more");
        setup.m_fMaxChange = float(number);
        setup.m_bPercentCheck = true;
    }

    OCurveFitPoints points;
    int count = 0;
    if (pointsPath)
    {
        if (!ReadPointsFile(*pointsPath, points, count, error))
            return Fail(error);
    }
    else
    {
        // The stored points are loaded in the setup's units, which --units may have just changed.
        points = LoadCurveFitPoints(config, profileIndex, directionIndex, setup.m_nUnitVolume,
                                    setup.m_nUnitTime);
        count = StoredCount(points);
    }

    const OCurveFitResult result = CalculateCurveFit(points, setup);
    // Points past the allowed change are only warned about on stderr; the outcome is decided by
    // the status checks below.
    if (!result.m_exceeding.empty())
        std::fprintf(stderr, "vornctl: %s\n",
                     OneLine(KFactorPercentMessage(result.m_exceeding, setup.m_fMaxChange,
                                                   setup.m_fKNominal))
                         .c_str());
    // TooFewPoints and NoNominalKFactor get their own messages. Any other invalid fit falls
    // through to CurveFitFailureMessage.
    if (result.m_eStatus == OFitStatus::TooFewPoints)
        return Fail(StrPrintf("%d usable points: Calculation of meter coefficients requires the "
                              "entry of at least %d points.",
                              result.m_nUsable, kCurveFitMinPoints));
    if (result.m_eStatus == OFitStatus::NoNominalKFactor)
        return Fail("the nominal K-factor is 0: the points' deviations from it cannot be "
                    "calculated");
    if (!result.FitValid())
        return Fail(OneLine(CurveFitFailureMessage(result)));

    // Storing happens only after a valid fit, so a failed fit leaves the configuration file
    // untouched.
    if (store)
    {
        // As OK of the dialog: the points of the direction and its coefficients.
        StoreCurveFitPoints(config, profileIndex, directionIndex, points, setup.m_nUnitVolume,
                            setup.m_nUnitTime);
        StoreMeterCoefficients(config, profileIndex, directionIndex, result.m_dCoef);
        if (!SaveConfigFile(*file, config, error))
            return Fail(error);
    }
    // The result is printed after a successful save. A failed save returns before anything reaches
    // stdout.
    PrintResult(points, count, result, setup);
    return kExitSuccess;
}
