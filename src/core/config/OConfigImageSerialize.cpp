// The .mtr file form of the configuration image: a version code (four bytes,
// little-endian) and the sections, laid out by the tables below. Load and
// save walk the same tables; a row names a field, its width in the file and
// the forms that hold it, so an older form is the newest one without the
// rows it lacks.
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
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace
{
bool IsKnownVersion(uint32_t version)
{
    return version == CFG_VERSION_1 || version == CFG_VERSION_2 || version == CFG_VERSION_3 ||
           version == CFG_VERSION_4;
}

// The forms by number, oldest first: form 1 has the code CFG_VERSION_1.
constexpr int kNewestForm = 4;
static_assert(CFG_VERSION_CURRENT - CFG_VERSION_1 + 1 == kNewestForm);
int FormNumber(uint32_t version)
{
    return static_cast<int>(version - CFG_VERSION_1) + 1;
}

constexpr size_t kNewestFormSize = 2744; // the newest form, always written in full

// ---- the layout's rows ------------------------------------------------------------

// One row of a layout over S: a field (each element in turn when it is an
// array), a spare gap or a nested layout, held by forms m_nFirst..m_nLast.
template <typename S> struct OMtrRow
{
    uint8_t m_nFirst;
    uint8_t m_nLast;
    uint8_t m_nWidth; // file bytes of one element; 0 for a nested layout
    uint8_t m_nCount; // elements (or repeats of a nested layout)
    // Reads or writes element n in the archive's direction.
    bool (*m_pfnWalk)(OArchive& ar, int form, S& s, int n);
    // A nested layout's bytes in the form (null for a field).
    size_t (*m_pfnSize)(int form);

    constexpr bool In(int form) const { return m_nFirst <= form && form <= m_nLast; }
};

template <typename S, size_t R> bool Walk(OArchive& ar, int form, S& s, const OMtrRow<S> (&rows)[R])
{
    for (const OMtrRow<S>& row : rows)
        if (row.In(form))
            for (int n = 0; n < row.m_nCount; ++n)
                if (!row.m_pfnWalk(ar, form, s, n))
                    return false;
    return true;
}

template <typename S, size_t R> constexpr size_t SizeOf(int form, const OMtrRow<S> (&rows)[R])
{
    size_t bytes = 0;
    for (const OMtrRow<S>& row : rows)
        if (row.In(form))
            bytes += row.m_nCount * (row.m_pfnSize ? row.m_pfnSize(form) : row.m_nWidth);
    return bytes;
}

// A field's elements: an array's, or the field itself.
template <typename T> using ElementOf = std::remove_all_extents_t<T>;
template <typename T> constexpr uint8_t CountOf()
{
    return std::is_array_v<T> ? uint8_t(std::extent_v<T>) : uint8_t(1);
}
template <typename T> auto& Element(T& field, int n)
{
    if constexpr (std::is_array_v<T>)
        return field[n];
    else
        return field;
}

// What a field of type T can take in `width` file bytes: IEEE singles and
// doubles whole, an integer's low-order bytes, a text of at most its size.
template <typename T> constexpr bool FitsWidth(size_t width)
{
    if constexpr (std::is_same_v<T, float>)
        return width == 4;
    else if constexpr (std::is_same_v<T, double>)
        return width == 8;
    else if constexpr (kIsFixedText<T>)
        return width >= 1 && width <= T::kWidth;
    else if constexpr (std::is_integral_v<T>)
        return width >= 1 && width <= sizeof(T);
    else
        return false;
}

template <typename T> bool Io(OArchive& ar, T& field, size_t width)
{
    if constexpr (std::is_same_v<T, float>)
        return ar.Float(field);
    else if constexpr (std::is_same_v<T, double>)
        return ar.Double(field);
    else if constexpr (kIsFixedText<T>)
        return ar.Text(field.m_sz, T::kWidth, width);
    else
        return ar.Int(field, width);
}

// The row macros use S, the type the layout walks (each layout names it).
// clang-format off

// A field in forms first..last, `width` file bytes per element.
#define MTR_FIELD(first, last, width, field)                                                       \
    OMtrRow<S>{first, last, width, CountOf<decltype(S::field)>(),                                  \
               [](OArchive& ar, int, S& s, int n) {                                                \
                   static_assert(FitsWidth<ElementOf<decltype(S::field)>>(width),                  \
                                 #field ": the width does not fit the field");                     \
                   return Io(ar, Element(s.field, n), width); },                                   \
               nullptr}

// A field of an older form that a newer one holds differently: read, then
// `convert` (a statement on the section s) gives the newer field its value.
#define MTR_OLD_FIELD(first, last, width, field, convert)                                          \
    OMtrRow<S>{first, last, width, 1,                                                              \
               [](OArchive& ar, int, S& s, int) {                                                  \
                   static_assert(FitsWidth<decltype(S::field)>(width),                             \
                                 #field ": the width does not fit the field");                     \
                   if (!Io(ar, s.field, width))                                                    \
                       return false;                                                               \
                   if (!ar.IsStoring())                                                            \
                       (convert);                                                                  \
                   return true; },                                                                 \
               nullptr}

// Spare bytes: written as 0, skipped when read.
#define MTR_SPARE(first, last, width)                                                              \
    OMtrRow<S>{first, last, width, 1,                                                              \
               [](OArchive& ar, int, S&, int) { return ar.Spare(width); },                         \
               nullptr}

// A member (each element of a member array) laid out by the layout L.
#define MTR_NESTED(first, last, field, L)                                                          \
    OMtrRow<S>{first, last, 0, CountOf<decltype(S::field)>(),                                      \
               [](OArchive& ar, int form, S& s, int n) {                                           \
                   return Walk(ar, form, Element(s.field, n), L::kRows); },                        \
               [](int form) { return SizeOf(form, L::kRows); }}

// `count` records laid out by L, read and dropped.
#define MTR_DROPPED(first, last, count, L)                                                         \
    OMtrRow<S>{first, last, 0, count,                                                              \
               [](OArchive& ar, int form, S&, int) {                                               \
                   L::S scratch;                                                                   \
                   return Walk(ar, form, scratch, L::kRows); },                                    \
               [](int form) { return SizeOf(form, L::kRows); }}

// ---- the layout -------------------------------------------------------------------

struct OSecurityLayout
{
    using S = OCfgSecurity;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  7, m_szSupervisor),
        MTR_FIELD(1, 4,  7, m_szParameterEntry),
        MTR_FIELD(1, 4,  7, m_szSwitchOutput),
        MTR_FIELD(1, 4,  7, m_szStatusInput),
        MTR_FIELD(1, 4,  7, m_szSecurityCodes),
        MTR_FIELD(1, 4,  7, m_szDateTime),
        MTR_FIELD(1, 4,  7, m_szSpare),
        MTR_FIELD(1, 4,  7, m_szEndBatch),
        MTR_FIELD(1, 4,  7, m_szResetTotalizer),
        MTR_FIELD(1, 4,  7, m_szWeightsMeasures),
        MTR_FIELD(1, 4,  7, m_szRequestedCode),
        MTR_FIELD(1, 4, 29, m_szSecurityId),
    };
};

struct OGeneralLayout
{
    using S = OCfgGeneral;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  2, m_nFirmwareRevision),
        MTR_FIELD(1, 4, 41, m_szCompanyName),
        MTR_FIELD(1, 4, 41, m_szMeterLocation),
        MTR_FIELD(1, 4,  9, m_szMeterId),
        MTR_FIELD(1, 4,  1, m_bHighSpeed),
        MTR_OLD_FIELD(1, 1, 4, m_nDiameterThousandths, // thousandths of an inch
                      s.m_fMeterDiameter = static_cast<float>(s.m_nDiameterThousandths) / 1000.0f),
        MTR_FIELD(2, 4,  4, m_fMeterDiameter),
        MTR_FIELD(1, 4,  2, m_nBlades),
        MTR_FIELD(1, 4,  2, m_nUnitLength),
        MTR_FIELD(1, 4,  2, m_nUnitVolume),
        MTR_FIELD(1, 4,  2, m_nUnitTime),
        MTR_FIELD(1, 4,  2, m_nUnitTemperature),
        MTR_FIELD(2, 4,  2, m_nUnitDensity),
        MTR_FIELD(1, 4,  1, m_bWMWriteProtect),
        MTR_FIELD(1, 4,  1, m_bLoadPrinter),
    };
};

