/*
 * Assembles the register map once, on first use. The order is the fixed rows of RegisterTable.def
 * below profile 1's base, then the generated entries of each meter profile, then the remaining
 * fixed rows, then a sentinel. Static assertions check the fixed rows and the profile layout at
 * compile time, and CheckDefs checks the assembled table. Because addresses strictly ascend,
 * lookups search by halving. Decode and Encode walk a block of addresses, moving each entry the
 * images' firmware revision holds between wire bytes and the field its accessor finds in an
 * OImages.
 */
#include "config/ORegisterMap.h"
#include "config/OImages.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace
{

// ---- the fixed rows -----------------------------------------------------------------------------

#define VORN_REGISTER(address, description, type, cvt, access, category, revision, field)          \
    MakeRegisterDef(address, description, type, cvt, access, category, revision,                   \
                    [](OImages& i) -> void* { return &i.field; }),
// Each row of RegisterTable.def becomes a MakeRegisterDef whose accessor is a captureless lambda
// returning the named field's address in the given images. The same file is included again below
// with a second macro body that static_asserts each field fits its converter.
constexpr ORegisterDef kFixedRows[] = {
#include "config/RegisterTable.def"
};

// Every field can hold what its converter moves (type and width, string room
// for the terminator).
#define VORN_REGISTER(address, description, type, cvt, access, category, revision, field)          \
    static_assert(FieldFitsConverter<decltype((std::declval<OImages&>().field))>(cvt),             \
                  "register " #address ": the field does not fit the converter");
#include "config/RegisterTable.def"

constexpr int kFixedRowCount = static_cast<int>(std::size(kFixedRows));

// Rows below the meter profiles (1001..1443); the others follow the profiles.
constexpr int CountLowRows()
{
    // Counts the rows below profile 1's base. Since the rows ascend (checked below), these are
    // exactly the first kLowRowCount rows, which is where the table is split for the profiles.
    int n = 0;
    for (const ORegisterDef& def : kFixedRows)
        n += def.m_nAddress < ORegisterMap::ProfileBase(1) ? 1 : 0;
    return n;
}
constexpr int kLowRowCount = CountLowRows();

constexpr bool FixedRowsAscending()
{
    // Each row must start at or after the previous row's end: a 4-byte row at 1001 spans 1001 and
    // 1002, so the next row may start at 1003 at the earliest.
    for (int i = 1; i < kFixedRowCount; ++i)
        if (kFixedRows[i].m_nAddress < kFixedRows[i - 1].m_nAddress + kFixedRows[i - 1].Registers())
            return false;
    return true;
}

constexpr bool FixedRowsConsistent()
{
    // Checks that the type code fits the converter, the size is nonzero, the access class is
    // known, an accessor exists and the revision is one of the two. Categories are checked only by
    // CheckDefs on the assembled table.
    for (const ORegisterDef& def : kFixedRows)
        if (!TypeFitsConverter(def.m_nType, def.m_Cvt) || def.m_nSize == 0 ||
            def.m_nAccess > RA_SWITCHED_OUTPUTS || def.m_pData == nullptr ||
            (def.m_nMinRevision != REV_100 && def.m_nMinRevision != REV_300))
            return false;
    return true;
}

static_assert(kFixedRowCount == ORegisterMap::kFixedCount, "RegisterTable.def must hold 227 rows");
static_assert(kFixedRows[0].m_nAddress == 1001, "the map starts at 1001");
static_assert(kFixedRows[kFixedRowCount - 1].m_nAddress == 5813, "the map ends at 5813");
static_assert(FixedRowsAscending(), "RegisterTable.def: rows out of order or overlapping");
static_assert(FixedRowsConsistent(), "RegisterTable.def: type, converter or access inconsistent");
// The generated profile block goes between the low and high rows, so the last low row must end by
// profile 1's base and the first high row must start past the last profile's span.
static_assert(kFixedRows[kLowRowCount - 1].m_nAddress + kFixedRows[kLowRowCount - 1].Registers() <=
                  ORegisterMap::ProfileBase(1),
              "the rows before the profiles must end before 2001");
static_assert(kFixedRows[kLowRowCount].m_nAddress >=
                  ORegisterMap::ProfileBase(ORegisterMap::kProfiles) + ORegisterMap::kProfileSpan,
              "the rows after the profiles must start after 4352");

// ---- the meter-profile rule ---------------------------------------------------------------------

// How the point number k enters a description.
enum OProfileNumbering : uint8_t
{
    PN_NONE,   // text + " (n)"
    PN_NUMBER, // text + k in decimal + " (n)"
    PN_LETTER, // text + letter A.. for k = 1.. + " (n)"
};

// One line of the profile table: entries at B + offset + stride x (k-1),
// k = 1..count, each bound to a field of m_Profile[n-1] chosen by k.
struct OProfileGroup
{
    int m_nOffset;
    int m_nStride;
    int m_nCount;
    const char* m_pszText; // the profile-1 text without " (1)" and without k
    OProfileNumbering m_eNumbering;
    uint8_t m_nType;
    OConverter m_Cvt;
    uint8_t m_nAccess;
    OFieldAccessor (*m_pfnField)(int nProfile, int k); // nProfile 1..3, k 1..count
};

// One accessor function per profile and point: Get(profile, k) names the field.
template <auto Get, int kPoints, OConverter kCvt> struct OProfileBinder
{
    // Get's return type is the only place a profile field's type is known, so its fit to the
    // converter is checked here.
    static_assert(FieldFitsConverter<decltype(Get(std::declval<OCfgProfile&>(), 1))>(kCvt),
                  "meter-profile field does not fit its converter");

    // N is the profile index counted from 0 and K the point counted from 0; Get takes the point
    // counted from 1.
    template <int N, int K> static void* Access(OImages& i)
    {
        return &Get(i.m_Config.m_Profile[N], K + 1);
    }
    template <size_t... I>
    static constexpr std::array<OFieldAccessor, sizeof...(I)> Make(std::index_sequence<I...>)
    {
        return {{&Access<int(I) / kPoints, int(I) % kPoints>...}};
    }
    static constexpr std::array<OFieldAccessor, ORegisterMap::kProfiles* kPoints> kAccessors =
        Make(std::make_index_sequence<ORegisterMap::kProfiles * kPoints>{});

    // An OFieldAccessor is a plain function pointer with no room for the profile or point, so each
    // pair has its own instantiation. At(2, 3) with 8 points reads kAccessors[10]. nProfile must
    // be 1..kProfiles and k must be 1..kPoints, as neither is checked.
    static OFieldAccessor At(int nProfile, int k)
    {
        return kAccessors[(nProfile - 1) * kPoints + k - 1];
    }
};

// clang-format off
// A group: offset, stride, count, text, numbering, type, converter, access,
// field of m_Profile[n-1] in terms of k (counted from 1).
#define VORN_PROFILE(offset, stride, count, text, numbering, type, cvt, access, field)             \
    OProfileGroup{offset, stride, count, text, numbering, type, cvt, access,                       \
                  &OProfileBinder<+[](OCfgProfile& p, [[maybe_unused]] int k) -> auto&             \
                                  { return p.field; },                                             \
                                  count, cvt>::At},

// Offsets count registers from the profile's base B, and an entry's address is B + offset + stride
// × (k−1). The six curve-fit groups share stride 12 with offsets two apart, so their points
// interleave: forward K-factor point 2 sits at B+184, after reverse flow-rate point 1 at B+182.
constexpr OProfileGroup kProfileGroups[] = {
VORN_PROFILE(  0,  0,  1, "Meter Profile: Profile Name",                                PN_NONE,   RT_STRING, CvtString(10), RA_PARAMETER,        m_szName)
VORN_PROFILE( 10,  0,  1, "Meter Profile: Viscosity of first calibration point",        PN_NONE,   RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fCalViscosity[0])
VORN_PROFILE( 12,  0,  1, "Meter Profile: Temperature of first calibration point",      PN_NONE,   RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fCalTemperature[0])
VORN_PROFILE( 14,  0,  1, "Meter Profile: Viscosity of second calibration point",       PN_NONE,   RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fCalViscosity[1])
VORN_PROFILE( 16,  0,  1, "Meter Profile: Temperature of second calibration point",     PN_NONE,   RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fCalTemperature[1])
VORN_PROFILE( 18,  0,  1, "Meter Profile: Constant A in Compensation Equation",         PN_NONE,   RT_DOUBLE, CvtDouble,     RA_WEIGHTS_MEASURES, m_dConstA)
VORN_PROFILE( 22,  0,  1, "Meter Profile: Constant B in Compensation Equation",         PN_NONE,   RT_DOUBLE, CvtDouble,     RA_WEIGHTS_MEASURES, m_dConstB)
VORN_PROFILE( 26,  0,  1, "Meter Profile: Use viscosity vs. temperature data points",   PN_NONE,   RT_BOOL,   CvtBool,       RA_WEIGHTS_MEASURES, m_bUseViscosityPoints)
VORN_PROFILE( 30,  4,  8, "Meter Profile: Meter Coefficient ",                          PN_LETTER, RT_DOUBLE, CvtDouble,     RA_WEIGHTS_MEASURES, m_dForward[k - 1])
VORN_PROFILE( 62,  4,  8, "Meter Profile: Meter Coefficient ",                          PN_LETTER, RT_DOUBLE, CvtDouble,     RA_WEIGHTS_MEASURES, m_dReverse[k - 1])
VORN_PROFILE( 94,  0,  1, "Meter Profile: Fault Reynolds Number",                       PN_NONE,   RT_DOUBLE, CvtDouble,     RA_WEIGHTS_MEASURES, m_dReFault)
VORN_PROFILE( 98,  0,  1, "Meter Profile: Low Limit Reynolds Number",                   PN_NONE,   RT_DOUBLE, CvtDouble,     RA_WEIGHTS_MEASURES, m_dReLow)
VORN_PROFILE(102,  0,  1, "Meter Profile: High Limit Reynolds Number",                  PN_NONE,   RT_DOUBLE, CvtDouble,     RA_WEIGHTS_MEASURES, m_dReHigh)
VORN_PROFILE(106,  2, 10, "Meter Profile: Low Look-up K-Factor Point ",                 PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_Lookup[k - 1].m_fKFactor)
VORN_PROFILE(126,  2, 10, "Meter Profile: Low Look-up Flow Rate Point ",                PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_Lookup[k - 1].m_fFlowRate)
VORN_PROFILE(146,  2, 10, "Meter Profile: Low Look-up Viscosity Point ",                PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_Lookup[k - 1].m_fViscosity)
VORN_PROFILE(166,  0,  1, "Meter Profile: High Look-up K-Factor Point 1",               PN_NONE,   RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_Lookup[10].m_fKFactor)
VORN_PROFILE(168,  0,  1, "Meter Profile: High Look-up Flow Rate Point 1",              PN_NONE,   RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_Lookup[10].m_fFlowRate)
VORN_PROFILE(170,  0,  1, "Meter Profile: High Look-up Viscosity Point 1",              PN_NONE,   RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_Lookup[10].m_fViscosity)
VORN_PROFILE(172, 12, 15, "Meter Profile: Forward Curvefit K-FactorPoint ",             PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fFitKFactor[0][k - 1])
VORN_PROFILE(174, 12, 15, "Meter Profile: Forward Curvefit ViscosityPoint ",            PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fFitViscosity[0][k - 1])
VORN_PROFILE(176, 12, 15, "Meter Profile: Forward Curvefit Flow RatePoint ",            PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fFitFlowRate[0][k - 1])
VORN_PROFILE(178, 12, 15, "Meter Profile: Reverse Curvefit K-FactorPoint ",             PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fFitKFactor[1][k - 1])
VORN_PROFILE(180, 12, 15, "Meter Profile: Reverse Curvefit ViscosityPoint ",            PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fFitViscosity[1][k - 1])
VORN_PROFILE(182, 12, 15, "Meter Profile: Reverse Curvefit Flow RatePoint ",            PN_NUMBER, RT_FLOAT,  CvtFloat,      RA_WEIGHTS_MEASURES, m_fFitFlowRate[1][k - 1])
};
// clang-format on
#undef VORN_PROFILE

// The profile rule checked at compile time: 150 entries per profile, in
// address order without overlap, spanning B..B+351 and 688 bytes.
struct OProfileSlot
{
    int m_nOffset;
    int m_nSize;
};
constexpr int CountProfileEntries()
{
    int n = 0;
    for (const OProfileGroup& g : kProfileGroups)
        n += g.m_nCount;
    return n;
}
static_assert(CountProfileEntries() == ORegisterMap::kProfileEntries, "a profile has 150 entries");

constexpr std::array<OProfileSlot, ORegisterMap::kProfileEntries> ProfileSlots()
{
    // Expands each group into one slot per point, holding its offset and wire size, then sorts the
    // slots by offset so ProfileRuleHolds can compare neighbours.
    std::array<OProfileSlot, ORegisterMap::kProfileEntries> slots{};
    int n = 0;
    for (const OProfileGroup& g : kProfileGroups)
        for (int k = 1; k <= g.m_nCount; ++k)
            slots[n++] = {g.m_nOffset + g.m_nStride * (k - 1), g.m_Cvt.Size()};
    std::sort(slots.begin(), slots.end(),
              [](const OProfileSlot& a, const OProfileSlot& b)
              { return a.m_nOffset < b.m_nOffset; });
    return slots;
}
constexpr bool ProfileRuleHolds()
{
    constexpr auto slots = ProfileSlots();
    int bytes = 0;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        bytes += slots[i].m_nSize;
        // A slot overlaps when it starts before the previous slot's offset plus its register
        // count, ceil(size / 2): a double at offset 18 occupies 18..21, so the next slot may start
        // at 22 at the earliest.
        if (i > 0 && slots[i].m_nOffset < slots[i - 1].m_nOffset + (slots[i - 1].m_nSize + 1) / 2)
            return false;
    }
    const OProfileSlot& last = slots.back();
    // The first slot must start at offset 0, the last must end exactly at kProfileSpan, and the
    // sizes must sum to kProfileBytes.
    return slots.front().m_nOffset == 0 &&
           last.m_nOffset + (last.m_nSize + 1) / 2 == ORegisterMap::kProfileSpan &&
           bytes == ORegisterMap::kProfileBytes;
}
static_assert(ProfileRuleHolds(), "profile table: overlap, or not B..B+351 and 688 bytes");

// ---- the assembled table ------------------------------------------------------------------------

bool CheckDefs(const ORegisterDef* defs, int count, std::string* pWhy);

// The longest profile description: a group's text, a point's number (two
// digits at most) or letter, and " (P)".
constexpr size_t kProfileTextSize = 64;
constexpr bool ProfileTextsFit()
{
    // Room needed is the text, up to two digits of k, the four characters " (P)" and the
    // terminator; a count over 99 would need a third digit.
    for (const OProfileGroup& g : kProfileGroups)
        if (std::char_traits<char>::length(g.m_pszText) + 2 + 4 + 1 > kProfileTextSize ||
            g.m_nCount > 99)
            return false;
    return true;
}
static_assert(ProfileTextsFit(), "a profile description is longer than kProfileTextSize");
static_assert(ORegisterMap::kProfiles <= 9, "a profile's number is one digit");

struct OTable
{
    // kCount entries, plus the sentinel at index kCount.
    std::array<ORegisterDef, ORegisterMap::kCount + 1> m_Defs{};
    // The descriptions of the profile entries, made in place: every program
    // builds the table at its start (vornctl for each value it reads). Each
    // is written before it is read.
    std::array<std::array<char, kProfileTextSize>,
               ORegisterMap::kProfiles * ORegisterMap::kProfileEntries>
        m_Texts;
    size_t m_nTexts = 0;

    OTable()
    {
        // Adds the low rows, then the profiles in order, then the remaining rows, which keeps the
        // table in the ascending address order the halving lookups need.
        int n = 0;
        for (int i = 0; i < kLowRowCount; ++i)
            m_Defs[n++] = kFixedRows[i];
        for (int nProfile = 1; nProfile <= ORegisterMap::kProfiles; ++nProfile)
            n = AddProfile(nProfile, n);
        for (int i = kLowRowCount; i < kFixedRowCount; ++i)
            m_Defs[n++] = kFixedRows[i];
        assert(n == ORegisterMap::kCount);
        m_Defs[n] = ORegisterDef{};
        m_Defs[n].m_nAddress = REGISTER_END;
        // Runs only when assertions are enabled; CheckInvariants runs the same check on demand.
        assert(CheckDefs(m_Defs.data(), ORegisterMap::kCount, nullptr));
    }

    // "TEXT" + k's number or letter + " (P)"
    const char* MakeText(const OProfileGroup& g, int nProfile, int k)
    {
        // Each call takes the next of the kProfiles × kProfileEntries slots, so there must be
        // exactly one call per generated entry. The pointer stays valid as long as the static
        // table does.
        char* text = m_Texts[m_nTexts++].data();
        size_t length = std::char_traits<char>::length(g.m_pszText);
        std::memcpy(text, g.m_pszText, length);
        // For profile 2, point 10 of a numbered group gives "...Point 10 (2)". For profile 1, k =
        // 3 of a lettered group gives "Meter Profile: Meter Coefficient C (1)".
        if (g.m_eNumbering == PN_NUMBER)
        {
            if (k >= 10)
                text[length++] = static_cast<char>('0' + k / 10);
            text[length++] = static_cast<char>('0' + k % 10);
        }
        else if (g.m_eNumbering == PN_LETTER)
            text[length++] = static_cast<char>('A' + k - 1);
        // nProfile is written as one digit, which the static_assert kProfiles <= 9 ensures.
        for (const char c : {' ', '(', static_cast<char>('0' + nProfile), ')'})
            text[length++] = c;
        text[length] = '\0';
        return text;
    }

    // Appends the 150 entries of profile nProfile (1..3) in address order.
    int AddProfile(int nProfile, int n)
    {
        const int first = n;
        const int base = ORegisterMap::ProfileBase(nProfile);
        for (const OProfileGroup& g : kProfileGroups)
        {
            // Every profile entry gets RC_CONFIG and REV_100; only the address, description and
            // accessor vary with profile and point.
            for (int k = 1; k <= g.m_nCount; ++k)
                m_Defs[n++] = MakeRegisterDef(
                    static_cast<uint16_t>(base + g.m_nOffset + g.m_nStride * (k - 1)),
                    MakeText(g, nProfile, k), g.m_nType, g.m_Cvt, g.m_nAccess, RC_CONFIG, REV_100,
                    g.m_pfnField(nProfile, k));
        }
        // The curve-fit groups interleave point by point; order by address
        // (no two entries share one).
        std::sort(m_Defs.begin() + first, m_Defs.begin() + n,
                  [](const ORegisterDef& a, const ORegisterDef& b)
                  { return a.m_nAddress < b.m_nAddress; });
        return n;
    }
};

const OTable& Table()
{
    // Built on the first call; a function-local static is initialised only once, even when the
    // first calls are concurrent.
    static const OTable table;
    return table;
}

bool Fail(std::string* pWhy, int index, const ORegisterDef& def, const char* what)
{
    // Writes "entry i (address a): what" into *pWhy when one is given, and returns false so each
    // check can return it directly.
    if (pWhy)
        *pWhy = "entry " + std::to_string(index) + " (address " + std::to_string(def.m_nAddress) +
                "): " + what;
    return false;
}

bool CheckDefs(const ORegisterDef* defs, int count, std::string* pWhy)
{
    for (int i = 0; i < count; ++i)
    {
        const ORegisterDef& def = defs[i];
        if (def.m_nAddress == REGISTER_END)
            return Fail(pWhy, i, def, "sentinel before the end");
        if (def.m_pData == nullptr)
            return Fail(pWhy, i, def, "no field");
        if (def.m_Cvt.m_eKind == CVT_NONE || def.m_nSize == 0 || def.m_nSize != def.m_Cvt.Size())
            return Fail(pWhy, i, def, "no converter or size not that of the converter");
        if (!TypeFitsConverter(def.m_nType, def.m_Cvt))
            return Fail(pWhy, i, def, "type code does not fit the converter");
        if (def.m_nAccess > RA_SWITCHED_OUTPUTS)
            return Fail(pWhy, i, def, "unknown access class");
        // Only four category values are accepted: config, present, both together, or single.
        // RC_SINGLE combined with any other bit is refused.
        if (def.m_nCategory != RC_CONFIG && def.m_nCategory != RC_PRESENT &&
            def.m_nCategory != (RC_CONFIG | RC_PRESENT) && def.m_nCategory != RC_SINGLE)
            return Fail(pWhy, i, def, "unknown category");
        if (def.m_nMinRevision != REV_100 && def.m_nMinRevision != REV_300)
            return Fail(pWhy, i, def, "unknown revision");
        if (def.m_pszDescription == nullptr || *def.m_pszDescription == '\0')
            return Fail(pWhy, i, def, "no description");
        // Each entry must start past the previous one's span; the search by halving relies on
        // this.
        if (i > 0 && def.m_nAddress < defs[i - 1].m_nAddress + defs[i - 1].Registers())
            return Fail(pWhy, i, def, "not above the previous entry's span");
    }
    const ORegisterDef& end = defs[count];
    // The entry after the last must be all zero apart from the REGISTER_END address, exactly as
    // OTable's constructor writes it.
    if (end.m_nAddress != REGISTER_END || end.m_pData != nullptr || end.m_Cvt.m_eKind != CVT_NONE ||
        end.m_nAccess != 0 || end.m_nType != 0 || end.m_nSize != 0 || end.m_nCategory != 0 ||
        end.m_nMinRevision != 0 || end.m_pszDescription != nullptr)
        return Fail(pWhy, count, end, "no sentinel after the last entry");
    return true;
}

// ---- byte order ---------------------------------------------------------------------------------

uint32_t GetBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint16_t GetBE16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
void PutBE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

} // namespace

