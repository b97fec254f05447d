/*
 * Unit tests for ORegisterMap, a fixed table of register entries ending in a sentinel, and for how
 * it maps wire bytes to and from an OImages object. Each entry carries an address, a byte size, a
 * converter, an access class, a category bitmask, a minimum firmware revision and a description.
 * The entry is bound to a field inside whichever images object is passed in. The tests move from
 * table invariants and counts to field binding, address lookups, single-entry Convert, and finally
 * the Decode and Encode walks over address ranges. Those walks are gated by the firmware revision
 * stored in the images. The helpers At, NewImages, Text and FillConfiguration are shared by the
 * tests below them.
 */
#include "config/ORegisterMap.h"
#include "config/OImages.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Looks up an exact address and records a test failure when it is missing. It then returns the
// sentinel Entry(GetCount()) instead of dereferencing null, so later checks in the calling test
// fail cleanly rather than crash.
const ORegisterDef& At(int address)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(address);
    EXPECT_NE(def, nullptr) << "no entry at " << address;
    return def ? *def : ORegisterMap::Entry(ORegisterMap::GetCount());
}

// Fresh images on the heap (they are a few kilobytes).
std::unique_ptr<OImages> NewImages()
{
    // Each call gives a default-constructed images object, and several tests depend on its
    // defaults. Examples are a K-factor of 1.0, a time unit of 1 at 5055, a unit ID of 255 at 1225
    // and zeroed maps and modes.
    return std::make_unique<OImages>();
}

// ---- table invariants ---------------------------------------------------------------------------

TEST(ORegisterMap, InvariantsHold)
{
    // CheckInvariants fills the string only to explain a failure, so the message is streamed only
    // when the check is false.
    std::string why;
    EXPECT_TRUE(ORegisterMap::CheckInvariants(&why)) << why;
    // The table holds 677 real entries, indexed 0 to 676, from address 1001 up to 5813.
    EXPECT_EQ(ORegisterMap::GetCount(), 677);
    EXPECT_EQ(ORegisterMap::Entry(0).m_nAddress, 1001);
    EXPECT_EQ(ORegisterMap::Entry(676).m_nAddress, 5813);
}

TEST(ORegisterMap, SentinelEndsTheTable)
{
    // Every index outside 0..676, whether just past the end, negative or far beyond, must yield
    // the same all-zero sentinel marked REGISTER_END, with null data and description and a
    // CVT_NONE converter.
    for (int index : {677, 678, -1, 100000})
    {
        const ORegisterDef& end = ORegisterMap::Entry(index);
        EXPECT_EQ(end.m_nAddress, REGISTER_END) << index;
        EXPECT_EQ(end.m_pData, nullptr);
        EXPECT_EQ(end.m_Cvt.m_eKind, CVT_NONE);
        EXPECT_EQ(end.m_nAccess, 0);
        EXPECT_EQ(end.m_nType, 0);
        EXPECT_EQ(end.m_nSize, 0);
        EXPECT_EQ(end.m_nCategory, 0);
        EXPECT_EQ(end.m_nMinRevision, 0);
        EXPECT_EQ(end.m_pszDescription, nullptr);
    }
}

TEST(ORegisterMap, AddressesAscendWithoutOverlap)
{
    // Starts at 1 because each entry is compared with the one before it.
    for (int i = 1; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& prev = ORegisterMap::Entry(i - 1);
        const ORegisterDef& cur = ORegisterMap::Entry(i);
        // A register is 16 bits, so an entry of m_nSize bytes covers (size+1)/2 addresses and the
        // next entry may not start inside it. For example, the 4-byte float at 5050 covers 5050
        // and 5051, so the next entry may start at 5052.
        EXPECT_GE(cur.m_nAddress, prev.m_nAddress + (prev.m_nSize + 1) / 2) << "entry " << i;
        // The stored size must always agree with the converter's own Size, because the walks and
        // the tests size buffers from either one.
        EXPECT_EQ(cur.m_nSize, cur.m_Cvt.Size()) << cur.m_nAddress;
    }
}

// m_nCategory is a bitmask, and only four exact values occur. CountInCategory counts entries
// sharing any bit with the mask: RC_CONFIG gives 532+16=548, RC_PRESENT gives 56+16=72, and both
// bits give 532+16+56=604. 0xFF gives every one of the 677 entries, since 532+16+56+73=677.
TEST(ORegisterMap, CategoryCounts)
{
    std::map<int, int> exact;
    std::vector<int> both;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        ++exact[def.m_nCategory];
        // Collects, in table order, the entries flagged as both configuration and present value,
        // which must run from 5050 to 5068.
        if (def.m_nCategory == (RC_CONFIG | RC_PRESENT))
            both.push_back(def.m_nAddress);
    }
    EXPECT_EQ(exact[RC_CONFIG], 532);
    EXPECT_EQ(exact[RC_CONFIG | RC_PRESENT], 16);
    EXPECT_EQ(exact[RC_PRESENT], 56);
    EXPECT_EQ(exact[RC_SINGLE], 73);
    EXPECT_EQ(exact.size(), 4u);
    EXPECT_EQ(ORegisterMap::CountInCategory(RC_CONFIG), 548);
    EXPECT_EQ(ORegisterMap::CountInCategory(RC_PRESENT), 72);
    EXPECT_EQ(ORegisterMap::CountInCategory(RC_SINGLE), 73);
    EXPECT_EQ(ORegisterMap::CountInCategory(RC_CONFIG | RC_PRESENT), 604);
    EXPECT_EQ(ORegisterMap::CountInCategory(0xFF), 677);
    ASSERT_EQ(both.size(), 16u);
    EXPECT_EQ(both.front(), 5050);
    EXPECT_EQ(both.back(), 5068);
}

// The six expected counts sum to 103+10+61+496+3+4=677, so every entry must carry exactly one of
// these access classes.
TEST(ORegisterMap, AccessClassCounts)
{
    const struct
    {
        uint8_t access;
        int count;
    } cases[] = {
        {RA_READ_ONLY, 103},        {RA_WRITE_ONLY, 10},     {RA_PARAMETER, 61},
        {RA_WEIGHTS_MEASURES, 496}, {RA_SWITCHED_INPUTS, 3}, {RA_SWITCHED_OUTPUTS, 4},
    };
    for (const auto& c : cases)
    {
        int n = 0;
        for (int i = 0; i < ORegisterMap::GetCount(); ++i)
            n += ORegisterMap::Entry(i).m_nAccess == c.access ? 1 : 0;
        EXPECT_EQ(n, c.count) << "access " << int(c.access);
    }
}

