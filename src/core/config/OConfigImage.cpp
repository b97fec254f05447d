#include "config/OConfigImage.h"
#include "config/OImages.h"

#include <algorithm>
#include <cstring>

OImages g_Images;
OConfigImage& g_DeviceImage = g_Images.m_Config;

void CopyText(char* dst, size_t width, const char* src)
{
    size_t i = 0;
    for (; i + 1 < width && src[i] != '\0'; ++i)
        dst[i] = src[i];
    for (; i < width; ++i)
        dst[i] = '\0';
}

bool TextEqual(const char* a, size_t na, const char* b, size_t nb)
{
    // Texts compare as strings; an unterminated array ends at its width.
    size_t la = strnlen(a, na), lb = strnlen(b, nb);
    return la == lb && std::memcmp(a, b, la) == 0;
}

template <typename T, size_t N> static void CopyArray(T (&dst)[N], const T (&src)[N])
{
    std::copy(src, src + N, dst);
}

template <typename T, size_t N> static bool ArrayEqual(const T (&a)[N], const T (&b)[N])
{
    return std::equal(a, a + N, b);
}

// ---- security ---------------------------------------------------------------

void OCfgSecurity::CopyFrom(const OCfgSecurity& o)
{
    CopyText(m_szSupervisor, o.m_szSupervisor);
    CopyText(m_szParameterEntry, o.m_szParameterEntry);
    CopyText(m_szSwitchOutput, o.m_szSwitchOutput);
    CopyText(m_szStatusInput, o.m_szStatusInput);
    CopyText(m_szSecurityCodes, o.m_szSecurityCodes);
    CopyText(m_szDateTime, o.m_szDateTime);
    CopyText(m_szSpare, o.m_szSpare);
    CopyText(m_szEndBatch, o.m_szEndBatch);
    CopyText(m_szResetTotalizer, o.m_szResetTotalizer);
    CopyText(m_szWeightsMeasures, o.m_szWeightsMeasures);
    CopyText(m_szRequestedCode, o.m_szRequestedCode);
    CopyText(m_szSecurityId, o.m_szSecurityId);
}

bool OCfgSecurity::IsEqual(const OCfgSecurity& o) const
{
    return TextEqual(m_szSupervisor, o.m_szSupervisor) &&
           TextEqual(m_szParameterEntry, o.m_szParameterEntry) &&
           TextEqual(m_szSwitchOutput, o.m_szSwitchOutput) &&
           TextEqual(m_szStatusInput, o.m_szStatusInput) &&
           TextEqual(m_szSecurityCodes, o.m_szSecurityCodes) &&
           TextEqual(m_szDateTime, o.m_szDateTime) && TextEqual(m_szSpare, o.m_szSpare) &&
           TextEqual(m_szEndBatch, o.m_szEndBatch) &&
           TextEqual(m_szResetTotalizer, o.m_szResetTotalizer) &&
           TextEqual(m_szWeightsMeasures, o.m_szWeightsMeasures) &&
           TextEqual(m_szRequestedCode, o.m_szRequestedCode) &&
           TextEqual(m_szSecurityId, o.m_szSecurityId);
}

// ---- general ----------------------------------------------------------------

void OCfgGeneral::CopyFrom(const OCfgGeneral& o)
{
    // m_nDiameterThousandths is load-only and not copied.
    m_nFirmwareRevision = o.m_nFirmwareRevision;
    CopyText(m_szCompanyName, o.m_szCompanyName);
    CopyText(m_szMeterLocation, o.m_szMeterLocation);
    CopyText(m_szMeterId, o.m_szMeterId);
    m_bHighSpeed = o.m_bHighSpeed;
    m_fMeterDiameter = o.m_fMeterDiameter;
    m_nBlades = o.m_nBlades;
    m_nUnitLength = o.m_nUnitLength;
    m_nUnitVolume = o.m_nUnitVolume;
    m_nUnitTime = o.m_nUnitTime;
    m_nUnitTemperature = o.m_nUnitTemperature;
    m_nUnitDensity = o.m_nUnitDensity;
    m_bWMWriteProtect = o.m_bWMWriteProtect;
    m_bLoadPrinter = o.m_bLoadPrinter;
}