// ---- lookups ------------------------------------------------------------------------------------

int ORegisterMap::GetCount()
{
    // Found by scanning to the sentinel.
    static const int count = []
    {
        // Scanned once and then cached; for the table as built, this equals kCount.
        int n = 0;
        while (Table().m_Defs[n].m_nAddress != REGISTER_END)
            ++n;
        return n;
    }();
    return count;
}

const ORegisterDef& ORegisterMap::Entry(int index)
{
    const OTable& t = Table();
    // An index outside 0..kCount-1 gives the sentinel rather than failing, so callers can test
    // IsSentinel.
    if (index < 0 || index >= kCount)
        return t.m_Defs[kCount];
    return t.m_Defs[index];
}

// The table is in strictly ascending address order, so the lookups search it
// by halving: the walks look up every address of a block, and a linear scan
// there made the poll cost far more than the exchange on the wire.
static const ORegisterDef* FirstAbove(const ORegisterDef* begin, const ORegisterDef* end,
                                      int address)
{
    // upper_bound gives the first entry starting above the address; the entry just before it is
    // the last one starting at or below it.
    return std::upper_bound(begin, end, address,
                            [](int a, const ORegisterDef& d) { return a < int(d.m_nAddress); });
}

const ORegisterDef* ORegisterMap::FindByAddress(int address)
{
    const OTable& t = Table();
    const ORegisterDef* begin = t.m_Defs.data();
    const ORegisterDef* above = FirstAbove(begin, begin + kCount, address);
    // Only an exact start address matches, so the second register of a 4-byte entry gives nullptr.
    if (above == begin || int((above - 1)->m_nAddress) != address)
        return nullptr;
    return above - 1;
}

