// The .mtr file form of the configuration image.
//
// Every section writes and reads itself through one OArchive. Reading follows
// the archive's version code (the four forms); storing writes the
// newest form only, so a storing archive must carry CFG_VERSION_CURRENT.
// Widths in the calls below are the widths in the file.
#include "app/FileUtil.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "config/OArchive.h"
#include "config/OConfigImage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
bool IsKnownVersion(uint32_t version)
{
    return version == CFG_VERSION_1 || version == CFG_VERSION_2 || version == CFG_VERSION_3 ||
           version == CFG_VERSION_4;
}

// The form the archive carries: one of the four codes when reading, the
// newest when storing; anything else fails.
bool FormOf(const OArchive& ar, uint32_t& version)
{
    version = ar.GetVersion();
    return ar.IsStoring() ? version == CFG_VERSION_CURRENT : IsKnownVersion(version);
}

constexpr size_t kNewestFormSize = 2744; // the newest form, always written in full
constexpr int kVersion1Profiles = 8;     // version-1 files hold eight short profiles
} // namespace

// ---- sections -----------------------------------------------------------------

bool OCfgSecurity::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    return ar.Text(m_szSupervisor) && ar.Text(m_szParameterEntry) && ar.Text(m_szSwitchOutput) &&
           ar.Text(m_szStatusInput) && ar.Text(m_szSecurityCodes) && ar.Text(m_szDateTime) &&
           ar.Text(m_szSpare) && ar.Text(m_szEndBatch) && ar.Text(m_szResetTotalizer) &&
           ar.Text(m_szWeightsMeasures) && ar.Text(m_szRequestedCode) &&
           ar.Text(m_szSecurityId, 29);
}

bool OCfgGeneral::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    if (!(ar.Int(m_nFirmwareRevision, 2) && ar.Text(m_szCompanyName, 41) &&
          ar.Text(m_szMeterLocation, 41) && ar.Text(m_szMeterId, 9) && ar.Int(m_bHighSpeed, 1)))
        return false;
    if (version == CFG_VERSION_1)
    {
        // The diameter in thousandths of an inch; no density unit.
        if (!(ar.Int(m_nDiameterThousandths, 4) && ar.Int(m_nBlades, 2) &&
              ar.Int(m_nUnitLength, 2) && ar.Int(m_nUnitVolume, 2) && ar.Int(m_nUnitTime, 2) &&
              ar.Int(m_nUnitTemperature, 2)))
            return false;
        m_fMeterDiameter = static_cast<float>(m_nDiameterThousandths) / 1000.0f;
    }
    else if (!(ar.Float(m_fMeterDiameter) && ar.Int(m_nBlades, 2) && ar.Int(m_nUnitLength, 2) &&
               ar.Int(m_nUnitVolume, 2) && ar.Int(m_nUnitTime, 2) &&
               ar.Int(m_nUnitTemperature, 2) && ar.Int(m_nUnitDensity, 2)))
        return false;
    return ar.Int(m_bWMWriteProtect, 1) && ar.Int(m_bLoadPrinter, 1);
}

bool OCfgFlow::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    const bool oldResolution = version == CFG_VERSION_1 || version == CFG_VERSION_2;
    if (!(ar.Int(m_nMinFrequency, 4) && ar.Float(m_fKFactor) && ar.Int(m_nCompensation, 2)))
        return false;
    if (oldResolution)
    {
        // The pulse resolution as a 16-bit integer.
        if (!ar.Int(m_nPulseResolutionOld, 2))
            return false;
        m_fPulseResolution = static_cast<float>(m_nPulseResolutionOld);
    }
    else if (!ar.Float(m_fPulseResolution))
        return false;
    if (!(ar.Int(m_nBidirectional, 2) && ar.Int(m_nMaxDeltaFrequency, 4) &&
          ar.Int(m_nMaxFrequencyChange, 4) && ar.Int(m_bCoilSwitching, 1) &&
          ar.Int(m_nActiveProfile, 2) && ar.Int(m_nPickupCoils, 2)))
        return false;
    if (version == CFG_VERSION_1)
        return true; // no maximum K-factor change
    return ar.Float(m_fMaxKFactorChange);
}