bool OCfgGeneral::IsEqual(const OCfgGeneral& o) const
{
    // The firmware revision is the unit's, not a setting: not compared.
    return TextEqual(m_szCompanyName, o.m_szCompanyName) &&
           TextEqual(m_szMeterLocation, o.m_szMeterLocation) &&
           TextEqual(m_szMeterId, o.m_szMeterId) && m_bHighSpeed == o.m_bHighSpeed &&
           m_fMeterDiameter == o.m_fMeterDiameter && m_nBlades == o.m_nBlades &&
           m_nUnitLength == o.m_nUnitLength && m_nUnitVolume == o.m_nUnitVolume &&
           m_nUnitTime == o.m_nUnitTime && m_nUnitTemperature == o.m_nUnitTemperature &&
           m_nUnitDensity == o.m_nUnitDensity && m_bWMWriteProtect == o.m_bWMWriteProtect &&
           m_bLoadPrinter == o.m_bLoadPrinter;
}

bool OCfgGeneral::IsValid() const
{
    // The length unit is not checked.
    return m_nUnitVolume < 5 && m_nUnitTime < 2 && m_nUnitTemperature < 3 && m_nUnitDensity < 7;
}

// ---- flow -------------------------------------------------------------------

void OCfgFlow::CopyFrom(const OCfgFlow& o)
{
    // m_nPulseResolutionOld is load-only and not copied.
    m_nMinFrequency = o.m_nMinFrequency;
    m_fKFactor = o.m_fKFactor;
    m_nCompensation = o.m_nCompensation;
    m_fPulseResolution = o.m_fPulseResolution;
    m_nBidirectional = o.m_nBidirectional;
    m_nMaxDeltaFrequency = o.m_nMaxDeltaFrequency;
    m_nMaxFrequencyChange = o.m_nMaxFrequencyChange;
    m_bCoilSwitching = o.m_bCoilSwitching;
    m_nActiveProfile = o.m_nActiveProfile;
    m_nPickupCoils = o.m_nPickupCoils;
    m_fMaxKFactorChange = o.m_fMaxKFactorChange;
}

bool OCfgFlow::IsEqual(const OCfgFlow& o) const
{
    return m_nMinFrequency == o.m_nMinFrequency && m_fKFactor == o.m_fKFactor &&
           m_nCompensation == o.m_nCompensation && m_fPulseResolution == o.m_fPulseResolution &&
           m_nBidirectional == o.m_nBidirectional &&
           m_nMaxDeltaFrequency == o.m_nMaxDeltaFrequency &&
           m_nMaxFrequencyChange == o.m_nMaxFrequencyChange &&
           m_bCoilSwitching == o.m_bCoilSwitching && m_nActiveProfile == o.m_nActiveProfile &&
           m_nPickupCoils == o.m_nPickupCoils && m_fMaxKFactorChange == o.m_fMaxKFactorChange;
}

bool OCfgFlow::IsValid() const
{
    return m_nCompensation < 4 && m_nBidirectional < 3 && m_nPickupCoils < 2;
}

// ---- profile ----------------------------------------------------------------

