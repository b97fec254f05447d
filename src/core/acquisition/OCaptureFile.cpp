/*
 * Builds the per-unit capture file: three fixed-width header lines followed by one data row for
 * each poll. The header and the rows use the same column widths, so the columns line up in a
 * spreadsheet. AppendCaptureRow opens the file for appending on every call and writes the header
 * only when the file did not exist before that open.
 */
#include "acquisition/OCaptureFile.h"
#include "acquisition/OPresentValues.h"
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"
#include "config/OConfigNames.h"
#include "config/Units.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace
{
// Every column width here matches the one in CaptureRow's numeric format, so the titles, units and
// rule line up with the values.
const char* const kLineFormat = "%10s,%10s,%10s,%10s,%12s,%10s,%30s,%20s\n";
} // namespace

std::string CaptureFileName(const OConfigImage& config)
{
    return StrPrintf("meter%03d.txt", config.m_Communication.m_nUnitId);
}

std::string CapturePath(const std::string& dir, const OConfigImage& config)
{
    // An empty dir gives the bare name, which is resolved against the current directory.
    return dir.empty() ? CaptureFileName(config) : dir + "/" + CaptureFileName(config);
}

std::string CaptureHeader(const OConfigImage& config)
{
    const OCfgGeneral& g = config.m_General;
    std::string flowUnit = StrPrintf("%s/%s", EnumName(g_szUnitVolumeNames, g.m_nUnitVolume),
                                     FlowTimeShortName(g.m_nUnitTime));
    std::string density;
    // The value 0 is only a placeholder here; the call is made for the density unit text it writes
    // into density.
    FormatDensity(config, 0.0f, &density);
    const char* temperature = g_szUnitTemperatureNames[TemperatureUnit(config)];
    std::string text =
        StrPrintf(kLineFormat, "Date", "Time", "Flow Rate", "Viscosity", "Temperature", "Density",
                  "Viscosity Correction Factor", "Calculated K-Factor");
    text += StrPrintf(kLineFormat, "", "", flowUnit.c_str(), "cSt", temperature, density.c_str(),
                      "", "");
    text += StrPrintf(kLineFormat, "----------", "----------", "----------", "----------",
                      "------------", "----------", "------------------------------",
                      "--------------------");
    return text;
}

std::string CaptureRow(const OConfigImage& config, const OPresentValues& pv)
{
    uint32_t seconds = pv.m_tCurrentTime.m_nSeconds;
    // Viscosity is written as 0 when compensation is off.
    double viscosity = config.m_Flow.m_nCompensation != 0 ? pv.m_fViscosity : 0.0;
    double temperature = TemperatureFromBase(pv.m_fTemperature, TemperatureUnit(config));
    std::string density = FormatDensity(config, pv.m_fDensity);
    double factor = pv.m_fViscosityCorrection;
    // The configured K-factor is divided by the correction factor: 100 / 0.8 gives 125. A factor
    // of 0 gives 0 instead of a division by zero.
    double kFactor = factor != 0.0 ? config.m_Flow.m_fKFactor / factor : 0.0;
    return StrPrintf("%10s,%10s,%10.2f,%10.3f,%12.1f,%10s,%30.5f,%20.5f\n",
                     FormatDate(seconds).c_str(), FormatTime(seconds).c_str(),
                     pv.m_nFlowRate / 100.0, viscosity, temperature, density.c_str(), factor,
                     kFactor);
}

bool AppendCaptureRow(const std::string& dir, const OConfigImage& config, const OPresentValues& pv,
                      std::string* pError)
{
    const std::string path = CapturePath(dir, config);
    // The check has to come before the open, because opening for append creates the file.
    bool existed = FileExists(path);
    // Only a regular file: a named pipe would hold the polling thread.
    std::string error;
    const int fd = OpenAppendFile(path, error);
    FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (!f)
    {
        // fdopen failed on an open descriptor: the message is built from fdopen's errno, and the
        // descriptor is closed so it does not leak.
        if (fd >= 0)
        {
            error = PathForMessage(path) + ": " + SystemErrorText(errno);
            ::close(fd);
        }
        if (pError)
            *pError = error;
        return false;
    }
    std::string text = existed ? std::string() : CaptureHeader(config);
    text += CaptureRow(config, pv);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose always runs, even after a short write, and a flush error at close also counts as a
    // failure.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok && pError)
        *pError = PathForMessage(path) + ": " + SystemErrorText(errno);
    return ok;
}
