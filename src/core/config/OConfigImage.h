#pragma once
// The PC's model of a unit's whole configuration. Fields always hold base
// units (see Units.h); texts are NUL-terminated and NUL-padded to their width.
#include <cstdint>
#include <string>

class OArchive;
class ORptReport;
class OConfigImage;

// Copies a text up to its terminator and NUL-fills the rest of the target, so
// the bytes after the terminator are always NUL (they go to the unit as is).
template <size_t N, size_t M> void CopyText(char (&dst)[N], const char (&src)[M])
{
    size_t i = 0;
    for (; i + 1 < N && i < M && src[i] != '\0'; ++i)
        dst[i] = src[i];
    for (; i < N; ++i)
        dst[i] = '\0';
}
void CopyText(char* dst, size_t width, const char* src);
bool TextEqual(const char* a, size_t na, const char* b, size_t nb);
template <size_t N> bool TextEqual(const char (&a)[N], const char (&b)[N])
{
    return TextEqual(a, N, b, N);
}

// Every section offers the same three operations; Report gets the owning
// image because some tables depend on the units chosen elsewhere.
class OCfgSection
{
public:
    virtual ~OCfgSection() = default;
    virtual bool Serialize(OArchive& ar) = 0;
    virtual bool IsValid() const = 0;
    virtual void Report(ORptReport& report, const OConfigImage& image) const = 0;

protected:
    OCfgSection() = default;
    OCfgSection(const OCfgSection&) = default;
    OCfgSection& operator=(const OCfgSection&) = default;
};

class OCfgSecurity : public OCfgSection
{
public:
    char m_szSupervisor[7] = {};
    char m_szParameterEntry[7] = {};
    char m_szSwitchOutput[7] = {};
    char m_szStatusInput[7] = {};
    char m_szSecurityCodes[7] = {};
    char m_szDateTime[7] = {};
    char m_szSpare[7] = {};
    char m_szEndBatch[7] = {};
    char m_szResetTotalizer[7] = {};
    char m_szWeightsMeasures[7] = {};
    char m_szRequestedCode[7] = {};
    char m_szSecurityId[29] = "000000000000000000000000";

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override { return true; }
    void Report(ORptReport&, const OConfigImage&) const override {}
    void CopyFrom(const OCfgSecurity& o);
    bool IsEqual(const OCfgSecurity& o) const;
};

class OCfgGeneral : public OCfgSection
{
public:
    int32_t m_nDiameterThousandths = 0; // load-only: version-1 files
    int16_t m_nFirmwareRevision = 9999;
    char m_szCompanyName[41] = {};
    char m_szMeterLocation[41] = {};
    char m_szMeterId[9] = {};
    int32_t m_bHighSpeed = 0;
    float m_fMeterDiameter = 1.0f; // inches
    int16_t m_nBlades = 2;
    uint32_t m_nUnitLength = 0;
    uint32_t m_nUnitVolume = 0;
    uint32_t m_nUnitTime = 1;
    uint32_t m_nUnitTemperature = 0;
    uint32_t m_nUnitDensity = 0;
    int32_t m_bWMWriteProtect = 0;
    int32_t m_bLoadPrinter = 0;

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    void CopyFrom(const OCfgGeneral& o);
    bool IsEqual(const OCfgGeneral& o) const;
};

class OCfgFlow : public OCfgSection
{
public:
    int32_t m_nMinFrequency = 50; // hundredths of a hertz
    float m_fKFactor = 1.0f;
    uint32_t m_nCompensation = 0;
    float m_fPulseResolution = 1.0f;
    uint32_t m_nBidirectional = 0;
    int32_t m_nMaxDeltaFrequency = 0;
    int32_t m_nMaxFrequencyChange = 0;
    int32_t m_bCoilSwitching = 0;
    int16_t m_nActiveProfile = 0;
    uint32_t m_nPickupCoils = 0;
    float m_fMaxKFactorChange = 0;
    int16_t m_nPulseResolutionOld = 0; // load-only: files of versions 1 and 2

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    void CopyFrom(const OCfgFlow& o);
    bool IsEqual(const OCfgFlow& o) const;
};

