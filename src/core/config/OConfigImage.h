#pragma once
// The PC's model of a unit's whole configuration. Fields always hold base
// units (see Units.h); texts are NUL-terminated and NUL-padded to their width.
//
// Sections copy with = and compare with ==, both defaulted, so a field added
// to a section is copied and compared with no further line. A field that is
// not a setting (the unit's own, working data, spare bytes, what a load read
// an older form through) sits in the section's ONotCompared base and is left
// out of ==; CopyFrom keeps the target image's own file (see there).
#include "config/OFixedText.h"

#include <cstdint>
#include <string>

class OArchive;
class ORptReport;
class OConfigImage;

// The fields `Fields` names, copied with their section but never compared:
// this base compares equal whatever they hold, so the section's defaulted ==
// passes over them.
template <typename Fields> struct ONotCompared : Fields
{
    bool operator==(const ONotCompared&) const { return true; }
};

// Every section offers the same operations; Report gets the owning image
// because some tables depend on the units chosen elsewhere.
class OCfgSection
{
public:
    virtual ~OCfgSection() = default;
    virtual bool IsValid() const = 0;
    virtual void Report(ORptReport& report, const OConfigImage& image) const = 0;

    bool operator==(const OCfgSection&) const = default; // no fields of its own

protected:
    OCfgSection() = default;
    OCfgSection(const OCfgSection&) = default;
    OCfgSection& operator=(const OCfgSection&) = default;
};

class OCfgSecurity : public OCfgSection
{
public:
    OFixedText<7> m_szSupervisor;
    OFixedText<7> m_szParameterEntry;
    OFixedText<7> m_szSwitchOutput;
    OFixedText<7> m_szStatusInput;
    OFixedText<7> m_szSecurityCodes;
    OFixedText<7> m_szDateTime;
    OFixedText<7> m_szSpare;
    OFixedText<7> m_szEndBatch;
    OFixedText<7> m_szResetTotalizer;
    OFixedText<7> m_szWeightsMeasures;
    OFixedText<7> m_szRequestedCode;
    OFixedText<29> m_szSecurityId{"000000000000000000000000"};

    bool IsValid() const override { return true; }
    void Report(ORptReport&, const OConfigImage&) const override {}
    bool operator==(const OCfgSecurity&) const = default;
};

struct OCfgGeneralNotCompared
{
    int32_t m_nDiameterThousandths = 0; // load-only: version-1 files
    int16_t m_nFirmwareRevision = 9999; // the unit's, not a setting
};

class OCfgGeneral : public OCfgSection, public ONotCompared<OCfgGeneralNotCompared>
{
public:
    OFixedText<41> m_szCompanyName;
    OFixedText<41> m_szMeterLocation;
    OFixedText<9> m_szMeterId;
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

    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    bool operator==(const OCfgGeneral&) const = default;
};

struct OCfgFlowNotCompared
{
    int16_t m_nPulseResolutionOld = 0; // load-only: files of versions 1 and 2
};

class OCfgFlow : public OCfgSection, public ONotCompared<OCfgFlowNotCompared>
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

    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    bool operator==(const OCfgFlow&) const = default;
};

struct OLookupPoint
{
    float m_fFlowRate = 0;  // barrels per hour
    float m_fViscosity = 0; // cSt
    float m_fKFactor = 0;

    bool operator==(const OLookupPoint&) const = default;
};

struct OCfgProfileNotCompared
{
    static constexpr int kFitPoints = 15;

    char m_cSpare = 0; // the byte after the name
    // The curve fit's points by direction: working data of the calibration.
    float m_fFitKFactor[2][kFitPoints] = {};
    float m_fFitViscosity[2][kFitPoints] = {};
    float m_fFitFlowRate[2][kFitPoints] = {};
};

class OCfgProfile : public OCfgSection, public ONotCompared<OCfgProfileNotCompared>
{
public:
    static constexpr int kLookupPoints = 11; // ten low points and one high point

    OFixedText<11> m_szName;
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

    bool IsValid() const override { return true; }
    void Report(ORptReport&, const OConfigImage&) const override {} // never called
    void Report(ORptReport& report, int profileIndex, const OConfigImage& image) const;
    void ReportFitPoints(ORptReport& report, int direction, const OConfigImage& image) const;
    bool operator==(const OCfgProfile&) const = default;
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