struct OFlowLayout
{
    using S = OCfgFlow;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  4, m_nMinFrequency),
        MTR_FIELD(1, 4,  4, m_fKFactor),
        MTR_FIELD(1, 4,  2, m_nCompensation),
        MTR_OLD_FIELD(1, 2, 2, m_nPulseResolutionOld, // a 16-bit integer
                      s.m_fPulseResolution = static_cast<float>(s.m_nPulseResolutionOld)),
        MTR_FIELD(3, 4,  4, m_fPulseResolution),
        MTR_FIELD(1, 4,  2, m_nBidirectional),
        MTR_FIELD(1, 4,  4, m_nMaxDeltaFrequency),
        MTR_FIELD(1, 4,  4, m_nMaxFrequencyChange),
        MTR_FIELD(1, 4,  1, m_bCoilSwitching),
        MTR_FIELD(1, 4,  2, m_nActiveProfile),
        MTR_FIELD(1, 4,  2, m_nPickupCoils),
        MTR_FIELD(2, 4,  4, m_fMaxKFactorChange),
    };
};

struct OLookupPointLayout
{
    using S = OLookupPoint;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  4, m_fFlowRate),
        MTR_FIELD(1, 4,  4, m_fViscosity),
        MTR_FIELD(1, 4,  4, m_fKFactor),
    };
};