bool OCfgProfile::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    // The spare byte after the name is written as 0 and skipped when read.
    if (!(ar.Text(m_szName, 11) && ar.Spare(1) && ar.Double(m_dConstA) && ar.Double(m_dConstB) &&
          ar.Floats(m_fCalTemperature) && ar.Floats(m_fCalViscosity) && ar.Doubles(m_dForward) &&
          ar.Doubles(m_dReverse)))
        return false;
    if (version == CFG_VERSION_1)
        return ar.Int(m_bUseViscosityPoints, 1); // nothing more in the short profile
    if (!(ar.Double(m_dReFault) && ar.Double(m_dReLow) && ar.Double(m_dReHigh) &&
          ar.Int(m_bUseViscosityPoints, 1)))
        return false;
    for (OLookupPoint& point : m_Lookup)
        if (!(ar.Float(point.m_fFlowRate) && ar.Float(point.m_fViscosity) &&
              ar.Float(point.m_fKFactor)))
            return false;
    for (int direction = 0; direction < 2; ++direction)
        for (int i = 0; i < kFitPoints; ++i)
            if (!(ar.Float(m_fFitKFactor[direction][i]) &&
                  ar.Float(m_fFitViscosity[direction][i]) &&
                  ar.Float(m_fFitFlowRate[direction][i])))
                return false;
    return true;
}

bool OCfgAnalogOutput::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    return ar.Int(m_nMode, 2) && ar.Float(m_fLow) && ar.Float(m_fHigh) && ar.Float(m_fGain) &&
           ar.Float(m_fOffset) && ar.Float(m_fCalValue);
}

bool OCfgAnalogInput::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    return ar.Int(m_nMode, 2) && ar.Float(m_fLow) && ar.Float(m_fHigh) && ar.Float(m_fGain) &&
           ar.Float(m_fOffset) && ar.Text(m_szLabel, 9) && ar.Spare(1) && ar.Int(m_bCalibrating, 1);
}

bool OCfgIO::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    if (!(ar.Int(m_nPulseSource[0], 2) && ar.Int(m_nPulseSource[1], 2) &&
          ar.Int(m_dwLatchedMap[0], 4) && ar.Int(m_dwLatchedMap[1], 4) &&
          ar.Int(m_dwInstantMap[0], 4) && ar.Int(m_dwInstantMap[1], 4) &&
          ar.Int(m_nInputMap[0], 2) && ar.Int(m_nInputMap[1], 2) && ar.Int(m_nInputMap[2], 2)))
        return false;
    if (version == CFG_VERSION_4 && !(ar.Int(m_nPulseMode[0], 2) && ar.Int(m_nPulseMode[1], 2)))
        return false;
    return m_Output[0].Serialize(ar) && m_Output[1].Serialize(ar) && m_Input.Serialize(ar);
}

bool OCfgViscometer::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    if (!(ar.Float(m_fK0) && ar.Float(m_fK1) && ar.Float(m_fK2) && ar.Float(m_fK18) &&
          ar.Float(m_fK19) && ar.Floats(m_fV0) && ar.Floats(m_fV1) && ar.Floats(m_fV2) &&
          ar.Float(m_fVScale) && ar.Float(m_fKdScale) && ar.Float(m_fUScale) &&
          ar.Float(m_fDefaultViscosity) && ar.Int(m_bCorrectedDensity, 1)))
        return false;
    if (version == CFG_VERSION_1)
        return true; // no default density
    return ar.Float(m_fDefaultDensity);
}

bool OCfgTemperature::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    return ar.Int(m_nSensorType, 2) && ar.Float(m_fCalOffset) && ar.Float(m_fDefaultTemperature);
}

bool OCfgAlarmLimits::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    return ar.Int(m_nMinFrequency, 4) && ar.Int(m_nMaxFrequency, 4) &&
           ar.Float(m_fMinTemperature) && ar.Float(m_fMaxTemperature) &&
           ar.Float(m_fMinViscosity) && ar.Float(m_fMaxViscosity) && ar.Float(m_fMinFlow) &&
           ar.Float(m_fMaxFlow) && ar.Float(m_fMinCompFlow) && ar.Float(m_fMaxCompFlow) &&
           ar.Float(m_fMin4To20) && ar.Float(m_fMax4To20);
}

bool OCfgCommunication::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    return ar.Int(m_nUnitId, 2) && ar.Int(m_nProtocol, 2) && ar.Int(m_nBaudRate, 2) &&
           ar.Int(m_nParity, 2) && ar.Int(m_nRtsDelay, 2);
}

// ---- the whole image ------------------------------------------------------------