    bool IsValid() const override { return m_nMode < 6; } // not part of the image's check
    void Report(ORptReport&, const OConfigImage&) const override {}
    bool operator==(const OCfgAnalogOutput&) const = default;
};

struct OCfgAnalogInputNotCompared
{
    char m_cSpare = 0; // the byte after the label
};

class OCfgAnalogInput : public OCfgSection, public ONotCompared<OCfgAnalogInputNotCompared>
{
public:
    uint32_t m_nMode = 0;
    float m_fLow = 0;
    float m_fHigh = 0;
    float m_fGain = 0;
    float m_fOffset = 0;
    OFixedText<9> m_szLabel;
    int32_t m_bCalibrating = 0;

    bool IsValid() const override { return m_nMode < 4; } // not part of the image's check
    void Report(ORptReport&, const OConfigImage&) const override {}
    bool operator==(const OCfgAnalogInput&) const = default;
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

    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    bool operator==(const OCfgIO&) const = default;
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

    bool IsValid() const override { return true; }
    void Report(ORptReport& report, const OConfigImage& image) const override;
    bool operator==(const OCfgViscometer&) const = default;
};

class OCfgTemperature : public OCfgSection
{
public:
    uint32_t m_nSensorType = 0;
    float m_fCalOffset = 0;
    float m_fDefaultTemperature = 0; // degrees C

    bool IsValid() const override { return m_nSensorType < 4; }
    void Report(ORptReport& report, const OConfigImage& image) const override;
    bool operator==(const OCfgTemperature&) const = default;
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

    bool IsValid() const override { return true; }
    void Report(ORptReport& report, const OConfigImage& image) const override;
    bool operator==(const OCfgAlarmLimits&) const = default;
};

class OCfgCommunication : public OCfgSection
{
public:
    int16_t m_nUnitId = 255;
    uint32_t m_nProtocol = 1; // ASCII
    uint32_t m_nBaudRate = 4; // 19200
    uint32_t m_nParity = 1;   // odd
    int16_t m_nRtsDelay = 0;  // milliseconds

    bool IsValid() const override;
    void Report(ORptReport& report, const OConfigImage& image) const override;
    bool operator==(const OCfgCommunication&) const = default;
};

// File version codes (first four bytes of a .mtr file, little-endian).
constexpr uint32_t CFG_VERSION_1 = 0x42420100;
constexpr uint32_t CFG_VERSION_2 = 0x42420101;
constexpr uint32_t CFG_VERSION_3 = 0x42420102;
constexpr uint32_t CFG_VERSION_4 = 0x42420103;
constexpr uint32_t CFG_VERSION_CURRENT = CFG_VERSION_4;

struct OConfigImageNotCompared
{
    uint32_t m_nVersion = 0; // of the file last loaded or saved
};

class OConfigImage : public OCfgSection, public ONotCompared<OConfigImageNotCompared>
{
public:
    static constexpr int kProfiles = 3;

    OCfgSecurity m_Security;
    OCfgGeneral m_General;
    OCfgFlow m_Flow;
    OCfgProfile m_Profile[kProfiles];
    OCfgIO m_IO;
    OCfgViscometer m_Viscometer;
    OCfgTemperature m_Temperature;
    OCfgAlarmLimits m_AlarmLimits;
    OCfgCommunication m_Communication;

    // The configuration of `o`, while this image's own file stays: its
    // version and the raw fields an older form was read through.
    void CopyFrom(const OConfigImage& o);
    // The settings are equal (==); kept for the callers' wording.
    bool IsEqual(const OConfigImage& o) const { return *this == o; }
    bool operator==(const OConfigImage&) const = default;
    bool IsValid() const override;
    // The sections after the version code, walking the .mtr layout in the
    // archive's direction: reading follows its version code (the four
    // forms); storing writes the newest form only, so a storing archive
    // must carry CFG_VERSION_CURRENT.
    bool Serialize(OArchive& ar);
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

// Message shown when a configuration file cannot be used.
constexpr const char* kInvalidConfigMessage =
    "The configuration file is invalid and cannot be used.";