void OCfgProfile::CopyFrom(const OCfgProfile& o)
{
    CopyText(m_szName, o.m_szName);
    m_cSpare = o.m_cSpare;
    m_dConstA = o.m_dConstA;
    m_dConstB = o.m_dConstB;
    CopyArray(m_fCalTemperature, o.m_fCalTemperature);
    CopyArray(m_fCalViscosity, o.m_fCalViscosity);
    CopyArray(m_dForward, o.m_dForward);
    CopyArray(m_dReverse, o.m_dReverse);
    m_dReFault = o.m_dReFault;
    m_dReLow = o.m_dReLow;
    m_dReHigh = o.m_dReHigh;
    m_bUseViscosityPoints = o.m_bUseViscosityPoints;
    CopyArray(m_Lookup, o.m_Lookup);
    for (int d = 0; d < 2; ++d)
    {
        CopyArray(m_fFitKFactor[d], o.m_fFitKFactor[d]);
        CopyArray(m_fFitViscosity[d], o.m_fFitViscosity[d]);
        CopyArray(m_fFitFlowRate[d], o.m_fFitFlowRate[d]);
    }
}

bool OCfgProfile::IsEqual(const OCfgProfile& o) const
{
    // Curve-fit points are working data of the calibration, not compared.
    if (!TextEqual(m_szName, o.m_szName) || m_dConstA != o.m_dConstA || m_dConstB != o.m_dConstB ||
        !ArrayEqual(m_fCalTemperature, o.m_fCalTemperature) ||
        !ArrayEqual(m_fCalViscosity, o.m_fCalViscosity) || !ArrayEqual(m_dForward, o.m_dForward) ||
        !ArrayEqual(m_dReverse, o.m_dReverse) || m_dReFault != o.m_dReFault ||
        m_dReLow != o.m_dReLow || m_dReHigh != o.m_dReHigh ||
        m_bUseViscosityPoints != o.m_bUseViscosityPoints)
        return false;
    for (int i = 0; i < kLookupPoints; ++i)
    {
        const OLookupPoint &a = m_Lookup[i], &b = o.m_Lookup[i];
        if (a.m_fFlowRate != b.m_fFlowRate || a.m_fViscosity != b.m_fViscosity ||
            a.m_fKFactor != b.m_fKFactor)
            return false;
    }
    return true;
}

// ---- I/O --------------------------------------------------------------------

void OCfgAnalogOutput::CopyFrom(const OCfgAnalogOutput& o)
{
    m_nMode = o.m_nMode;
    m_fLow = o.m_fLow;
    m_fHigh = o.m_fHigh;
    m_fGain = o.m_fGain;
    m_fOffset = o.m_fOffset;
    m_fCalValue = o.m_fCalValue;
}

bool OCfgAnalogOutput::IsEqual(const OCfgAnalogOutput& o) const
{
    return m_nMode == o.m_nMode && m_fLow == o.m_fLow && m_fHigh == o.m_fHigh &&
           m_fGain == o.m_fGain && m_fOffset == o.m_fOffset && m_fCalValue == o.m_fCalValue;
}

void OCfgAnalogInput::CopyFrom(const OCfgAnalogInput& o)
{
    m_nMode = o.m_nMode;
    m_fLow = o.m_fLow;
    m_fHigh = o.m_fHigh;
    m_fGain = o.m_fGain;
    m_fOffset = o.m_fOffset;
    CopyText(m_szLabel, o.m_szLabel);
    m_cSpare = o.m_cSpare;
    m_bCalibrating = o.m_bCalibrating;
}

bool OCfgAnalogInput::IsEqual(const OCfgAnalogInput& o) const
{
    return m_nMode == o.m_nMode && m_fLow == o.m_fLow && m_fHigh == o.m_fHigh &&
           m_fGain == o.m_fGain && m_fOffset == o.m_fOffset && TextEqual(m_szLabel, o.m_szLabel) &&
           m_bCalibrating == o.m_bCalibrating;
}

void OCfgIO::CopyFrom(const OCfgIO& o)
{
    CopyArray(m_nPulseSource, o.m_nPulseSource);
    CopyArray(m_nPulseMode, o.m_nPulseMode);
    CopyArray(m_dwLatchedMap, o.m_dwLatchedMap);
    CopyArray(m_dwInstantMap, o.m_dwInstantMap);
    CopyArray(m_nInputMap, o.m_nInputMap);
    m_Output[0].CopyFrom(o.m_Output[0]);
    m_Output[1].CopyFrom(o.m_Output[1]);
    m_Input.CopyFrom(o.m_Input);
}

