#include "config/OConfigImage.h"
#include "config/OImages.h"

// ---- ranges -----------------------------------------------------------------

bool OCfgGeneral::IsValid() const
{
    // The length unit is not checked.
    return m_nUnitVolume < 5 && m_nUnitTime < 2 && m_nUnitTemperature < 3 && m_nUnitDensity < 7;
}

bool OCfgFlow::IsValid() const
{
    return m_nCompensation < 4 && m_nBidirectional < 3 && m_nPickupCoils < 2;
}

bool OCfgIO::IsValid() const
{
    // Pulse modes and the analog modes have no range check here.
    return m_nPulseSource[0] < 6 && m_nPulseSource[1] < 6 && m_nInputMap[0] < 5 &&
           m_nInputMap[1] < 5 && m_nInputMap[2] < 5;
}

bool OCfgCommunication::IsValid() const
{
    return m_nProtocol < 2 && m_nBaudRate < 5 && m_nParity < 3;
}

// ---- whole image ------------------------------------------------------------

void OConfigImage::CopyFrom(const OConfigImage& o)
{
    // What belongs to this image's own file rather than to the configuration.
    const uint32_t version = m_nVersion;
    const int32_t diameterThousandths = m_General.m_nDiameterThousandths;
    const int16_t pulseResolutionOld = m_Flow.m_nPulseResolutionOld;
    *this = o;
    m_nVersion = version;
    m_General.m_nDiameterThousandths = diameterThousandths;
    m_Flow.m_nPulseResolutionOld = pulseResolutionOld;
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