int ORegisterMap::IndexOf(int address)
{
    // The entry containing the address: the last one starting at or below
    // it (entry 0 for anything lower); none at or beyond the sentinel.
    if (address >= REGISTER_END)
        return -1;
    const OTable& t = Table();
    const ORegisterDef* above = FirstAbove(t.m_Defs.data(), t.m_Defs.data() + kCount, address);
    // An address inside an entry's span maps to that entry: for a 4-byte entry at A, A+1 gives its
    // index too. Any address below the first entry gives 0.
    return above == t.m_Defs.data() ? 0 : int(above - t.m_Defs.data()) - 1;
}

bool ORegisterMap::IsSupported(const ORegisterDef& def, const OImages& images)
{
    return IsSupported(def, int(images.m_Config.m_General.m_nFirmwareRevision));
}

bool ORegisterMap::IsSupported(const ORegisterDef& def, int revision)
{
    // The register at kFirmwareAddress counts as supported at any revision the images hold. Every
    // other entry needs the revision to reach its minimum: a revision-200 unit holds the REV_100
    // entries but not the REV_300 ones.
    return def.m_nAddress == kFirmwareAddress || int(def.m_nMinRevision) <= revision;
}

int ORegisterMap::ByteCountFor(int start, int count, const OImages& images)
{
    // The first and last addresses map to the entries containing them, so a block starting inside
    // an entry counts that whole entry. The result is 0 when either address is at or past the
    // sentinel. Unsupported entries add nothing.
    const int i = IndexOf(start);
    const int j = IndexOf(start + count - 1);
    if (i < 0 || i >= kCount || j < 0 || j >= kCount)
        return 0;
    int bytes = 0;
    for (int k = i; k <= j; ++k)
        if (IsSupported(Entry(k), images))
            bytes += Entry(k).m_nSize;
    return bytes;
}