bool OCfgIO::IsEqual(const OCfgIO& o) const
{
    return ArrayEqual(m_nPulseSource, o.m_nPulseSource) &&
           ArrayEqual(m_nPulseMode, o.m_nPulseMode) &&
           ArrayEqual(m_dwLatchedMap, o.m_dwLatchedMap) &&
           ArrayEqual(m_dwInstantMap, o.m_dwInstantMap) && ArrayEqual(m_nInputMap, o.m_nInputMap) &&
           m_Output[0].IsEqual(o.m_Output[0]) && m_Output[1].IsEqual(o.m_Output[1]) &&
           m_Input.IsEqual(o.m_Input);
}

bool OCfgIO::IsValid() const
{
    // Pulse modes and the analog modes have no range check here.
    return m_nPulseSource[0] < 6 && m_nPulseSource[1] < 6 && m_nInputMap[0] < 5 &&
           m_nInputMap[1] < 5 && m_nInputMap[2] < 5;
}

// ---- viscometer, temperature, alarm limits, communication --------------------

void OCfgViscometer::CopyFrom(const OCfgViscometer& o)
{
    m_fK0 = o.m_fK0;
    m_fK1 = o.m_fK1;
    m_fK2 = o.m_fK2;
    m_fK18 = o.m_fK18;
    m_fK19 = o.m_fK19;
    CopyArray(m_fV0, o.m_fV0);
    CopyArray(m_fV1, o.m_fV1);
    CopyArray(m_fV2, o.m_fV2);
    m_fVScale = o.m_fVScale;
    m_fKdScale = o.m_fKdScale;
    m_fUScale = o.m_fUScale;
    m_fDefaultViscosity = o.m_fDefaultViscosity;
    m_bCorrectedDensity = o.m_bCorrectedDensity;
    m_fDefaultDensity = o.m_fDefaultDensity;
}

bool OCfgViscometer::IsEqual(const OCfgViscometer& o) const
{
    return m_fK0 == o.m_fK0 && m_fK1 == o.m_fK1 && m_fK2 == o.m_fK2 && m_fK18 == o.m_fK18 &&
           m_fK19 == o.m_fK19 && ArrayEqual(m_fV0, o.m_fV0) && ArrayEqual(m_fV1, o.m_fV1) &&
           ArrayEqual(m_fV2, o.m_fV2) && m_fVScale == o.m_fVScale && m_fKdScale == o.m_fKdScale &&
           m_fUScale == o.m_fUScale && m_fDefaultViscosity == o.m_fDefaultViscosity &&
           m_bCorrectedDensity == o.m_bCorrectedDensity && m_fDefaultDensity == o.m_fDefaultDensity;
}

void OCfgTemperature::CopyFrom(const OCfgTemperature& o)
{
    m_nSensorType = o.m_nSensorType;
    m_fCalOffset = o.m_fCalOffset;
    m_fDefaultTemperature = o.m_fDefaultTemperature;
}

bool OCfgTemperature::IsEqual(const OCfgTemperature& o) const
{
    return m_nSensorType == o.m_nSensorType && m_fCalOffset == o.m_fCalOffset &&
           m_fDefaultTemperature == o.m_fDefaultTemperature;
}

void OCfgAlarmLimits::CopyFrom(const OCfgAlarmLimits& o)
{
    m_nMinFrequency = o.m_nMinFrequency;
    m_nMaxFrequency = o.m_nMaxFrequency;
    m_fMinTemperature = o.m_fMinTemperature;
    m_fMaxTemperature = o.m_fMaxTemperature;
    m_fMinViscosity = o.m_fMinViscosity;
    m_fMaxViscosity = o.m_fMaxViscosity;
    m_fMinFlow = o.m_fMinFlow;
    m_fMaxFlow = o.m_fMaxFlow;
    m_fMinCompFlow = o.m_fMinCompFlow;
    m_fMaxCompFlow = o.m_fMaxCompFlow;
    m_fMin4To20 = o.m_fMin4To20;
    m_fMax4To20 = o.m_fMax4To20;
}