TEST(ORegisterMap, OnlyFourEntriesNeedRevision300)
{
    std::vector<int> rev300;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        // Every entry must have a minimum revision of 100 or 300, and exactly the four listed
        // addresses need 300.
        if (def.m_nMinRevision != 100)
        {
            rev300.push_back(def.m_nAddress);
            EXPECT_EQ(def.m_nMinRevision, 300) << def.m_nAddress;
        }
    }
    EXPECT_EQ(rev300, (std::vector<int>{1261, 1262, 5345, 5347}));
}

TEST(ORegisterMap, EachProfileSpans352AddressesAnd688Bytes)
{
    for (int n = 1; n <= 3; ++n)
    {
        // The base is 2001, 3001 and 4001 for profiles 1 to 3, and each window covers the 352
        // addresses from base to base+351.
        const int base = 1000 * n + 1001;
        int entries = 0, bytes = 0, lastEnd = 0;
        for (int i = 0; i < ORegisterMap::GetCount(); ++i)
        {
            const ORegisterDef& def = ORegisterMap::Entry(i);
            if (def.m_nAddress < base || def.m_nAddress > base + 351)
                continue;
            ++entries;
            bytes += def.m_nSize;
            // This is the last address covered by the entry. For the final float of a profile,
            // starting at base+350, it equals base+351.
            lastEnd = def.m_nAddress + (def.m_nSize + 1) / 2 - 1;
            EXPECT_EQ(def.m_nCategory, RC_CONFIG) << def.m_nAddress;
            EXPECT_EQ(def.m_nMinRevision, 100) << def.m_nAddress;
            // Only the first entry of each profile, the profile name, is a parameter, and all the
            // rest are weights-and-measures entries.
            EXPECT_EQ(def.m_nAccess, def.m_nAddress == base ? RA_PARAMETER : RA_WEIGHTS_MEASURES)
                << def.m_nAddress;
        }
        EXPECT_EQ(entries, 150) << "profile " << n;
        EXPECT_EQ(bytes, 688) << "profile " << n;
        EXPECT_EQ(lastEnd, base + 351) << "profile " << n;
        EXPECT_NE(ORegisterMap::FindByAddress(base), nullptr);
        // A count of 351 still gives all 688 bytes. ByteCountFor counts the full size of every
        // entry whose start address lies in the range, so the float starting at base+350 is
        // included whole.
        EXPECT_EQ(ORegisterMap::ByteCountFor(base, 351, *NewImages()), 688);
    }
    // The table order: 1443, the three profiles, then 5001.
    const int last = ORegisterMap::IndexOf(1443);
    EXPECT_EQ(ORegisterMap::Entry(last).m_nAddress, 1443);
    EXPECT_EQ(ORegisterMap::Entry(last + 1).m_nAddress, 2001);
    EXPECT_EQ(ORegisterMap::Entry(last + 1 + 450).m_nAddress, 5001);
    EXPECT_EQ(last + 1 + (ORegisterMap::GetCount() - (last + 1 + 450)), 227);
}

// One expected table row. The converter is compared with == and its Size gives the expected byte
// size.
struct EntryCase
{
    int address;
    const char* description;
    uint8_t type;
    OConverter cvt;
    uint8_t access;
    uint8_t category;
};