struct OLookupPoint
{
    float m_fFlowRate = 0;  // barrels per hour
    float m_fViscosity = 0; // cSt
    float m_fKFactor = 0;
};

class OCfgProfile : public OCfgSection
{
public:
    static constexpr int kLookupPoints = 11; // ten low points and one high point
    static constexpr int kFitPoints = 15;

    char m_szName[11] = {};
    char m_cSpare = 0;
    double m_dConstA = 0;
    double m_dConstB = 0;
    float m_fCalTemperature[2] = {};
    float m_fCalViscosity[2] = {};
    double m_dForward[8] = {};
    double m_dReverse[8] = {};
    double m_dReFault = 0;
    double m_dReLow = 0;
    double m_dReHigh = 0;
    int32_t m_bUseViscosityPoints = 0;
    OLookupPoint m_Lookup[kLookupPoints];
    float m_fFitKFactor[2][kFitPoints] = {};
    float m_fFitViscosity[2][kFitPoints] = {};
    float m_fFitFlowRate[2][kFitPoints] = {};

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override { return true; }
    void Report(ORptReport&, const OConfigImage&) const override {} // never called
    void Report(ORptReport& report, int profileIndex, const OConfigImage& image) const;
    void ReportFitPoints(ORptReport& report, int direction, const OConfigImage& image) const;
    void CopyFrom(const OCfgProfile& o);
    bool IsEqual(const OCfgProfile& o) const;
};

class OCfgAnalogOutput : public OCfgSection
{
public:
    uint32_t m_nMode = 0;
    float m_fLow = 0;
    float m_fHigh = 0;
    float m_fGain = 0;
    float m_fOffset = 0;
    float m_fCalValue = 0;

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override { return m_nMode < 6; } // not part of the image's check
    void Report(ORptReport&, const OConfigImage&) const override {}
    void CopyFrom(const OCfgAnalogOutput& o);
    bool IsEqual(const OCfgAnalogOutput& o) const;
};

class OCfgAnalogInput : public OCfgSection
{
public:
    uint32_t m_nMode = 0;
    float m_fLow = 0;
    float m_fHigh = 0;
    float m_fGain = 0;
    float m_fOffset = 0;
    char m_szLabel[9] = {};
    char m_cSpare = 0;
    int32_t m_bCalibrating = 0;

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override { return m_nMode < 4; } // not part of the image's check
    void Report(ORptReport&, const OConfigImage&) const override {}
    void CopyFrom(const OCfgAnalogInput& o);
    bool IsEqual(const OCfgAnalogInput& o) const;
};

class OCfgIO : public OCfgSection
{
public:
    uint32_t m_nPulseSource[2] = {};
    uint32_t m_nPulseMode[2] = {};
    uint32_t m_dwLatchedMap[2] = {};
    uint32_t m_dwInstantMap[2] = {};
    uint32_t m_nInputMap[3] = {};
    OCfgAnalogOutput m_Output[2];
    OCfgAnalogInput m_Input;

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    void CopyFrom(const OCfgIO& o);
    bool IsEqual(const OCfgIO& o) const;
};

class OCfgViscometer : public OCfgSection
{
public:
    float m_fK0 = 0, m_fK1 = 0, m_fK2 = 0, m_fK18 = 0, m_fK19 = 0;
    float m_fV0[4] = {};
    float m_fV1[4] = {};
    float m_fV2[4] = {};
    float m_fVScale = 0, m_fKdScale = 0, m_fUScale = 0;
    float m_fDefaultViscosity = 0; // cSt
    int32_t m_bCorrectedDensity = 0;
    float m_fDefaultDensity = 0; // kg/m3

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override { return true; }
    void Report(ORptReport& report, const OConfigImage& image) const override;
    void CopyFrom(const OCfgViscometer& o);
    bool IsEqual(const OCfgViscometer& o) const;
};