// The sections after the version code (the caller has written or read it).
bool OConfigImage::Serialize(OArchive& ar)
{
    uint32_t version;
    if (!FormOf(ar, version))
        return false;
    if (!(m_Security.Serialize(ar) && m_General.Serialize(ar) && m_Flow.Serialize(ar)))
        return false;
    // An active profile outside 0..2 would index past the three profiles.
    // (A negative one is reset as well: it would index outside the profiles.)
    if (!ar.IsStoring() && (m_Flow.m_nActiveProfile > 2 || m_Flow.m_nActiveProfile < 0))
        m_Flow.m_nActiveProfile = 0;
    const int profiles = version == CFG_VERSION_1 ? kVersion1Profiles : kProfiles;
    for (int i = 0; i < profiles; ++i)
    {
        if (i < kProfiles)
        {
            if (!m_Profile[i].Serialize(ar))
                return false;
            continue;
        }
        OCfgProfile scratch; // profiles 4..8 of a version-1 file are dropped
        if (!scratch.Serialize(ar))
            return false;
    }
    return m_IO.Serialize(ar) && m_Viscometer.Serialize(ar) && m_Temperature.Serialize(ar) &&
           m_AlarmLimits.Serialize(ar) && m_Communication.Serialize(ar);
}

std::string OConfigImage::SaveBytes()
{
    std::string bytes(kNewestFormSize, '\0');
    OArchive ar = OArchive::ForStoring(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(),
                                       CFG_VERSION_CURRENT);
    m_nVersion = CFG_VERSION_CURRENT;
    uint32_t version = m_nVersion;
    // Cannot fail: the buffer holds the whole newest form (2582 bytes used,
    // the remaining 162 stay zero).
    if (!(ar.Int(version, 4) && Serialize(ar)))
        return std::string();
    return bytes;
}

bool OConfigImage::LoadBytes(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 4)
        return false;
    OArchive ar = OArchive::ForReading(data, size);
    uint32_t version = 0;
    if (!ar.Int(version, 4) || !IsKnownVersion(version))
        return false;
    ar.SetVersion(version);
    // Read into a copy: fields absent from the file's form keep this image's
    // values, and a failed load leaves this image exactly as it was.
    OConfigImage loaded(*this);
    if (!loaded.Serialize(ar))
        return false;
    loaded.m_nVersion = version;
    *this = loaded;
    return true;
}

// ---- files ----------------------------------------------------------------------

namespace
{
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Creates a new file beside `target` with a name no other file has, for
// writing; returns its descriptor (or -1) and its name.
int CreateTempBeside(const std::string& target, std::string& tempPath)
{
    static std::atomic<unsigned> s_nCounter{0};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        tempPath = StrPrintf("%s.tmp%ld.%u", target.c_str(), static_cast<long>(::getpid()),
                             s_nCounter.fetch_add(1));
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Makes a rename durable (best effort: not every file system can sync a
// directory).
void SyncDirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

bool OConfigImage::IsSaveTarget(const std::string& path)
{
    return !IsNonRegularFile(path);
}

bool OConfigImage::SaveFile(const std::string& path)
{
    // m_nVersion names the file last saved: it changes only when one was.
    const uint32_t previousVersion = m_nVersion;
    const std::string bytes = SaveBytes();
    m_nVersion = previousVersion;
    if (bytes.size() != kNewestFormSize)
        return false;

    // A symbolic link stays a link: the file it names is the one replaced.
    std::string target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    {
        if (char* real = ::realpath(path.c_str(), nullptr))
        {
            target = real;
            std::free(real);
        }
    }
    if (!IsSaveTarget(target))
    {
        Trace("Unable to open file\n");
        errno = EINVAL;
        return false;
    }
    const bool replacing = ::stat(target.c_str(), &st) == 0;

    // Write beside the target and rename over it, so the old file survives
    // any failure up to the rename.
    std::string tempPath;
    const int fd = CreateTempBeside(target, tempPath);
    if (fd < 0)
    {
        Trace("Unable to open file\n");
        return false;
    }
    if (replacing && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777); // keep the old file's permissions
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        ::unlink(tempPath.c_str());
        Trace("Unable to write file\n");
        return false;
    }
    SyncDirectoryOf(target);
    m_nVersion = CFG_VERSION_CURRENT;
    return true;
}

bool OConfigImage::LoadFile(const std::string& path, std::string* pError)
{
    std::string error;
    const int fd = OpenInputFile(path, pError ? *pError : error);
    FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f)
    {
        if (fd >= 0)
        {
            if (pError)
                *pError = PathForMessage(path) + ": " + SystemErrorText(errno);
            ::close(fd);
        }
        // A missing or empty file fails without a word; one that is there
        // and cannot be opened is traced.
        if (fd >= 0 || FileSize(path) > 0)
            Trace("Unable to open file\n");
        return false;
    }
    // Bytes beyond the newest form are never looked at, so a very large file
    // is not read in full.
    std::vector<uint8_t> buffer(kNewestFormSize);
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    const int readError = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    (void)std::fclose(f); // only read: closing cannot lose anything
    if (readError != 0)
    {
        if (pError)
            *pError = PathForMessage(path) + ": " + SystemErrorText(readError);
        return false;
    }
    return got > 0 && LoadBytes(buffer.data(), got);
}