// Form 1 holds the short profile: up to the coefficients and the
// viscosity-points switch.
struct OProfileLayout
{
    using S = OCfgProfile;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4, 11, m_szName),
        MTR_SPARE(1, 4,  1),
        MTR_FIELD(1, 4,  8, m_dConstA),
        MTR_FIELD(1, 4,  8, m_dConstB),
        MTR_FIELD(1, 4,  4, m_fCalTemperature),
        MTR_FIELD(1, 4,  4, m_fCalViscosity),
        MTR_FIELD(1, 4,  8, m_dForward),
        MTR_FIELD(1, 4,  8, m_dReverse),
        MTR_FIELD(2, 4,  8, m_dReFault),
        MTR_FIELD(2, 4,  8, m_dReLow),
        MTR_FIELD(2, 4,  8, m_dReHigh),
        MTR_FIELD(1, 4,  1, m_bUseViscosityPoints),
        MTR_NESTED(2, 4, m_Lookup, OLookupPointLayout),
        // The curve-fit points by direction, then point: K-factor, viscosity,
        // flow rate (three arrays interleaved, so one row of 12 bytes).
        OMtrRow<S>{2, 4, 12, 2 * S::kFitPoints,
                   [](OArchive& ar, int, S& s, int n)
                   {
                       const int d = n / S::kFitPoints, k = n % S::kFitPoints;
                       return ar.Float(s.m_fFitKFactor[d][k]) && ar.Float(s.m_fFitViscosity[d][k]) &&
                              ar.Float(s.m_fFitFlowRate[d][k]);
                   },
                   nullptr},
    };
};

struct OAnalogOutputLayout
{
    using S = OCfgAnalogOutput;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  2, m_nMode),
        MTR_FIELD(1, 4,  4, m_fLow),
        MTR_FIELD(1, 4,  4, m_fHigh),
        MTR_FIELD(1, 4,  4, m_fGain),
        MTR_FIELD(1, 4,  4, m_fOffset),
        MTR_FIELD(1, 4,  4, m_fCalValue),
    };
};

struct OAnalogInputLayout
{
    using S = OCfgAnalogInput;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  2, m_nMode),
        MTR_FIELD(1, 4,  4, m_fLow),
        MTR_FIELD(1, 4,  4, m_fHigh),
        MTR_FIELD(1, 4,  4, m_fGain),
        MTR_FIELD(1, 4,  4, m_fOffset),
        MTR_FIELD(1, 4,  9, m_szLabel),
        MTR_SPARE(1, 4,  1),
        MTR_FIELD(1, 4,  1, m_bCalibrating),
    };
};

struct OIOLayout
{
    using S = OCfgIO;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  2, m_nPulseSource),
        MTR_FIELD(1, 4,  4, m_dwLatchedMap),
        MTR_FIELD(1, 4,  4, m_dwInstantMap),
        MTR_FIELD(1, 4,  2, m_nInputMap),
        MTR_FIELD(4, 4,  2, m_nPulseMode),
        MTR_NESTED(1, 4, m_Output, OAnalogOutputLayout),
        MTR_NESTED(1, 4, m_Input, OAnalogInputLayout),
    };
};