int ORegisterMap::CountInCategory(uint8_t mask)
{
    int n = 0;
    for (int i = 0; i < kCount; ++i)
        n += (Entry(i).m_nCategory & mask) != 0 ? 1 : 0;
    return n;
}

void* ORegisterMap::Field(const ORegisterDef& def, OImages& images)
{
    return def.m_pData ? def.m_pData(images) : nullptr;
}

bool ORegisterMap::CheckInvariants(std::string* pWhy)
{
    const OTable& t = Table();
    int n = 0;
    // Bounded by kCount, so when no sentinel is where expected the count stops at kCount + 1
    // instead of reading past the array.
    while (n <= kCount && t.m_Defs[n].m_nAddress != REGISTER_END)
        ++n;
    if (n != kCount)
    {
        if (pWhy)
            *pWhy = "the map holds " + std::to_string(n) + " entries, not 677";
        return false;
    }
    return CheckDefs(t.m_Defs.data(), kCount, pWhy);
}

// ---- converters ---------------------------------------------------------------------------------

void ORegisterMap::ReadField(const OConverter& cvt, void* field, const uint8_t* wire)
{
    switch (cvt.m_eKind)
    {
    case CVT_FLOAT:
    case CVT_INT32:
    {
        // The big-endian bytes are assembled into a native integer and copied into the field bit
        // for bit, so a float field receives the exact bit pattern sent.
        const uint32_t v = GetBE32(wire);
        std::memcpy(field, &v, 4);
        break;
    }
    case CVT_DOUBLE:
    {
        // The first four wire bytes become the upper 32 bits.
        const uint64_t v = uint64_t(GetBE32(wire)) << 32 | GetBE32(wire + 4);
        std::memcpy(field, &v, 8);
        break;
    }
    case CVT_INT16:
    {
        const uint16_t v = GetBE16(wire);
        std::memcpy(field, &v, 2);
        break;
    }
    case CVT_ENUM:
    {
        uint32_t v = GetBE16(wire);
        // Out-of-range indexes are clamped to the last name: with 4 names, wire 00 07 stores 3. A
        // parameter of 0 leaves the value as sent.
        if (cvt.m_nParam > 0 && v > uint32_t(cvt.m_nParam - 1))
            v = cvt.m_nParam - 1;
        std::memcpy(field, &v, 4);
        break;
    }
    case CVT_BOOL:
    {
        // Any nonzero byte reads as 1, so 00 01 and 01 00 both give 1.
        const int32_t v = (wire[0] != 0 || wire[1] != 0) ? 1 : 0;
        std::memcpy(field, &v, 4);
        break;
    }
    case CVT_STRING:
    {
        char* text = static_cast<char*>(field);
        std::memcpy(text, wire, cvt.m_nParam);
        // Writes m_nParam + 1 bytes with the terminator at index m_nParam, which is the room
        // FieldFitsConverter requires.
        text[cvt.m_nParam] = '\0';
        break;
    }
    case CVT_RAW_WORD:
    {
        // Low byte first: wire 10 27 gives 0x2710, which is 10000.
        const int32_t v = int32_t(wire[0]) + 256 * int32_t(wire[1]);
        std::memcpy(field, &v, 4);
        break;
    }
    case CVT_NONE:
        break;
    }
}

