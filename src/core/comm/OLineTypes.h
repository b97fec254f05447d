#pragma once
// The typed settings of a line. The settings file and the dialogs keep the
// numbers these stand for (framing 0 RTU / 1 ASCII, parity 0 none / 1 odd /
// 2 even, the stop-bit code 0 one / 2 two), so each enumerator carries its
// stored number.
#include <atomic>
#include <cstdint>
#include <string>

enum class OFraming : int32_t
{
    Rtu = 0,
    Ascii = 1,
    // Modbus/TCP's MBAP header: the framing of an mbap:// or mbaps:// line,
    // whatever the settings say. Never stored.
    Mbap = 2,
};

enum class OParity : int32_t
{
    None = 0,
    Odd = 1,
    Even = 2,
};

enum class OStopBits : int32_t
{
    One = 0,
    Two = 2,
};

// How RTS is driven.
enum class ORtsMode : int
{
    Toggle = 0, // raised only while sending (RS-485 direction)
    On = 1,
    Off = 2,
};

// The stored number of a setting, and back. A stored number outside the
// enumeration maps as the line treats it: any framing but 0 is ASCII, any
// parity but 1 and 2 is none, any stop-bit code but 2 is one.
constexpr int32_t ToInt(OFraming v)
{
    return static_cast<int32_t>(v);
}
constexpr int32_t ToInt(OParity v)
{
    return static_cast<int32_t>(v);
}
constexpr int32_t ToInt(OStopBits v)
{
    return static_cast<int32_t>(v);
}
constexpr OFraming FramingFromInt(int v)
{
    return v != 0 ? OFraming::Ascii : OFraming::Rtu;
}
constexpr OParity ParityFromInt(int v)
{
    return v == 1 ? OParity::Odd : v == 2 ? OParity::Even : OParity::None;
}
constexpr OStopBits StopBitsFromInt(int v)
{
    return v == 2 ? OStopBits::Two : OStopBits::One;
}

// The certificate files of a Modbus/TCP Security (mbaps://) connection, in
// PEM: the authority that signed the other end's certificate, this end's
// certificate and its private key.
struct OTlsFiles
{
    std::string m_strCaFile;
    std::string m_strCertFile;
    std::string m_strKeyFile;

    bool Empty() const
    {
        return m_strCaFile.empty() && m_strCertFile.empty() && m_strKeyFile.empty();
    }
    bool operator==(const OTlsFiles&) const = default;
};

// What a port is opened with.
struct OLineParams
{
    int m_nBaud = 19200;
    uint8_t m_nDataBits = 8;
    OParity m_nParity = OParity::None;
    OStopBits m_nStopBits = OStopBits::One;
    ORtsMode m_nRtsMode = ORtsMode::Toggle;
    // Non-zero asks a long open (a connection being made) to give up.
    const std::atomic<int>* m_pCancel = nullptr;
    // An mbaps:// connection's certificates.
    OTlsFiles m_Tls;
};