bool OCfgAlarmLimits::IsEqual(const OCfgAlarmLimits& o) const
{
    return m_nMinFrequency == o.m_nMinFrequency && m_nMaxFrequency == o.m_nMaxFrequency &&
           m_fMinTemperature == o.m_fMinTemperature && m_fMaxTemperature == o.m_fMaxTemperature &&
           m_fMinViscosity == o.m_fMinViscosity && m_fMaxViscosity == o.m_fMaxViscosity &&
           m_fMinFlow == o.m_fMinFlow && m_fMaxFlow == o.m_fMaxFlow &&
           m_fMinCompFlow == o.m_fMinCompFlow && m_fMaxCompFlow == o.m_fMaxCompFlow &&
           m_fMin4To20 == o.m_fMin4To20 && m_fMax4To20 == o.m_fMax4To20;
}

void OCfgCommunication::CopyFrom(const OCfgCommunication& o)
{
    m_nUnitId = o.m_nUnitId;
    m_nProtocol = o.m_nProtocol;
    m_nBaudRate = o.m_nBaudRate;
    m_nParity = o.m_nParity;
    m_nRtsDelay = o.m_nRtsDelay;
}

bool OCfgCommunication::IsEqual(const OCfgCommunication& o) const
{
    return m_nUnitId == o.m_nUnitId && m_nProtocol == o.m_nProtocol &&
           m_nBaudRate == o.m_nBaudRate && m_nParity == o.m_nParity && m_nRtsDelay == o.m_nRtsDelay;
}

bool OCfgCommunication::IsValid() const
{
    return m_nProtocol < 2 && m_nBaudRate < 5 && m_nParity < 3;
}

// ---- whole image ------------------------------------------------------------

void OConfigImage::CopyFrom(const OConfigImage& o)
{
    // m_nVersion stays: it belongs to this instance's file.
    m_Security.CopyFrom(o.m_Security);
    m_General.CopyFrom(o.m_General);
    m_Flow.CopyFrom(o.m_Flow);
    m_IO.CopyFrom(o.m_IO);
    m_Viscometer.CopyFrom(o.m_Viscometer);
    m_Temperature.CopyFrom(o.m_Temperature);
    m_AlarmLimits.CopyFrom(o.m_AlarmLimits);
    m_Communication.CopyFrom(o.m_Communication);
    for (int i = 0; i < kProfiles; ++i)
        m_Profile[i].CopyFrom(o.m_Profile[i]);
}

bool OConfigImage::IsEqual(const OConfigImage& o) const
{
    if (!m_Security.IsEqual(o.m_Security) || !m_General.IsEqual(o.m_General) ||
        !m_Flow.IsEqual(o.m_Flow) || !m_IO.IsEqual(o.m_IO) ||
        !m_Viscometer.IsEqual(o.m_Viscometer) || !m_Temperature.IsEqual(o.m_Temperature) ||
        !m_AlarmLimits.IsEqual(o.m_AlarmLimits) || !m_Communication.IsEqual(o.m_Communication))
        return false;
    for (int i = 0; i < kProfiles; ++i)
        if (!m_Profile[i].IsEqual(o.m_Profile[i]))
            return false;
    return true;
}

bool OConfigImage::IsValid() const
{
    bool ok = m_Security.IsValid() && m_General.IsValid() && m_Flow.IsValid() && m_IO.IsValid() &&
              m_Viscometer.IsValid() && m_Temperature.IsValid() && m_AlarmLimits.IsValid() &&
              m_Communication.IsValid();
    for (int i = 0; i < kProfiles; ++i)
        ok = ok && m_Profile[i].IsValid();
    return ok;
}