void ORegisterMap::WriteField(const OConverter& cvt, void* field, uint8_t* wire)
{
    switch (cvt.m_eKind)
    {
    case CVT_FLOAT:
    case CVT_INT32:
    {
        uint32_t v;
        std::memcpy(&v, field, 4);
        PutBE32(wire, v);
        break;
    }
    case CVT_DOUBLE:
    {
        uint64_t v;
        std::memcpy(&v, field, 8);
        PutBE32(wire, uint32_t(v >> 32));
        PutBE32(wire + 4, uint32_t(v));
        break;
    }
    case CVT_INT16:
    {
        uint16_t v;
        std::memcpy(&v, field, 2);
        PutBE16(wire, v);
        break;
    }
    case CVT_ENUM:
    {
        // The field itself is clamped before it is sent.
        uint32_t v;
        std::memcpy(&v, field, 4);
        // With 4 names, a stored 9 becomes 3 in the field and goes out as 00 03.
        if (cvt.m_nParam > 0 && v > uint32_t(cvt.m_nParam - 1))
        {
            v = cvt.m_nParam - 1;
            std::memcpy(field, &v, 4);
        }
        PutBE16(wire, uint16_t(v));
        break;
    }
    case CVT_BOOL:
    {
        int32_t v;
        std::memcpy(&v, field, 4);
        wire[0] = v != 0 ? 1 : 0; // the value 1, low byte first
        wire[1] = 0;
        break;
    }
    case CVT_STRING:
        // Exactly m_nParam bytes go out and the terminator does not. A fixed text holds zeros
        // after its terminator, so a short text arrives zero-padded.
        std::memcpy(wire, field, cvt.m_nParam);
        break;
    case CVT_RAW_WORD:
    {
        int32_t v;
        std::memcpy(&v, field, 4);
        // Only the low 16 bits go out: 70000 is sent as 70 11 and reads back as 4464.
        wire[0] = uint8_t(v & 0xFF); // low byte first
        wire[1] = uint8_t((v >> 8) & 0xFF);
        break;
    }
    case CVT_NONE:
        break;
    }
}