struct OViscometerLayout
{
    using S = OCfgViscometer;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  4, m_fK0),
        MTR_FIELD(1, 4,  4, m_fK1),
        MTR_FIELD(1, 4,  4, m_fK2),
        MTR_FIELD(1, 4,  4, m_fK18),
        MTR_FIELD(1, 4,  4, m_fK19),
        MTR_FIELD(1, 4,  4, m_fV0),
        MTR_FIELD(1, 4,  4, m_fV1),
        MTR_FIELD(1, 4,  4, m_fV2),
        MTR_FIELD(1, 4,  4, m_fVScale),
        MTR_FIELD(1, 4,  4, m_fKdScale),
        MTR_FIELD(1, 4,  4, m_fUScale),
        MTR_FIELD(1, 4,  4, m_fDefaultViscosity),
        MTR_FIELD(1, 4,  1, m_bCorrectedDensity),
        MTR_FIELD(2, 4,  4, m_fDefaultDensity),
    };
};

struct OTemperatureLayout
{
    using S = OCfgTemperature;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  2, m_nSensorType),
        MTR_FIELD(1, 4,  4, m_fCalOffset),
        MTR_FIELD(1, 4,  4, m_fDefaultTemperature),
    };
};

struct OAlarmLimitsLayout
{
    using S = OCfgAlarmLimits;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  4, m_nMinFrequency),
        MTR_FIELD(1, 4,  4, m_nMaxFrequency),
        MTR_FIELD(1, 4,  4, m_fMinTemperature),
        MTR_FIELD(1, 4,  4, m_fMaxTemperature),
        MTR_FIELD(1, 4,  4, m_fMinViscosity),
        MTR_FIELD(1, 4,  4, m_fMaxViscosity),
        MTR_FIELD(1, 4,  4, m_fMinFlow),
        MTR_FIELD(1, 4,  4, m_fMaxFlow),
        MTR_FIELD(1, 4,  4, m_fMinCompFlow),
        MTR_FIELD(1, 4,  4, m_fMaxCompFlow),
        MTR_FIELD(1, 4,  4, m_fMin4To20),
        MTR_FIELD(1, 4,  4, m_fMax4To20),
    };
};

struct OCommunicationLayout
{
    using S = OCfgCommunication;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_FIELD(1, 4,  2, m_nUnitId),
        MTR_FIELD(1, 4,  2, m_nProtocol),
        MTR_FIELD(1, 4,  2, m_nBaudRate),
        MTR_FIELD(1, 4,  2, m_nParity),
        MTR_FIELD(1, 4,  2, m_nRtsDelay),
    };
};

// The sections after the version code.
struct OImageLayout
{
    using S = OConfigImage;
    static constexpr OMtrRow<S> kRows[] = {
        MTR_NESTED(1, 4, m_Security, OSecurityLayout),
        MTR_NESTED(1, 4, m_General, OGeneralLayout),
        MTR_NESTED(1, 4, m_Flow, OFlowLayout),
        MTR_NESTED(1, 4, m_Profile, OProfileLayout),
        MTR_DROPPED(1, 1, 5, OProfileLayout), // form 1 holds eight profiles
        MTR_NESTED(1, 4, m_IO, OIOLayout),
        MTR_NESTED(1, 4, m_Viscometer, OViscometerLayout),
        MTR_NESTED(1, 4, m_Temperature, OTemperatureLayout),
        MTR_NESTED(1, 4, m_AlarmLimits, OAlarmLimitsLayout),
        MTR_NESTED(1, 4, m_Communication, OCommunicationLayout),
    };
};

// clang-format on
#undef MTR_FIELD
#undef MTR_OLD_FIELD
#undef MTR_SPARE
#undef MTR_NESTED
#undef MTR_DROPPED

// Each form's size, version code included.
constexpr size_t FormSize(int form)
{
    return 4 + SizeOf(form, OImageLayout::kRows);
}
static_assert(FormSize(1) == 1883 && FormSize(2) == 2576 && FormSize(3) == 2578 &&
                  FormSize(4) == 2582,
              "the .mtr layout must keep the four forms' sizes");
static_assert(FormSize(kNewestForm) <= kNewestFormSize);
} // namespace

// ---- the whole image ------------------------------------------------------------

bool OConfigImage::Serialize(OArchive& ar)
{
    const uint32_t version = ar.GetVersion();
    if (ar.IsStoring() ? version != CFG_VERSION_CURRENT : !IsKnownVersion(version))
        return false;
    if (!Walk(ar, FormNumber(version), *this, OImageLayout::kRows))
        return false;
    // An active profile outside 0..2 would index past the three profiles.
    if (!ar.IsStoring() && (m_Flow.m_nActiveProfile > 2 || m_Flow.m_nActiveProfile < 0))
        m_Flow.m_nActiveProfile = 0;
    return true;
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