class OCfgTemperature : public OCfgSection
{
public:
    uint32_t m_nSensorType = 0;
    float m_fCalOffset = 0;
    float m_fDefaultTemperature = 0; // degrees C

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override { return m_nSensorType < 4; }
    void Report(ORptReport& report, const OConfigImage& image) const override;
    void CopyFrom(const OCfgTemperature& o);
    bool IsEqual(const OCfgTemperature& o) const;
};

class OCfgAlarmLimits : public OCfgSection
{
public:
    int32_t m_nMinFrequency = 0, m_nMaxFrequency = 0; // hundredths of a hertz
    float m_fMinTemperature = 0, m_fMaxTemperature = 0;
    float m_fMinViscosity = 0, m_fMaxViscosity = 0;
    float m_fMinFlow = 0, m_fMaxFlow = 0;
    float m_fMinCompFlow = 0, m_fMaxCompFlow = 0;
    float m_fMin4To20 = 0, m_fMax4To20 = 0;

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override { return true; }
    void Report(ORptReport& report, const OConfigImage& image) const override;
    void CopyFrom(const OCfgAlarmLimits& o);
    bool IsEqual(const OCfgAlarmLimits& o) const;
};

class OCfgCommunication : public OCfgSection
{
public:
    int16_t m_nUnitId = 255;
    uint32_t m_nProtocol = 1; // ASCII
    uint32_t m_nBaudRate = 4; // 19200
    uint32_t m_nParity = 1;   // odd
    int16_t m_nRtsDelay = 0;  // milliseconds

    bool Serialize(OArchive& ar) override;
    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    void CopyFrom(const OCfgCommunication& o);
    bool IsEqual(const OCfgCommunication& o) const;
};

// File version codes (first four bytes of a .mtr file, little-endian).
constexpr uint32_t CFG_VERSION_1 = 0x42420100;
constexpr uint32_t CFG_VERSION_2 = 0x42420101;
constexpr uint32_t CFG_VERSION_3 = 0x42420102;
constexpr uint32_t CFG_VERSION_4 = 0x42420103;
constexpr uint32_t CFG_VERSION_CURRENT = CFG_VERSION_4;

class OConfigImage : public OCfgSection
{
public:
    static constexpr int kProfiles = 3;

    uint32_t m_nVersion = 0; // of the file last loaded or saved; not copied or compared
    OCfgSecurity m_Security;
    OCfgGeneral m_General;
    OCfgFlow m_Flow;
    OCfgProfile m_Profile[kProfiles];
    OCfgIO m_IO;
    OCfgViscometer m_Viscometer;
    OCfgTemperature m_Temperature;
    OCfgAlarmLimits m_AlarmLimits;
    OCfgCommunication m_Communication;

    void CopyFrom(const OConfigImage& o);
    bool IsEqual(const OConfigImage& o) const;
    bool IsValid() const override;
    bool Serialize(OArchive& ar) override;
    void Report(ORptReport& report) const;
    void Report(ORptReport& report, const OConfigImage&) const override { Report(report); }

    // The .mtr file form. SaveFile replaces the target atomically; a failed
    // LoadFile leaves this image exactly as it was.
    bool SaveFile(const std::string& path);
    // Whether SaveFile may write at path: nothing there yet, or a regular
    // file (through a link too). A device or a pipe would be replaced by the
    // rename, not written to.
    static bool IsSaveTarget(const std::string& path);
    // A file that cannot be read (missing, unreadable, not a regular file:
    // a named pipe is refused, never waited on) leaves "PATH: reason" in
    // pError; bad contents leave it empty.
    bool LoadFile(const std::string& path, std::string* pError = nullptr);
    // The same, in memory (used by the loader, tests and the fuzzer).
    bool LoadBytes(const uint8_t* data, size_t size);
    std::string SaveBytes();
};

// The process-wide image the register map reads into and writes from.
extern OConfigImage& g_DeviceImage;

// Message shown when a configuration file cannot be used.
constexpr const char* kInvalidConfigMessage =
    "The configuration file is invalid and cannot be used.";
