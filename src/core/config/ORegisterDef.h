#pragma once
// One entry of the register map: a unit variable, its wire form and
// the field of an images object it is decoded into and encoded from.
//
// Binding. `m_pData` is an accessor, not a pointer into process globals: given
// an images object (OImages: configuration image plus the three present-value
// records) it returns the address of the variable's field in that object. The
// master passes a unit session's; a simulated unit passes its own images. The fixed
// rows use captureless lambdas; the meter-profile rows use one instantiated
// function per profile and point (ORegisterMap.cpp).
//
// Converter. The converter function is described here by its kind and
// its parameter (number of names of an enumeration, width of a string); the
// size on the wire follows from it (`OConverter::Size`). The conversion itself
// is ORegisterMap::Convert / ConvertField, with the direction as a parameter
// instead of the process-wide flag g_bReading.
#include "config/OFixedText.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct OImages;

// Data type codes (m_nType).
constexpr uint8_t RT_BOOL = 1;
constexpr uint8_t RT_ENUM = 2;
constexpr uint8_t RT_FLOAT = 3;
constexpr uint8_t RT_INT = 4;
constexpr uint8_t RT_STRING = 5;
constexpr uint8_t RT_DOUBLE = 6;
constexpr uint8_t RT_UNSIGNED = 7;

// Access classes (m_nAccess).
constexpr uint8_t RA_READ_ONLY = 0;
constexpr uint8_t RA_WRITE_ONLY = 1;
constexpr uint8_t RA_PARAMETER = 2;
constexpr uint8_t RA_WEIGHTS_MEASURES = 3;
constexpr uint8_t RA_SWITCHED_INPUTS = 4;
constexpr uint8_t RA_SWITCHED_OUTPUTS = 5;

// Transfer categories (m_nCategory, a bit mask).
constexpr uint8_t RC_CONFIG = 0x01;
constexpr uint8_t RC_PRESENT = 0x02;
constexpr uint8_t RC_SINGLE = 0x80;

// Address of the sentinel that ends the map.
constexpr uint16_t REGISTER_END = 0x7FFF;

// Lowest firmware revisions that occur in the map (times 100).
constexpr uint16_t REV_100 = 100;
constexpr uint16_t REV_300 = 300;

// Converter kinds (converter table).
enum OCvtKind : uint8_t
{
    CVT_NONE = 0, // the sentinel
    CVT_FLOAT,    // 4 bytes, big-endian IEEE single     <-> float
    CVT_DOUBLE,   // 8 bytes, big-endian IEEE double     <-> double
    CVT_INT32,    // 4 bytes, big-endian                 <-> 32-bit integer
    CVT_INT16,    // 2 bytes, big-endian                 <-> 16-bit integer
    CVT_ENUM,     // 2 bytes, big-endian, clamped to n-1 <-> uint32_t index
    CVT_BOOL,     // 2 bytes, 01 00 / 00 00              <-> int32_t 0/1
    CVT_STRING,   // n bytes in order                    <-> char[n+1]
    CVT_RAW_WORD, // 2 bytes, low byte first             <-> 32-bit integer
};

struct OConverter
{
    OCvtKind m_eKind = CVT_NONE;
    uint8_t m_nParam = 0; // CVT_ENUM: number of names; CVT_STRING: width in bytes

    // Bytes on the wire, which is the entry's m_nSize.
    constexpr uint8_t Size() const
    {
        switch (m_eKind)
        {
        case CVT_FLOAT:
        case CVT_INT32:
            return 4;
        case CVT_DOUBLE:
            return 8;
        case CVT_INT16:
        case CVT_ENUM:
        case CVT_BOOL:
        case CVT_RAW_WORD:
            return 2;
        case CVT_STRING:
            return m_nParam;
        case CVT_NONE:
            break;
        }
        return 0;
    }
    constexpr bool operator==(const OConverter&) const = default;
};