TEST(ORegisterMap, SampleRowsMatchTheRegisterTable)
{
    // The data type and the converter vary independently, for example RT_UNSIGNED with CvtInt16 at
    // 5151 and RT_ENUM with CvtRawWord at 5154. Descriptions are not unique either (1251 and 1261,
    // 2031 and 2063), so entries must be identified by address.
    const EntryCase cases[] = {
        {1001, "Security: Parameter entry password", RT_STRING, CvtString(6), RA_WRITE_ONLY,
         RC_SINGLE},
        {1040, "Security: Requested code", RT_STRING, CvtString(6), RA_WRITE_ONLY, RC_SINGLE},
        {1043, "Security: Encrypted version of security code", RT_STRING, CvtString(24),
         RA_READ_ONLY, RC_SINGLE},
        {1101, "General: Firmware revision number", RT_INT, CvtInt16, RA_READ_ONLY, RC_CONFIG},
        {1149, "General: Weights and Measures wrtie protect", RT_BOOL, CvtBool, RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {1151, "High Speed Mode", RT_BOOL, CvtBool, RA_WEIGHTS_MEASURES, RC_CONFIG},
        {1230, "Comunication: Enable time (ms) ", RT_INT, CvtInt16, RA_PARAMETER, RC_CONFIG},
        {1251, "IO: Pulse Output Configuration 1", RT_ENUM, CvtEnum(6), RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {1261, "IO: Pulse Output Configuration 1", RT_ENUM, CvtEnum(2), RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {1262, "IO: Pulse Output Configuration 2", RT_ENUM, CvtEnum(2), RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {1253, "IO: Latched Output Map Configuration 1", RT_INT, CvtInt32, RA_SWITCHED_OUTPUTS,
         RC_CONFIG},
        {1413, "Viscometer: Viscometer medium range constant V0L", RT_FLOAT, CvtFloat,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {2001, "Meter Profile: Profile Name (1)", RT_STRING, CvtString(10), RA_PARAMETER,
         RC_CONFIG},
        {2027, "Meter Profile: Use viscosity vs. temperature data points (1)", RT_BOOL, CvtBool,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {2031, "Meter Profile: Meter Coefficient A (1)", RT_DOUBLE, CvtDouble, RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {2063, "Meter Profile: Meter Coefficient A (1)", RT_DOUBLE, CvtDouble, RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {3059, "Meter Profile: Meter Coefficient H (2)", RT_DOUBLE, CvtDouble, RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {3091, "Meter Profile: Meter Coefficient H (2)", RT_DOUBLE, CvtDouble, RA_WEIGHTS_MEASURES,
         RC_CONFIG},
        {2125, "Meter Profile: Low Look-up K-Factor Point 10 (1)", RT_FLOAT, CvtFloat,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {2167, "Meter Profile: High Look-up K-Factor Point 1 (1)", RT_FLOAT, CvtFloat,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {3171, "Meter Profile: High Look-up Viscosity Point 1 (2)", RT_FLOAT, CvtFloat,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {2173, "Meter Profile: Forward Curvefit K-FactorPoint 1 (1)", RT_FLOAT, CvtFloat,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {4341, "Meter Profile: Forward Curvefit K-FactorPoint 15 (3)", RT_FLOAT, CvtFloat,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {4351, "Meter Profile: Reverse Curvefit Flow RatePoint 15 (3)", RT_FLOAT, CvtFloat,
         RA_WEIGHTS_MEASURES, RC_CONFIG},
        {5050, "Flow: K-Factor", RT_FLOAT, CvtFloat, RA_WEIGHTS_MEASURES, RC_CONFIG | RC_PRESENT},
        {5057, "General: Unit density", RT_ENUM, CvtEnum(7), RA_WEIGHTS_MEASURES,
         RC_CONFIG | RC_PRESENT},
        {5064, "IO: Input Map Configuration 1", RT_ENUM, CvtEnum(5), RA_SWITCHED_INPUTS,
         RC_CONFIG | RC_PRESENT},
        {5111, "Present Values: Password Mask ", RT_INT, CvtInt16, RA_READ_ONLY, RC_PRESENT},
        {5151, "Current Batch: Ticket number", RT_UNSIGNED, CvtInt16, RA_WEIGHTS_MEASURES,
         RC_PRESENT},
        {5154, "Current Batch: Start Time (Milliseconds) ", RT_ENUM, CvtRawWord, RA_READ_ONLY,
         RC_PRESENT},
        {5185, "Present Values: Batch average cumlative flow rate", RT_INT, CvtInt32, RA_READ_ONLY,
         RC_PRESENT},
        {5331, "Present Values: Reynolds Number", RT_DOUBLE, CvtDouble, RA_READ_ONLY, RC_PRESENT},
        {5440, "Present Values: Pulse A interrupt count", RT_UNSIGNED, CvtInt32, RA_READ_ONLY,
         RC_SINGLE},
        {5683, "Comunication: Interface", RT_ENUM, CvtEnum(2), RA_PARAMETER, RC_SINGLE},
        {5707, "Present Values: Set Time (Milliseconds) ", RT_ENUM, CvtRawWord, RA_PARAMETER,
         RC_SINGLE},
        {5803, "Write to EEPROM state", RT_ENUM, CvtEnum(4), RA_PARAMETER, RC_SINGLE},
        {5813, "Debugging: Quad NewCount ", RT_INT, CvtInt32, RA_READ_ONLY, RC_SINGLE},
    };
    for (const EntryCase& c : cases)
    {
        // At reports a missing address, and the remaining checks then run against the sentinel and
        // fail.
        const ORegisterDef& def = At(c.address);
        EXPECT_STREQ(def.m_pszDescription, c.description) << c.address;
        EXPECT_EQ(def.m_nType, c.type) << c.address;
        EXPECT_EQ(def.m_Cvt, c.cvt) << c.address;
        // The size must match the expected converter, not just the entry's own converter.
        EXPECT_EQ(def.m_nSize, c.cvt.Size()) << c.address;
        EXPECT_EQ(def.m_nAccess, c.access) << c.address;
        EXPECT_EQ(def.m_nCategory, c.category) << c.address;
    }
}

TEST(ORegisterMap, DescriptionsOfTheCoefficientsRepeatPerDirection)
{
    int n = 0;
    // Building a std::string from each description requires that every real entry has a non-null
    // description; only the sentinel's is null.
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
        n += std::string(ORegisterMap::Entry(i).m_pszDescription) ==
                     "Meter Profile: Meter Coefficient C (3)"
                 ? 1
                 : 0;
    // The coefficient descriptions appear twice per profile, once for each flow direction.
    EXPECT_EQ(n, 2);
    // Descriptions are stable: the same pointer every time.
    EXPECT_EQ(At(2031).m_pszDescription, At(2031).m_pszDescription);
}

// ---- field binding ------------------------------------------------------------------------------

TEST(ORegisterMap, EntriesBindToTheGivenImages)
{
    // Field resolves an entry to a member address inside the images object it is given, so the
    // table itself holds no storage for values.
    auto images = NewImages();
    OImages& i = *images;
    OConfigImage& c = i.m_Config;
    // The cases span nested structs and the three profile slots (2xxx to index 0, 3xxx to 1, 4xxx
    // to 2). They also cover two-dimensional arrays, the counter block accessor and images outside
    // m_Config, such as present values and the current batch.
    const struct
    {
        int address;
        const void* field;
    } cases[] = {
        {1001, c.m_Security.m_szParameterEntry},
        {1037, c.m_Security.m_szSupervisor},
        {1101, &c.m_General.m_nFirmwareRevision},
        {1276, c.m_IO.m_Input.m_szLabel},
        {1323, &c.m_IO.m_Output[1].m_fLow},
        {2001, c.m_Profile[0].m_szName},
        {2011, &c.m_Profile[0].m_fCalViscosity[0]},
        {2013, &c.m_Profile[0].m_fCalTemperature[0]},
        {2031, &c.m_Profile[0].m_dForward[0]},
        {3063, &c.m_Profile[1].m_dReverse[0]},
        {4125, &c.m_Profile[2].m_Lookup[9].m_fKFactor},
        {4127, &c.m_Profile[2].m_Lookup[0].m_fFlowRate},
        {2167, &c.m_Profile[0].m_Lookup[10].m_fKFactor},
        {3175, &c.m_Profile[1].m_fFitViscosity[0][0]},
        {4351, &c.m_Profile[2].m_fFitFlowRate[1][14]},
        {5061, &c.m_Flow.m_nActiveProfile},
        {5111, &i.m_PresentValues.m_nPasswordMask},
        {5152, &i.m_CurrentBatch.m_Batch.m_tStart.m_nSeconds},
        {5154, &i.m_CurrentBatch.m_Batch.m_tStart.m_nMilliseconds},
        {5161, &i.m_CurrentBatch.m_nForwardTotal},
        {5440, &i.m_Counters.Count(OCounterBlock::kPulseA)},
        {5446, &i.m_Counters.Count(OCounterBlock::kOutputTwo)},
        {5612, &i.m_PresentValues.m_BatchHistory.m_tStart.m_nSeconds},
        {5654, &i.m_PresentValues.m_AlarmHistory.m_tTime.m_nMilliseconds},
        {5800, &i.m_CurrentBatch.m_nResetProcessId},
        {5813, &i.m_PresentValues.m_nQuadNewCount},
    };
    for (const auto& t : cases)
        EXPECT_EQ(ORegisterMap::Field(At(t.address), i), t.field) << t.address;
}

TEST(ORegisterMap, EveryFieldIsDistinctAndInsideTheImages)
{
    auto images = NewImages();
    // These are the byte bounds of the images object, used to check that every bound field and its
    // full width lie inside it.
    const auto* lo = reinterpret_cast<const uint8_t*>(images.get());
    const auto* hi = lo + sizeof(OImages);
    std::set<const void*> seen;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        const auto* p = static_cast<const uint8_t*>(ORegisterMap::Field(def, *images));
        // Strings need their size plus 1 for the terminating NUL, int16 takes 2 bytes and double
        // 8. Every other kind, including float, int32, enum, bool and raw word, is treated as a
        // 4-byte field.
        size_t width = def.m_Cvt.m_eKind == CVT_STRING   ? def.m_nSize + 1u
                       : def.m_Cvt.m_eKind == CVT_INT16  ? 2u
                       : def.m_Cvt.m_eKind == CVT_DOUBLE ? 8u
                                                         : 4u;
        ASSERT_NE(p, nullptr) << def.m_nAddress;
        EXPECT_TRUE(p >= lo && p + width <= hi) << def.m_nAddress;
        // std::set::insert returns false for a duplicate pointer, so any two entries bound to the
        // same field fail here.
        EXPECT_TRUE(seen.insert(p).second) << "field shared by " << def.m_nAddress;
    }
    // A second images object is independent.
    auto other = NewImages();
    // Binding depends on the images argument, so the same entry yields different addresses in
    // different objects.
    EXPECT_NE(ORegisterMap::Field(At(5050), *other), ORegisterMap::Field(At(5050), *images));
}

// ---- lookups ------------------------------------------------------------------------------------

TEST(ORegisterMap, FindByAddressIsExact)
{
    // Only an entry's own start address matches. Addresses inside a multi-register entry, such as
    // 1002 within the 6-byte string at 1001, and addresses in gaps return null.
    const struct
    {
        int address;
        bool found;
    } cases[] = {{1001, true}, {1002, false}, {1016, false}, {1028, false}, {2031, true},
                 {4351, true}, {5813, true},  {500, false},  {0, false},    {32767, false}};
    for (const auto& c : cases)
    {
        const ORegisterDef* def = ORegisterMap::FindByAddress(c.address);
        EXPECT_EQ(def != nullptr, c.found) << c.address;
        if (def)
        {
            EXPECT_EQ(def->m_nAddress, c.address);
        }
    }
}

// IndexOf returns the entry with the greatest start address not above the given one. For example,
// 1100 gives 1043 and 2000 gives 1443. Addresses below the first entry clamp to index 0, and 32767
// or above give -1.
TEST(ORegisterMap, IndexOfGivesTheContainingEntry)
{
    const struct
    {
        int address;
        int entryAddress; // 0: expect -1
    } cases[] = {
        {1016, 1013}, {1015, 1013}, {1013, 1013},  {500, 1001},  {1001, 1001}, {1002, 1001},
        {1100, 1043}, {1444, 1443}, {2000, 1443},  {2001, 2001}, {4351, 4351}, {4999, 4351},
        {5813, 5813}, {6000, 5813}, {32766, 5813}, {32767, 0},   {40000, 0},
    };
    for (const auto& c : cases)
    {
        const int index = ORegisterMap::IndexOf(c.address);
        if (c.entryAddress == 0)
        {
            EXPECT_EQ(index, -1) << c.address;
        }
        else
        {
            EXPECT_EQ(ORegisterMap::Entry(index).m_nAddress, c.entryAddress) << c.address;
        }
    }
    // This pins the clamping: 500 maps to the first index and 6000 to the last index, 676.
    EXPECT_EQ(ORegisterMap::IndexOf(500), 0);
    EXPECT_EQ(ORegisterMap::IndexOf(6000), 676);
}

TEST(ORegisterMap, ByteCountFor)
{
    const struct
    {
        // Each case sets the firmware revision before counting, because entries above that
        // revision are left out.
        int start, count, firmware, bytes;
    } cases[] = {
        {1102, 20, 9999, 40}, {5050, 1, 9999, 4},     {1001, 43, 9999, 84},
        {1001, 1, 9999, 6},   {32767, 1, 9999, 0},    {1, 32767, 9999, 0},
        {1251, 12, 9999, 24}, {1251, 12, 250, 20},    {1251, 12, 300, 24},
        {5345, 3, 250, 0},    {5345, 3, 300, 8},      {1101, 1, -1, 2}, // 1101 is always supported
        {5813, 1, 9999, 4},   {2001, 351, 9999, 688},
    };
    for (const auto& c : cases)
    {
        auto images = NewImages();
        // The revision field is int16, so each case value is narrowed to fit it.
        images->m_Config.m_General.m_nFirmwareRevision = int16_t(c.firmware);
        EXPECT_EQ(ORegisterMap::ByteCountFor(c.start, c.count, *images), c.bytes)
            << c.start << "+" << c.count << " at " << c.firmware;
    }
}

TEST(ORegisterMap, IsSupportedGatesByFirmwareRevision)
{
    // An entry is supported when the revision is at least its minimum, for example 1261 at 299
    // against 300. 1101 is supported even at 0 or -5, so the revision register itself is never
    // gated.
    const struct
    {
        int address, firmware;
        bool supported;
    } cases[] = {{1261, 299, false}, {1261, 300, true}, {5347, 250, false}, {5347, 9999, true},
                 {1251, 100, true},  {1251, 99, false}, {1101, 0, true},    {1101, -5, true}};
    for (const auto& c : cases)
    {
        auto images = NewImages();
        images->m_Config.m_General.m_nFirmwareRevision = int16_t(c.firmware);
        EXPECT_EQ(ORegisterMap::IsSupported(At(c.address), *images), c.supported)
            << c.address << " at " << c.firmware;
    }
}

// ---- converters ---------------------------------------------------------------------------------

struct ConvertCase
{
    const char* name;
    int address;
    Bytes wire;
    // Sets the field (for writing) or checks it (after reading).
    void (*set)(OImages&);
    // Null when the case only needs the wire bytes checked.
    bool (*check)(const OImages&);
};

// Reading means Convert(..., true), which decodes wire bytes into the bound field. Floats, doubles
// and integers are big-endian, so 3F C0 00 00 gives 1.5f. Enums above the range clamp to param-1,
// so 9 of 5 and 0x0102 both give 4. Any nonzero bool word reads as 1. Raw words are little-endian
// and unsigned, so E7 03 gives 999.
TEST(ORegisterMap, ConvertersReadBigEndian)
{
    // clang-format off
    const ConvertCase cases[] = {
        {"float", 5199, {0x3F, 0xC0, 0x00, 0x00},
         nullptr, [](const OImages& i) { return i.m_PresentValues.m_fFrequency == 1.5f; }},
        {"double", 5331, {0xC0, 0x04, 0, 0, 0, 0, 0, 0},
         nullptr, [](const OImages& i) { return i.m_PresentValues.m_dReynolds == -2.5; }},
        {"int32", 5181, {0xFF, 0xFF, 0xFF, 0xFE},
         nullptr, [](const OImages& i) { return i.m_PresentValues.m_nFlowRate == -2; }},
        {"uint32", 5440, {0x01, 0x02, 0x03, 0x04},
         nullptr, [](const OImages& i) { return i.m_Counters.Count(OCounterBlock::kPulseA) == 0x01020304u; }},
        {"int16", 5111, {0x12, 0x34},
         nullptr, [](const OImages& i) { return i.m_PresentValues.m_nPasswordMask == 0x1234; }},
        {"int16 negative", 1230, {0xFF, 0xFE},
         nullptr, [](const OImages& i) { return i.m_Config.m_Communication.m_nRtsDelay == -2; }},
        {"enum in range", 5054, {0x00, 0x03},
         nullptr, [](const OImages& i) { return i.m_Config.m_General.m_nUnitVolume == 3u; }},
        {"enum 9 of 5", 5054, {0x00, 0x09},
         nullptr, [](const OImages& i) { return i.m_Config.m_General.m_nUnitVolume == 4u; }},
        {"enum 0x0102 of 5", 5054, {0x01, 0x02},
         nullptr, [](const OImages& i) { return i.m_Config.m_General.m_nUnitVolume == 4u; }},
        {"bool 00 01", 1151, {0x00, 0x01},
         nullptr, [](const OImages& i) { return i.m_Config.m_General.m_bHighSpeed == 1; }},
        {"bool 01 00", 1151, {0x01, 0x00},
         nullptr, [](const OImages& i) { return i.m_Config.m_General.m_bHighSpeed == 1; }},
        {"bool FF FF", 1151, {0xFF, 0xFF},
         nullptr, [](const OImages& i) { return i.m_Config.m_General.m_bHighSpeed == 1; }},
        {"bool 00 00", 1151, {0x00, 0x00},
         [](OImages& i) { i.m_Config.m_General.m_bHighSpeed = 1; }, [](const OImages& i) { return i.m_Config.m_General.m_bHighSpeed == 0; }},
        {"raw word E7 03", 5160, {0xE7, 0x03},
         nullptr, [](const OImages& i) { return i.m_PresentValues.m_tCurrentTime.m_nMilliseconds == 999; }},
        {"raw word FF FF", 5654, {0xFF, 0xFF},
         nullptr, [](const OImages& i) { return i.m_PresentValues.m_AlarmHistory.m_tTime.m_nMilliseconds == 65535; }},
        {"string 8", 1142, {'M', 'E', 'T', 'E', 'R', '-', '0', '7'},
         [](OImages& i) { std::memset(i.m_Config.m_General.m_szMeterId, 'x', 9); }, [](const OImages& i) { return std::string(i.m_Config.m_General.m_szMeterId) == "METER-07"; }},
    };
    // clang-format on
    for (const ConvertCase& c : cases)
    {
        auto images = NewImages();
        if (c.set)
            c.set(*images);
        // Reading from a copy lets the test prove that Convert leaves the input bytes unchanged.
        Bytes wire = c.wire;
        // The wire length must equal the entry size, because Convert reads exactly m_nSize bytes.
        ASSERT_EQ(wire.size(), At(c.address).m_nSize) << c.name;
        EXPECT_TRUE(ORegisterMap::Convert(At(c.address), *images, wire.data(), true)) << c.name;
        EXPECT_TRUE(c.check(*images)) << c.name;
        EXPECT_EQ(wire, c.wire) << c.name << ": reading leaves the wire alone";
    }
}

// Writing means Convert(..., false). An out-of-range enum is clamped both on the wire and in the
// field, for example 0xFFFFFFFF of 7 becomes 6. Any nonzero bool writes 01 00 and leaves the field
// unchanged, even at -7. A raw word writes its low 16 bits little-endian, so 0x11170 becomes 70
// 11. Strings are NUL-padded to their size, and a 6-character string fills all 6 bytes.
TEST(ORegisterMap, ConvertersWriteBigEndianExceptBoolAndRawWord)
{
    // clang-format off
    const ConvertCase cases[] = {
        {"float", 5050, {0x3F, 0xC0, 0x00, 0x00},
         [](OImages& i) { i.m_Config.m_Flow.m_fKFactor = 1.5f; }, nullptr},
        {"double", 2031, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         [](OImages& i) { i.m_Config.m_Profile[0].m_dForward[0] = 1.0; }, nullptr},
        {"int32", 1208, {0xFF, 0xFF, 0xFF, 0xFE},
         [](OImages& i) { i.m_Config.m_Flow.m_nMinFrequency = -2; }, nullptr},
        {"uint32 map", 1253, {0x80, 0x00, 0x00, 0x01},
         [](OImages& i) { i.m_Config.m_IO.m_dwLatchedMap[0] = 0x80000001u; }, nullptr},
        {"int16 (default unit ID 255)", 1225, {0x00, 0xFF},
         nullptr, nullptr},
        {"enum (default time unit 1)", 5055, {0x00, 0x01},
         nullptr, nullptr},
        {"enum 9 of 5 clamps", 5054, {0x00, 0x04},
         [](OImages& i) { i.m_Config.m_General.m_nUnitVolume = 9; }, [](const OImages& i) { return i.m_Config.m_General.m_nUnitVolume == 4u; }},
        {"enum huge clamps", 5057, {0x00, 0x06},
         [](OImages& i) { i.m_Config.m_General.m_nUnitDensity = 0xFFFFFFFFu; }, [](const OImages& i) { return i.m_Config.m_General.m_nUnitDensity == 6u; }},
        {"bool true", 1151, {0x01, 0x00},
         [](OImages& i) { i.m_Config.m_General.m_bHighSpeed = 1; }, nullptr},
        {"bool -7", 1151, {0x01, 0x00},
         [](OImages& i) { i.m_Config.m_General.m_bHighSpeed = -7; }, [](const OImages& i) { return i.m_Config.m_General.m_bHighSpeed == -7; }},
        {"bool false", 1151, {0x00, 0x00},
         nullptr, nullptr},
        {"raw word 999", 5707, {0xE7, 0x03},
         [](OImages& i) { i.m_PresentValues.m_tSetTime.m_nMilliseconds = 999; }, nullptr},
        {"raw word low 16 bits", 5707, {0x70, 0x11},
         [](OImages& i) { i.m_PresentValues.m_tSetTime.m_nMilliseconds = 0x11170; }, nullptr},
        {"string padded with NUL", 1142, {'A', 'B', 'C', 0, 0, 0, 0, 0},
         [](OImages& i) { CopyText(i.m_Config.m_General.m_szMeterId, "ABC"); }, nullptr},
        {"string 6", 1040, {'s', 'g', 'h', 'd', 'x', 'u'},
         [](OImages& i) { CopyText(i.m_Config.m_Security.m_szRequestedCode, "sghdxu"); }, nullptr},
    };
    // clang-format on
    for (const ConvertCase& c : cases)
    {
        auto images = NewImages();
        if (c.set)
            c.set(*images);
        // Prefilling with 0xAA shows that every byte of the entry is written, padding included.
        Bytes wire(At(c.address).m_nSize, 0xAA);
        EXPECT_TRUE(ORegisterMap::Convert(At(c.address), *images, wire.data(), false)) << c.name;
        EXPECT_EQ(wire, c.wire) << c.name;
        if (c.check)
        {
            EXPECT_TRUE(c.check(*images)) << c.name;
        }
    }
}

// The 40-byte string at 1102 arrives with no NUL. The 41-byte field is first filled with 'z', so
// the terminator at index 40 can only come from Convert.
TEST(ORegisterMap, FortyByteStringWithoutNulGivesFortyCharacters)
{
    auto images = NewImages();
    Bytes wire(40);
    for (size_t i = 0; i < wire.size(); ++i)
        wire[i] = uint8_t('A' + i % 26);
    std::memset(images->m_Config.m_General.m_szCompanyName, 'z', 41);
    ASSERT_TRUE(ORegisterMap::Convert(At(1102), *images, wire.data(), true));
    const char* text = images->m_Config.m_General.m_szCompanyName;
    EXPECT_EQ(text[40], '\0');
    EXPECT_EQ(std::strlen(text), 40u);
    EXPECT_EQ(std::memcmp(text, wire.data(), 40), 0);
}

TEST(ORegisterMap, FloatAndDoubleRoundTripExactly)
{
    auto images = NewImages();
    // These values have far-from-trivial bit patterns, so any loss in the big-endian round trip
    // shows up as an inequality.
    const float f = -1.234567e-20f;
    const double d = 6.02214076e23;
    images->m_Config.m_Flow.m_fKFactor = f;
    images->m_Config.m_Profile[2].m_dReHigh = d;
    uint8_t fw[4], dw[8];
    ASSERT_TRUE(ORegisterMap::Convert(At(5050), *images, fw, false));
    // Address 4103 binds to m_dReHigh in the third profile, the field set above.
    ASSERT_TRUE(ORegisterMap::Convert(At(4001 + 102), *images, dw, false));
    auto other = NewImages();
    ASSERT_TRUE(ORegisterMap::Convert(At(5050), *other, fw, true));
    ASSERT_TRUE(ORegisterMap::Convert(At(4001 + 102), *other, dw, true));
    EXPECT_EQ(other->m_Config.m_Flow.m_fKFactor, f);
    EXPECT_EQ(other->m_Config.m_Profile[2].m_dReHigh, d);
}

TEST(ORegisterMap, ConvertRefusesTheSentinel)
{
    auto images = NewImages();
    uint8_t wire[8] = {};
    // The sentinel has converter CVT_NONE, so Convert refuses it in both directions. The zeroed
    // 8-byte buffer keeps the call harmless either way.
    EXPECT_FALSE(ORegisterMap::Convert(ORegisterMap::Entry(677), *images, wire, true));
    EXPECT_FALSE(ORegisterMap::Convert(ORegisterMap::Entry(677), *images, wire, false));
}

// ---- decode walk --------------------------------------------------------------------------------

Bytes Text(const char* s, size_t n)
{
    // Returns exactly n bytes, copying at most n characters and zero-padding the rest.
    Bytes b(n, 0);
    std::memcpy(b.data(), s, std::min(n, std::strlen(s)));
    return b;
}

TEST(ORegisterMap, DecodeSkipsWriteOnlyPasswordsAtTheirPositions)
{
    // ByteCountFor includes write-only entries, so a reply still carries their bytes. Decode must
    // skip them in place without storing them. For 1001 with a count of 43 the 24-byte code starts
    // at 84-24=60, and for 1037 it starts after two 6-byte strings, at 12.
    const struct
    {
        int start, count;
        size_t idOffset; // position of the 24-byte security code in the reply
    } cases[] = {{1001, 43, 60}, {1037, 7, 12}, {1040, 4, 6}, {1043, 1, 0}};
    for (const auto& c : cases)
    {
        auto images = NewImages();
        // These preset values must survive, showing that the password bytes in the reply never
        // reach the write-only fields.
        CopyText(images->m_Config.m_Security.m_szParameterEntry, "keep01");
        CopyText(images->m_Config.m_Security.m_szSupervisor, "keep02");
        CopyText(images->m_Config.m_Security.m_szRequestedCode, "keep03");
        const size_t len = size_t(ORegisterMap::ByteCountFor(c.start, c.count, *images));
        ASSERT_EQ(len, c.idOffset + 24);
        Bytes reply(len, 'p'); // password bytes: must never land anywhere
        Bytes id = Text("ABCDEFGHIJKLMNOPQRSTUVWX", 24);
        std::copy(id.begin(), id.end(), reply.begin() + long(c.idOffset));
        size_t used = 0;
        EXPECT_TRUE(
            ORegisterMap::Decode(*images, c.start, c.count, reply.data(), reply.size(), &used));
        // The write-only bytes still count as consumed, so the reply is read in full.
        EXPECT_EQ(used, len);
        EXPECT_STREQ(images->m_Config.m_Security.m_szParameterEntry, "keep01");
        EXPECT_STREQ(images->m_Config.m_Security.m_szSupervisor, "keep02");
        EXPECT_STREQ(images->m_Config.m_Security.m_szRequestedCode, "keep03");
        EXPECT_STREQ(images->m_Config.m_Security.m_szSecurityId, "ABCDEFGHIJKLMNOPQRSTUVWX")
            << c.start;
    }
}

TEST(ORegisterMap, DecodeStopsAtAShortBuffer)
{
    // 5050 float, 5052 float, 5054 enum, 5055 enum, ...
    const Bytes reply = {0x3F, 0xC0, 0, 0, 0x40, 0x00, 0, 0, 0x00, 0x03, 0x00, 0x00};
    // Decode converts whole entries while they fit, stops at the first one that does not, and
    // returns false if any remain. With 10 bytes it takes two floats and one enum (4+4+2). With 11
    // bytes the spare byte cannot hold the 2-byte enum at 5055, so 10 are used and the unit time
    // keeps its default of 1.
    const struct
    {
        size_t len;
        bool complete;
        size_t used;
        float kFactor, maxChange;
        uint32_t volume;
    } cases[] = {
        {0, false, 0, 1.0f, 0.0f, 0u},   {3, false, 0, 1.0f, 0.0f, 0u},
        {4, false, 4, 1.5f, 0.0f, 0u},   {10, false, 10, 1.5f, 2.0f, 3u},
        {11, false, 10, 1.5f, 2.0f, 3u},
    };
    for (const auto& c : cases)
    {
        auto images = NewImages();
        // The value 99 proves that the used count is written even when nothing is consumed.
        size_t used = 99;
        EXPECT_EQ(ORegisterMap::Decode(*images, 5050, 19, reply.data(), c.len, &used), c.complete)
            << c.len;
        EXPECT_EQ(used, c.used) << c.len;
        EXPECT_EQ(images->m_Config.m_Flow.m_fKFactor, c.kFactor) << c.len;
        EXPECT_EQ(images->m_Config.m_Flow.m_fMaxKFactorChange, c.maxChange) << c.len;
        EXPECT_EQ(images->m_Config.m_General.m_nUnitVolume, c.volume) << c.len;
        EXPECT_EQ(images->m_Config.m_General.m_nUnitTime, 1u) << c.len; // untouched
    }
    // A complete reply, and an empty range.
    auto images = NewImages();
    Bytes full(size_t(ORegisterMap::ByteCountFor(5050, 19, *images)), 0);
    // The last parameter is optional. A complete reply returns true.
    EXPECT_TRUE(ORegisterMap::Decode(*images, 5050, 19, full.data(), full.size()));
    // An empty range, or a range holding only a gap, needs no bytes and returns true without
    // touching the null buffer.
    EXPECT_TRUE(ORegisterMap::Decode(*images, 5050, 0, nullptr, 0));
    EXPECT_TRUE(ORegisterMap::Decode(*images, 1016, 1, nullptr, 0)); // a gap: nothing to read
}

TEST(ORegisterMap, DecodeSkipsUnsupportedVariablesWithoutConsumingBytes)
{
    const Bytes reply = {0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                         0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01};
    const struct
    {
        int firmware;
        size_t used;
        uint32_t mode;
    } cases[] = {{250, 20, 0u}, {300, 24, 1u}};
    for (const auto& c : cases)
    {
        auto images = NewImages();
        images->m_Config.m_General.m_nFirmwareRevision = int16_t(c.firmware);
        size_t used = 0;
        const size_t len = size_t(ORegisterMap::ByteCountFor(1251, 12, *images));
        EXPECT_EQ(len, c.used);
        EXPECT_TRUE(ORegisterMap::Decode(*images, 1251, 12, reply.data(), len, &used));
        EXPECT_EQ(used, c.used);
        const OCfgIO& io = images->m_Config.m_IO;
        EXPECT_EQ(io.m_nPulseSource[0], 2u);
        EXPECT_EQ(io.m_nPulseSource[1], 3u);
        EXPECT_EQ(io.m_dwLatchedMap[0], 1u);
        EXPECT_EQ(io.m_dwInstantMap[0], 2u);
        EXPECT_EQ(io.m_dwLatchedMap[1], 3u);
        EXPECT_EQ(io.m_dwInstantMap[1], 4u);
        EXPECT_EQ(io.m_nPulseMode[0], c.mode);
        EXPECT_EQ(io.m_nPulseMode[1], c.mode);
    }
}

// ---- encode walk --------------------------------------------------------------------------------

TEST(ORegisterMap, EncodeOmitsUnsupportedVariables)
{
    // The revision is below 300, so the pulse-mode entries must be omitted even though mode 0 is
    // set to 1.
    auto images = NewImages();
    images->m_Config.m_General.m_nFirmwareRevision = 250;
    images->m_Config.m_IO.m_nPulseSource[0] = 5;
    images->m_Config.m_IO.m_dwInstantMap[1] = 0x01020304;
    images->m_Config.m_IO.m_nPulseMode[0] = 1;
    // kBufferSize is large enough for any range these tests encode.
    uint8_t buf[ORegisterMap::kBufferSize];
    size_t used = 0;
    ASSERT_TRUE(ORegisterMap::Encode(*images, 1251, 12, buf, sizeof buf, &used));
    EXPECT_EQ(used, 20u);
    // The 20 bytes come out in table order. They are pulse source 0 (00 05, kept because 5 is
    // within CvtEnum(6)) and the default pulse source 1. Four zeroed 4-byte maps follow, except
    // instant map 1, which is 01 02 03 04.
    EXPECT_EQ(Bytes(buf, buf + 20),
              (Bytes{0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    images->m_Config.m_General.m_nFirmwareRevision = 300;
    ASSERT_TRUE(ORegisterMap::Encode(*images, 1251, 12, buf, sizeof buf, &used));
    EXPECT_EQ(used, 24u);
    // With revision 300 only the 4 extra bytes are appended: mode 0 as 00 01 and mode 1 as 00 00.
    EXPECT_EQ(Bytes(buf + 20, buf + 24), (Bytes{0, 1, 0, 0}));
}

// Encode writes write-only passwords like any other entry, so 1037 with a count of 4 yields both
// 6-byte strings, with "xyz" NUL-padded. Encoding an out-of-range enum also rewrites the source
// field to the clamped value, so Encode can change the images it reads from.
TEST(ORegisterMap, EncodeIgnoresAccessClassesAndClampsEnumerations)
{
    auto images = NewImages();
    CopyText(images->m_Config.m_Security.m_szSupervisor, "abcdef");
    CopyText(images->m_Config.m_Security.m_szRequestedCode, "xyz");
    images->m_Config.m_General.m_nUnitVolume = 9;
    uint8_t buf[32];
    size_t used = 0;
    ASSERT_TRUE(ORegisterMap::Encode(*images, 1037, 4, buf, sizeof buf, &used));
    EXPECT_EQ(used, 12u);
    EXPECT_EQ(Bytes(buf, buf + 12), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'x', 'y', 'z', 0, 0, 0}));
    ASSERT_TRUE(ORegisterMap::Encode(*images, 5054, 1, buf, sizeof buf, &used));
    EXPECT_EQ(Bytes(buf, buf + used), (Bytes{0x00, 0x04}));
    EXPECT_EQ(images->m_Config.m_General.m_nUnitVolume, 4u);
}

TEST(ORegisterMap, EncodeNeverWritesPastCap)
{
    const struct
    {
        // Encode writes whole entries while they fit within the cap and never touches bytes at or
        // past it. The unused tail below the cap is zeroed. With a cap of 11 it writes 10 bytes
        // (float, float, enum), with 37 it writes 34, and only 38 holds the full range.
        size_t cap;
        bool complete;
        size_t used;
    } cases[] = {{0, false, 0},   {3, false, 0},   {4, false, 4},
                 {11, false, 10}, {37, false, 34}, {38, true, 38}};
    for (const auto& c : cases)
    {
        auto images = NewImages();
        uint8_t buf[64];
        // The 0xEE fill shows both rules: bytes past the cap keep it, and bytes between used and
        // the cap must become 0.
        std::memset(buf, 0xEE, sizeof buf);
        size_t used = 99;
        EXPECT_EQ(ORegisterMap::Encode(*images, 5050, 19, buf, c.cap, &used), c.complete) << c.cap;
        EXPECT_EQ(used, c.used) << c.cap;
        for (size_t i = c.cap; i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], 0xEE) << "byte " << i << " with cap " << c.cap;
        for (size_t i = used; i < c.cap; ++i)
            ASSERT_EQ(buf[i], 0x00) << "byte " << i << " with cap " << c.cap << " is zeroed";
    }
    EXPECT_EQ(ORegisterMap::ByteCountFor(5050, 19, *NewImages()), 38);
}

// Gives every configuration field a distinct, valid value.
void FillConfiguration(OImages& images)
{
    // n numbers the configuration entries in table order, so each field gets a value derived from
    // a different n.
    int n = 0;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        if ((def.m_nCategory & RC_CONFIG) == 0)
            continue;
        ++n;
        void* field = ORegisterMap::Field(def, images);
        switch (def.m_Cvt.m_eKind)
        {
        case CVT_FLOAT:
            *static_cast<float*>(field) = 0.25f * float(n) - 17.0f;
            break;
        case CVT_DOUBLE:
            *static_cast<double*>(field) = 1e-3 * n + 1e6;
            break;
        case CVT_INT32:
            *static_cast<int32_t*>(field) = -1000 * n - 7;
            break;
        case CVT_INT16:
            *static_cast<int16_t*>(field) = int16_t(300 + n);
            break;
        case CVT_ENUM:
            *static_cast<uint32_t*>(field) = uint32_t(n % def.m_Cvt.m_nParam);
            break;
        case CVT_BOOL:
            *static_cast<int32_t*>(field) = n % 2;
            break;
        case CVT_STRING:
        {
            // Builds text such as "T1-1101", unique per entry, and truncates it to the wire size
            // so the whole text fits without a NUL on the wire.
            std::string text = "T" + std::to_string(n) + "-" + std::to_string(def.m_nAddress);
            text.resize(std::min<size_t>(text.size(), def.m_nSize));
            // The capacity given is size+1 so the terminator fits within the field.
            CopyText(static_cast<char*>(field), def.m_nSize + 1u, text.c_str());
            break;
        }
        case CVT_RAW_WORD:
        // Raw words and the none kind keep their defaults.
        case CVT_NONE:
            break;
        }
    }
    // Set after the loop because 1101, the revision field, is itself a configuration entry and
    // received 300+n above. Revision 300 makes every gated entry count.
    images.m_Config.m_General.m_nFirmwareRevision = 300; // every variable supported
}

TEST(ORegisterMap, ConfigurationRoundTripsThroughEncodeAndDecode)
{
    auto source = NewImages();
    FillConfiguration(*source);
    auto target = NewImages();
    // Confirms that the fill changed something, so the later IsEqual proves a real transfer.
    ASSERT_FALSE(source->m_Config.IsEqual(target->m_Config));

    // The configuration category in its four runs: 1101..1443, each profile, 5001..5068.
    const struct
    {
        int first, last;
    } runs[] = {{1101, 1443}, {2001, 2351}, {3001, 3351}, {4001, 4351}, {5001, 5068}};
    int entries = 0;
    for (const auto& r : runs)
    {
        // The count is inclusive, so 2001..2351 gives 351 registers. The entry starting at 2351 is
        // included, because ranges select entries by start address.
        const int count = r.last - r.first + 1;
        uint8_t buf[ORegisterMap::kBufferSize];
        size_t produced = 0, consumed = 0;
        ASSERT_TRUE(ORegisterMap::Encode(*source, r.first, count, buf, sizeof buf, &produced));
        // Encode produces exactly the byte count ByteCountFor predicts, and Decode then consumes
        // all of it.
        EXPECT_EQ(int(produced), ORegisterMap::ByteCountFor(r.first, count, *source)) << r.first;
        ASSERT_TRUE(ORegisterMap::Decode(*target, r.first, count, buf, produced, &consumed));
        EXPECT_EQ(consumed, produced) << r.first;
        // IndexOf(first) to IndexOf(last) enumerates the entries of the run, and each one must be
        // a configuration entry.
        for (int i = ORegisterMap::IndexOf(r.first); i <= ORegisterMap::IndexOf(r.last); ++i)
        {
            EXPECT_TRUE(ORegisterMap::Entry(i).m_nCategory & RC_CONFIG);
            ++entries;
        }
    }
    EXPECT_EQ(entries, ORegisterMap::CountInCategory(RC_CONFIG));

    // Every configuration variable arrives with the same wire form.
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        if ((def.m_nCategory & RC_CONFIG) == 0)
            continue;
        // Forty bytes hold the largest entry, the 40-byte company name. Only the first m_nSize
        // bytes are compared.
        uint8_t a[40], b[40];
        ORegisterMap::Convert(def, *source, a, false);
        ORegisterMap::Convert(def, *target, b, false);
        EXPECT_EQ(Bytes(a, a + def.m_nSize), Bytes(b, b + def.m_nSize)) << def.m_nAddress;
    }
    EXPECT_TRUE(source->m_Config.IsEqual(target->m_Config));
    // The revision of 300 reaches the target only by decoding entry 1101 in the first run.
    EXPECT_EQ(target->m_Config.m_General.m_nFirmwareRevision, 300);
    EXPECT_EQ(target->m_Config.m_Profile[2].m_fFitFlowRate[1][14],
              source->m_Config.m_Profile[2].m_fFitFlowRate[1][14]);
}

} // namespace