bool ORegisterMap::Convert(const ORegisterDef& def, OImages& images, uint8_t* wire, bool bReading)
{
    void* field = Field(def, images);
    // Fails for the sentinel, whose accessor is null and whose converter is CVT_NONE. bReading
    // picks ReadField (wire into field) or WriteField (field into wire, which can also clamp an
    // enum field).
    if (field == nullptr || def.m_Cvt.m_eKind == CVT_NONE)
        return false;
    if (bReading)
        ReadField(def.m_Cvt, field, wire);
    else
        WriteField(def.m_Cvt, field, wire);
    return true;
}

// ---- the two walks ------------------------------------------------------------------------------

bool ORegisterMap::Decode(OImages& images, int start, int count, const uint8_t* buf, size_t len,
                          size_t* pUsed)
{
    size_t pos = 0;
    bool bComplete = true;
    // The walk advances by addresses, not bytes. An address that starts no entry moves on by one.
    // An entry moves on by its register count whether or not the revision holds it, but only held
    // entries take bytes from buf. A held 4-byte entry followed by a held 2-byte entry takes 6
    // bytes and 3 addresses.
    for (int offset = 0; offset < count;)
    {
        const ORegisterDef* def = FindByAddress(start + offset);
        if (def == nullptr)
        {
            ++offset;
            continue;
        }
        if (IsSupported(*def, images))
        {
            // len - pos never underflows, since pos never passes len. On a short buffer the walk
            // stops, *pUsed reports the bytes consumed, and the result is false.
            if (def->m_nSize > len - pos)
            {
                bComplete = false;
                break;
            }
            // Write-only entries still consume their bytes, which keeps the following entries
            // aligned, but their fields are left unchanged.
            if (def->m_nAccess != RA_WRITE_ONLY && def->m_pData != nullptr)
                ReadField(def->m_Cvt, def->m_pData(images), buf + pos);
            pos += def->m_nSize;
        }
        offset += def->Registers();
    }
    if (pUsed)
        *pUsed = pos;
    return bComplete;
}

bool ORegisterMap::Encode(OImages& images, int start, int count, uint8_t* buf, size_t cap,
                          size_t* pUsed)
{
    // The whole capacity is zeroed first, so every byte past *pUsed is zero.
    if (cap > 0)
        std::memset(buf, 0, cap);
    size_t pos = 0;
    bool bComplete = true;
    for (int offset = 0; offset < count;)
    {
        const ORegisterDef* def = FindByAddress(start + offset);
        // An unsupported entry moves on one address at a time. Its later addresses start no entry,
        // so they are skipped as well, and it writes no bytes.
        if (def == nullptr || !IsSupported(*def, images))
        {
            ++offset;
            continue;
        }
        if (def->m_nSize > cap - pos)
        {
            bComplete = false;
            break;
        }
        // Goes through WriteField, which can clamp enum fields in images, so encoding may change
        // the images it reads.
        Convert(*def, images, buf + pos, false);
        pos += def->m_nSize;
        offset += def->Registers();
    }
    if (pUsed)
        *pUsed = pos;
    return bComplete;
}