// The converters as the register table names them.
inline constexpr OConverter CvtFloat{CVT_FLOAT, 0};
inline constexpr OConverter CvtDouble{CVT_DOUBLE, 0};
inline constexpr OConverter CvtInt32{CVT_INT32, 0};
inline constexpr OConverter CvtInt16{CVT_INT16, 0};
inline constexpr OConverter CvtBool{CVT_BOOL, 0};
inline constexpr OConverter CvtRawWord{CVT_RAW_WORD, 0};
constexpr OConverter CvtEnum(int nNames)
{
    return {CVT_ENUM, static_cast<uint8_t>(nNames)};
}
constexpr OConverter CvtString(int nWidth)
{
    return {CVT_STRING, static_cast<uint8_t>(nWidth)};
}

// Returns the address of the entry's field inside the given images.
using OFieldAccessor = void* (*)(OImages&);

// One register-map entry, fields in the documented order (the converter
// function is replaced by its description m_Cvt).
struct ORegisterDef
{
    OFieldAccessor m_pData = nullptr; // field in an images object; nullptr only for the sentinel
    OConverter m_Cvt;                 // converter between wire bytes and the field
    uint16_t m_nAddress = 0;     // register address, 1001..5813 (REGISTER_END for the sentinel)
    uint8_t m_nAccess = 0;       // RA_...
    uint8_t m_nType = 0;         // RT_...
    uint8_t m_nSize = 0;         // bytes on the wire: m_Cvt.Size()
    uint8_t m_nCategory = 0;     // RC_... mask
    uint16_t m_nMinRevision = 0; // lowest firmware revision times 100
    const char* m_pszDescription = nullptr; // exact text; nullptr for the sentinel

    // Addresses the variable occupies: ceil(size / 2).
    constexpr int Registers() const { return (m_nSize + 1) / 2; }
    bool IsSentinel() const { return m_nAddress == REGISTER_END; }
};

// Builds an entry; the size follows from the converter.
constexpr ORegisterDef MakeRegisterDef(uint16_t nAddress, const char* pszDescription, uint8_t nType,
                                       OConverter cvt, uint8_t nAccess, uint8_t nCategory,
                                       uint16_t nMinRevision, OFieldAccessor pData)
{
    return ORegisterDef{pData,      cvt,       nAddress,     nAccess,       nType,
                        cvt.Size(), nCategory, nMinRevision, pszDescription};
}

// True when the data type code agrees with the converter (RT_ENUM also serves
// the millisecond words, whose converter is CvtRawWord).
constexpr bool TypeFitsConverter(uint8_t nType, OConverter cvt)
{
    switch (cvt.m_eKind)
    {
    case CVT_FLOAT:
        return nType == RT_FLOAT;
    case CVT_DOUBLE:
        return nType == RT_DOUBLE;
    case CVT_INT32:
    case CVT_INT16:
        return nType == RT_INT || nType == RT_UNSIGNED;
    case CVT_ENUM:
    case CVT_RAW_WORD:
        return nType == RT_ENUM;
    case CVT_BOOL:
        return nType == RT_BOOL;
    case CVT_STRING:
        return nType == RT_STRING;
    case CVT_NONE:
        break;
    }
    return false;
}

// True when an in-memory field of type T can hold what the converter moves:
// float/double for the floating converters, a 4-byte integer for CvtInt32,
// CvtBool and CvtRawWord, a 2-byte integer for CvtInt16, uint32_t for an
// enumeration, a fixed text (or char array) of at least n+1 for CvtString(n).
template <typename T> constexpr bool FieldFitsConverter(OConverter cvt)
{
    using F = std::remove_cvref_t<T>;
    switch (cvt.m_eKind)
    {
    case CVT_FLOAT:
        return std::is_same_v<F, float>;
    case CVT_DOUBLE:
        return std::is_same_v<F, double>;
    case CVT_INT32:
    case CVT_BOOL:
    case CVT_RAW_WORD:
        return std::is_integral_v<F> && sizeof(F) == 4;
    case CVT_INT16:
        return std::is_integral_v<F> && sizeof(F) == 2;
    case CVT_ENUM:
        return std::is_same_v<F, uint32_t>;
    case CVT_STRING:
        if constexpr (kIsFixedText<F>)
            return F::kWidth >= std::size_t(cvt.m_nParam) + 1u;
        else if constexpr (std::is_array_v<F>)
            return std::is_same_v<std::remove_extent_t<F>, char> &&
                   std::size_t(std::extent_v<F>) >= std::size_t(cvt.m_nParam) + 1u;
        else
            return false;
    case CVT_NONE:
        break;
    }
    return false;
}
