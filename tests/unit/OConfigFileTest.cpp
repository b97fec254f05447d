// The .mtr file form: layout of the newest form, the three older
// forms, rejected inputs and the file operations.
//
// The expected byte images are built here from tables of the documented field
// layout (one row per field, in file order), independently of the
// implementation's Serialize code.
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "config/OArchive.h"
#include "config/OConfigImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// ---- a reference to one field of an image --------------------------------------

struct Ref
{
    // Which accessor a field uses; NONE fields hold no memory, so encoding writes the pad byte for
    // them and comparisons skip them.
    enum Kind
    {
        NONE, // spare byte or a discarded version-1 profile
        I16,
        I32,
        U32,
        F32,
        F64,
        TEXT,
        CHAR // a spare byte kept in memory
    } kind = NONE;
    // Points at the field inside a particular OConfigImage, so a Ref is only valid while that
    // image lives and must be rebuilt for each image through Slot::ref.
    void* p = nullptr;
    size_t size = 0; // bytes in memory
};

// One overload per field type, so the F and FI macros pick the kind and memory size from the
// member's C++ type with no per-field code.
Ref R(int16_t& x)
{
    return {Ref::I16, &x, 2};
}
Ref R(int32_t& x)
{
    return {Ref::I32, &x, 4};
}
Ref R(uint32_t& x)
{
    return {Ref::U32, &x, 4};
}
Ref R(float& x)
{
    return {Ref::F32, &x, 4};
}
Ref R(double& x)
{
    return {Ref::F64, &x, 8};
}
// For a fixed text, size is the whole character array N, which may be larger than the field's
// width in the file.
template <size_t N> Ref R(OFixedText<N>& x)
{
    return {Ref::TEXT, x.m_sz, N};
}

// Reads the integer as the unsigned type of its own width, so a negative value does not
// sign-extend: an int16_t of -2 gives 0xFFFE, and EncodeSlot then writes FE FF for a 2-byte field.
uint64_t GetInt(const Ref& r)
{
    switch (r.kind)
    {
    case Ref::I16:
        return static_cast<uint16_t>(*static_cast<int16_t*>(r.p));
    case Ref::I32:
        return static_cast<uint32_t>(*static_cast<int32_t*>(r.p));
    case Ref::U32:
        return *static_cast<uint32_t*>(r.p);
    default:
        ADD_FAILURE() << "not an integer";
        return 0;
    }
}

// Keeps only as many low bits of v as the member holds; Fill relies on this when it builds a value
// wider than the member.
void SetInt(const Ref& r, uint64_t v)
{
    switch (r.kind)
    {
    case Ref::I16:
        *static_cast<int16_t*>(r.p) = static_cast<int16_t>(static_cast<uint16_t>(v));
        break;
    case Ref::I32:
        *static_cast<int32_t*>(r.p) = static_cast<int32_t>(static_cast<uint32_t>(v));
        break;
    case Ref::U32:
        *static_cast<uint32_t*>(r.p) = static_cast<uint32_t>(v);
        break;
    default:
        ADD_FAILURE() << "not an integer";
    }
}

// CHAR spares and NONE slots are not integers here, even though a spare is one byte in memory.
bool IsInt(const Ref& r)
{
    return r.kind == Ref::I16 || r.kind == Ref::I32 || r.kind == Ref::U32;
}

// ---- the field tables ------------------------------------------------------------

struct Slot
{
    // Tests look fields up by these names, through OffsetOf and the name checks in IsUncompared
    // and IsFilesOwn, so renaming a slot changes which field those tests pick.
    std::string name; // unique within a form; the same field has the same name in every form
    size_t width;     // bytes in the file
    // Called with an image, returns a Ref into that image; the same table serves the source, the
    // target and any copy.
    std::function<Ref(OConfigImage&)> ref;
};

struct Form
{
    // In file order; the sum of widths up to a slot is its byte offset.
    std::vector<Slot> slots;
    // Each entry is the offset where the named section starts, compared whole against the spec
    // table in TablesMatchTheSpecSizes.
    std::vector<std::pair<std::string, size_t>> sections; // name, offset

    // Records the current total size, which is the offset of the next field to be added, so
    // Section must be called before that section's first Add.
    void Section(const std::string& name) { sections.push_back({name, Size()}); }
    void Add(std::string name, size_t width, std::function<Ref(OConfigImage&)> ref)
    {
        slots.push_back({std::move(name), width, std::move(ref)});
    }
    // A pad slot's Ref is NONE, so Encode fills it with the pad byte, Fill leaves it alone and
    // comparisons ignore it.
    void Pad(std::string name, size_t width)
    {
        Add(std::move(name), width, [](OConfigImage&) { return Ref{}; });
    }
    // Sums every width, giving the file length of the form, for example 2582 for CFG_VERSION_4.
    size_t Size() const
    {
        size_t n = 0;
        for (const Slot& s : slots)
            n += s.width;
        return n;
    }
    // Linear scan that adds widths until the name matches; an unknown name fails the current test
    // and returns 0.
    size_t OffsetOf(const std::string& name) const
    {
        size_t n = 0;
        for (const Slot& s : slots)
        {
            if (s.name == name)
                return n;
            n += s.width;
        }
        ADD_FAILURE() << "no field " << name;
        return 0;
    }
};

// F(width, expression): a field of the image `c`, named by its expression.
#define F(width, expr) Add(#expr, width, [](OConfigImage& c) { return R(c.expr); })
// FI: the same with an index captured into the name.
#define FI(width, label, expr)                                                                     \
    Add(StrPrintf(label, i), width, [=](OConfigImage& c) { return R(c.expr); })

// Builds the field table of one file form from its version code; versions differ only in the
// conditional rows, so one function covers all four.
Form MakeForm(uint32_t version)
{
    // Version 1 alone stores the diameter as an integer, lacks the density and Re fields and has
    // eight short profiles.
    const bool v1 = version == CFG_VERSION_1;
    // Versions 1 and 2 share the 2-byte integer pulse resolution; versions 3 and 4 have a 4-byte
    // float there.
    const bool v12 = v1 || version == CFG_VERSION_2;
    Form f;
    // Added by hand, not through F, so the slot has the fixed name "version" that the tests skip
    // or single out.
    f.Add("version", 4, [](OConfigImage& c) { return Ref{Ref::U32, &c.m_nVersion, 4}; });

    f.Section("security");
    f.F(7, m_Security.m_szSupervisor);
    f.F(7, m_Security.m_szParameterEntry);
    f.F(7, m_Security.m_szSwitchOutput);
    f.F(7, m_Security.m_szStatusInput);
    f.F(7, m_Security.m_szSecurityCodes);
    f.F(7, m_Security.m_szDateTime);
    f.F(7, m_Security.m_szSpare);
    f.F(7, m_Security.m_szEndBatch);
    f.F(7, m_Security.m_szResetTotalizer);
    f.F(7, m_Security.m_szWeightsMeasures);
    f.F(7, m_Security.m_szRequestedCode);
    f.F(29, m_Security.m_szSecurityId);

    f.Section("general");
    f.F(2, m_General.m_nFirmwareRevision);
    f.F(41, m_General.m_szCompanyName);
    f.F(41, m_General.m_szMeterLocation);
    f.F(9, m_General.m_szMeterId);
    // One byte in the file, though the member is wider; the PlantedValues case of 0x1FE shows that
    // only the low byte FE is written.
    f.F(1, m_General.m_bHighSpeed);
    // Same 4-byte width in both forms, so every later offset stays the same; the loader turns the
    // thousandths into the float, for example 2500 becomes 2.5.
    if (v1)
        f.F(4, m_General.m_nDiameterThousandths);
    else
        f.F(4, m_General.m_fMeterDiameter);
    f.F(2, m_General.m_nBlades);
    f.F(2, m_General.m_nUnitLength);
    f.F(2, m_General.m_nUnitVolume);
    f.F(2, m_General.m_nUnitTime);
    f.F(2, m_General.m_nUnitTemperature);
    if (!v1)
        f.F(2, m_General.m_nUnitDensity);
    f.F(1, m_General.m_bWMWriteProtect);
    f.F(1, m_General.m_bLoadPrinter);

    f.Section("flow");
    f.F(4, m_Flow.m_nMinFrequency);
    f.F(4, m_Flow.m_fKFactor);
    f.F(2, m_Flow.m_nCompensation);
    // The width differs (2 against 4), so every offset after this field moves by two bytes between
    // versions 2 and 3.
    if (v12)
        f.F(2, m_Flow.m_nPulseResolutionOld);
    else
        f.F(4, m_Flow.m_fPulseResolution);
    f.F(2, m_Flow.m_nBidirectional);
    f.F(4, m_Flow.m_nMaxDeltaFrequency);
    f.F(4, m_Flow.m_nMaxFrequencyChange);
    f.F(1, m_Flow.m_bCoilSwitching);
    f.F(2, m_Flow.m_nActiveProfile);
    f.F(2, m_Flow.m_nPickupCoils);
    if (!v1)
        f.F(4, m_Flow.m_fMaxKFactorChange);

    // Version 1 has eight profiles in the file, but the image holds three; the extra five are read
    // past and dropped.
    const int profiles = v1 ? 8 : 3;
    for (int i = 0; i < profiles; ++i)
    {
        f.Section(StrPrintf("profile%d", i + 1));
        // A version-1 profile is 173 bytes: 12 of name and spare, 16 of constants, 16 of
        // calibration points, 128 of forward and reverse values and 1 flag.
        if (i >= 3)
        {
            // Read and dropped: any bytes at all.
            f.Pad(StrPrintf("dropped profile %d", i + 1), 173);
            continue;
        }
        f.FI(11, "m_Profile[%d].m_szName", m_Profile[i].m_szName);
        // The spare byte after the name is in the file but is never loaded into m_cSpare, as
        // EveryFormLoadsItsFields checks.
        f.Pad(StrPrintf("profile %d spare", i), 1);
        f.FI(8, "m_Profile[%d].m_dConstA", m_Profile[i].m_dConstA);
        f.FI(8, "m_Profile[%d].m_dConstB", m_Profile[i].m_dConstB);
        f.FI(4, "m_Profile[%d].m_fCalTemperature[0]", m_Profile[i].m_fCalTemperature[0]);
        f.FI(4, "m_Profile[%d].m_fCalTemperature[1]", m_Profile[i].m_fCalTemperature[1]);
        f.FI(4, "m_Profile[%d].m_fCalViscosity[0]", m_Profile[i].m_fCalViscosity[0]);
        f.FI(4, "m_Profile[%d].m_fCalViscosity[1]", m_Profile[i].m_fCalViscosity[1]);
        for (int k = 0; k < 8; ++k)
            f.Add(StrPrintf("m_Profile[%d].m_dForward[%d]", i, k), 8,
                  [=](OConfigImage& c) { return R(c.m_Profile[i].m_dForward[k]); });
        for (int k = 0; k < 8; ++k)
            f.Add(StrPrintf("m_Profile[%d].m_dReverse[%d]", i, k), 8,
                  [=](OConfigImage& c) { return R(c.m_Profile[i].m_dReverse[k]); });
        if (!v1)
        {
            f.FI(8, "m_Profile[%d].m_dReFault", m_Profile[i].m_dReFault);
            f.FI(8, "m_Profile[%d].m_dReLow", m_Profile[i].m_dReLow);
            f.FI(8, "m_Profile[%d].m_dReHigh", m_Profile[i].m_dReHigh);
        }
        f.FI(1, "m_Profile[%d].m_bUseViscosityPoints", m_Profile[i].m_bUseViscosityPoints);
        // Version-1 profiles end here; later forms go on with the lookup and fit tables, which
        // makes a full profile 689 bytes (255 to 944).
        if (v1)
            continue;
        // Each lookup point is three floats, 12 bytes, stored point by point rather than as three
        // separate arrays.
        for (int k = 0; k < OCfgProfile::kLookupPoints; ++k)
        {
            f.Add(StrPrintf("m_Profile[%d].m_Lookup[%d].m_fFlowRate", i, k), 4,
                  [=](OConfigImage& c) { return R(c.m_Profile[i].m_Lookup[k].m_fFlowRate); });
            f.Add(StrPrintf("m_Profile[%d].m_Lookup[%d].m_fViscosity", i, k), 4,
                  [=](OConfigImage& c) { return R(c.m_Profile[i].m_Lookup[k].m_fViscosity); });
            f.Add(StrPrintf("m_Profile[%d].m_Lookup[%d].m_fKFactor", i, k), 4,
                  [=](OConfigImage& c) { return R(c.m_Profile[i].m_Lookup[k].m_fKFactor); });
        }
        // Two blocks of kFitPoints points, each point 12 bytes; the last float of profile 3 sits
        // at 1633 + 685, the profile's final four bytes.
        for (int d = 0; d < 2; ++d)
            for (int k = 0; k < OCfgProfile::kFitPoints; ++k)
            {
                f.Add(StrPrintf("m_Profile[%d].m_fFitKFactor[%d][%d]", i, d, k), 4,
                      [=](OConfigImage& c) { return R(c.m_Profile[i].m_fFitKFactor[d][k]); });
                f.Add(StrPrintf("m_Profile[%d].m_fFitViscosity[%d][%d]", i, d, k), 4,
                      [=](OConfigImage& c) { return R(c.m_Profile[i].m_fFitViscosity[d][k]); });
                f.Add(StrPrintf("m_Profile[%d].m_fFitFlowRate[%d][%d]", i, d, k), 4,
                      [=](OConfigImage& c) { return R(c.m_Profile[i].m_fFitFlowRate[d][k]); });
            }
    }

    f.Section("io");
    f.F(2, m_IO.m_nPulseSource[0]);
    f.F(2, m_IO.m_nPulseSource[1]);
    f.F(4, m_IO.m_dwLatchedMap[0]);
    f.F(4, m_IO.m_dwLatchedMap[1]);
    f.F(4, m_IO.m_dwInstantMap[0]);
    f.F(4, m_IO.m_dwInstantMap[1]);
    f.F(2, m_IO.m_nInputMap[0]);
    f.F(2, m_IO.m_nInputMap[1]);
    f.F(2, m_IO.m_nInputMap[2]);
    // Only version 4 has the pulse modes; they are the 4-byte difference between 2578 and 2582.
    if (version == CFG_VERSION_4)
    {
        f.F(2, m_IO.m_nPulseMode[0]);
        f.F(2, m_IO.m_nPulseMode[1]);
    }
    for (int i = 0; i < 2; ++i)
    {
        f.FI(2, "m_IO.m_Output[%d].m_nMode", m_IO.m_Output[i].m_nMode);
        f.FI(4, "m_IO.m_Output[%d].m_fLow", m_IO.m_Output[i].m_fLow);
        f.FI(4, "m_IO.m_Output[%d].m_fHigh", m_IO.m_Output[i].m_fHigh);
        f.FI(4, "m_IO.m_Output[%d].m_fGain", m_IO.m_Output[i].m_fGain);
        f.FI(4, "m_IO.m_Output[%d].m_fOffset", m_IO.m_Output[i].m_fOffset);
        f.FI(4, "m_IO.m_Output[%d].m_fCalValue", m_IO.m_Output[i].m_fCalValue);
    }
    f.F(2, m_IO.m_Input.m_nMode);
    f.F(4, m_IO.m_Input.m_fLow);
    f.F(4, m_IO.m_Input.m_fHigh);
    f.F(4, m_IO.m_Input.m_fGain);
    f.F(4, m_IO.m_Input.m_fOffset);
    f.F(9, m_IO.m_Input.m_szLabel);
    // The label's 9 bytes are followed by this spare, so m_bCalibrating is at 2424 and the planted
    // label ends 12345678, NUL, NUL, 01.
    f.Pad("input spare", 1);
    f.F(1, m_IO.m_Input.m_bCalibrating);

    f.Section("viscometer");
    f.F(4, m_Viscometer.m_fK0);
    f.F(4, m_Viscometer.m_fK1);
    f.F(4, m_Viscometer.m_fK2);
    f.F(4, m_Viscometer.m_fK18);
    f.F(4, m_Viscometer.m_fK19);
    for (int i = 0; i < 4; ++i)
        f.FI(4, "m_Viscometer.m_fV0[%d]", m_Viscometer.m_fV0[i]);
    for (int i = 0; i < 4; ++i)
        f.FI(4, "m_Viscometer.m_fV1[%d]", m_Viscometer.m_fV1[i]);
    for (int i = 0; i < 4; ++i)
        f.FI(4, "m_Viscometer.m_fV2[%d]", m_Viscometer.m_fV2[i]);
    f.F(4, m_Viscometer.m_fVScale);
    f.F(4, m_Viscometer.m_fKdScale);
    f.F(4, m_Viscometer.m_fUScale);
    f.F(4, m_Viscometer.m_fDefaultViscosity);
    f.F(1, m_Viscometer.m_bCorrectedDensity);
    if (!v1)
        f.F(4, m_Viscometer.m_fDefaultDensity);

    f.Section("temperature");
    f.F(2, m_Temperature.m_nSensorType);
    f.F(4, m_Temperature.m_fCalOffset);
    f.F(4, m_Temperature.m_fDefaultTemperature);

    f.Section("alarm limits");
    f.F(4, m_AlarmLimits.m_nMinFrequency);
    f.F(4, m_AlarmLimits.m_nMaxFrequency);
    f.F(4, m_AlarmLimits.m_fMinTemperature);
    f.F(4, m_AlarmLimits.m_fMaxTemperature);
    f.F(4, m_AlarmLimits.m_fMinViscosity);
    f.F(4, m_AlarmLimits.m_fMaxViscosity);
    f.F(4, m_AlarmLimits.m_fMinFlow);
    f.F(4, m_AlarmLimits.m_fMaxFlow);
    f.F(4, m_AlarmLimits.m_fMinCompFlow);
    f.F(4, m_AlarmLimits.m_fMaxCompFlow);
    f.F(4, m_AlarmLimits.m_fMin4To20);
    f.F(4, m_AlarmLimits.m_fMax4To20);

    f.Section("communication");
    f.F(2, m_Communication.m_nUnitId);
    f.F(2, m_Communication.m_nProtocol);
    f.F(2, m_Communication.m_nBaudRate);
    f.F(2, m_Communication.m_nParity);
    f.F(2, m_Communication.m_nRtsDelay);
    // An empty marker at the total size, so the section table also checks where the file ends.
    f.Section("end");
    return f;
}
#undef F
#undef FI

// Oldest first; loops over every form use this order, and the name arrays v1..v4 below follow it
// index by index.
const uint32_t kVersions[] = {CFG_VERSION_1, CFG_VERSION_2, CFG_VERSION_3, CFG_VERSION_4};

// The bytes of a field as documented: low-order bytes little-endian; texts
// as characters, NUL and NUL padding.
void EncodeSlot(std::string& out, const Slot& s, OConfigImage& image, uint8_t padByte)
{
    // Rebuilt for this image each time, because the slot stores only the accessor.
    const Ref r = s.ref(image);
    switch (r.kind)
    {
    case Ref::NONE:
        // Spare and dropped bytes take padByte, so a nonzero pad checks that the loader skips them
        // and does not read them into anything.
        out.append(s.width, static_cast<char>(padByte));
        return;
    case Ref::TEXT:
    {
        const char* text = static_cast<const char*>(r.p);
        // At most width - 1 characters are written, so the field always holds at least one NUL; an
        // 11-byte name of 11 letters is written as 10 letters and a NUL.
        const size_t len = strnlen(text, s.width - 1);
        out.append(text, len);
        out.append(s.width - len, '\0');
        return;
    }
    case Ref::F32:
    case Ref::F64:
    {
        uint64_t bits = 0;
        // Copies the value's bits and then writes the low width bytes; width matches size for
        // every float row, so all bytes go out.
        std::memcpy(&bits, r.p, r.size); // the host is little-endian (x86, ARM)
        for (size_t i = 0; i < s.width; ++i)
            out.push_back(static_cast<char>(bits >> (8 * i)));
        return;
    }
    default:
    {
        // Writes only the low width bytes: a uint32_t of 0x00AB0506 in a 2-byte field becomes 06
        // 05.
        const uint64_t v = GetInt(r);
        for (size_t i = 0; i < s.width; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    }
    }
}

// A whole file of `version`'s form from the image; the version slot is the
// code itself. Spare and dropped bytes are `padByte`.
std::string Encode(OConfigImage image, uint32_t version, uint8_t padByte = 0)
{
    // The image is a copy, so setting its version leaves the caller's image as it was, and the
    // version slot is written with the code being encoded.
    image.m_nVersion = version;
    std::string out;
    for (const Slot& s : MakeForm(version).slots)
        EncodeSlot(out, s, image, padByte);
    return out;
}

// Gives every field of the form a value of its own (seeded), active profile
// in range.
void Fill(OConfigImage& image, uint32_t version, int seed)
{
    // Fills only the fields this version's form holds, so a version-1 fill sets
    // m_nDiameterThousandths and leaves m_fMeterDiameter at its default.
    const Form form = MakeForm(version);
    int idx = 0;
    for (const Slot& s : form.slots)
    {
        // Counted for every slot, pads and version included, so idx is the field's 1-based row in
        // the form and each field gets a different value.
        ++idx;
        const Ref r = s.ref(image);
        // The version slot is set by Encode, and pads have no memory.
        if (s.name == "version" || r.kind == Ref::NONE)
            continue;
        if (r.kind == Ref::TEXT)
        {
            std::string t =
                StrPrintf("s%dn%dxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq", seed, idx);
            // Cut to width - 1, so the text fits the file field with its terminator, as EncodeSlot
            // will write it.
            t.resize(std::min(t.size(), s.width - 1));
            CopyText(static_cast<char*>(r.p), r.size, t.c_str());
        }
        else if (r.kind == Ref::F32)
            *static_cast<float*>(r.p) = static_cast<float>(seed * 1000 + idx) + 0.5f;
        else if (r.kind == Ref::F64)
            *static_cast<double*>(r.p) = seed * 1e6 + idx + 0.125;
        else
        {
            // Every byte of the file width distinct from zero.
            uint64_t v = 0;
            // Each byte is (seed*31 + idx*7 + b*13) % 250 + 1, in 1..250, never zero, so a file
            // byte the loader leaves unread cannot match a zero by chance; seed 1, idx 2, b 0
            // gives 46.
            for (size_t b = 0; b < s.width; ++b)
                v |= uint64_t((seed * 31 + idx * 7 + b * 13) % 250 + 1) << (8 * b);
            SetInt(r, v);
        }
    }
    // Set last, because the generated value would be out of range and loading would turn it into 0
    // (see ActiveProfileOutOfRangeBecomesZero), breaking every round trip.
    image.m_Flow.m_nActiveProfile = static_cast<int16_t>(seed % 3);
}

// Compares one field; integers over the file width only.
void ExpectSlotEqual(const Slot& s, OConfigImage& a, OConfigImage& b, const char* what)
{
    // Both Refs come from the same slot, so they have the same kind and a.kind decides for both.
    const Ref ra = s.ref(a), rb = s.ref(b);
    switch (ra.kind)
    {
    case Ref::NONE:
        return;
    case Ref::TEXT:
        EXPECT_STREQ(static_cast<char*>(ra.p), static_cast<char*>(rb.p)) << what << s.name;
        return;
    case Ref::F32:
        EXPECT_EQ(*static_cast<float*>(ra.p), *static_cast<float*>(rb.p)) << what << s.name;
        return;
    case Ref::F64:
        EXPECT_EQ(*static_cast<double*>(ra.p), *static_cast<double*>(rb.p)) << what << s.name;
        return;
    default:
    {
        // Masks to the file width because loading replaces only the low bytes: a 2-byte field
        // compares with mask 0xFFFF, and the wider bits of target and source may differ.
        const uint64_t mask = s.width >= 8 ? ~0ull : (1ull << (8 * s.width)) - 1;
        EXPECT_EQ(GetInt(ra) & mask, GetInt(rb) & mask) << what << s.name;
    }
    }
}

// Every field, including those IsEqual ignores (firmware revision, the
// load-only fields, curve-fit points, m_nVersion, spare bytes).
void ExpectSameImage(OConfigImage& a, OConfigImage& b)
{
    // IsEqual alone would miss the fields it skips, so the rest of this function checks those
    // directly.
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(a.m_nVersion, b.m_nVersion);
    EXPECT_EQ(a.m_General.m_nDiameterThousandths, b.m_General.m_nDiameterThousandths);
    EXPECT_EQ(a.m_Flow.m_nPulseResolutionOld, b.m_Flow.m_nPulseResolutionOld);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.m_Profile[i].m_cSpare, b.m_Profile[i].m_cSpare);
    EXPECT_EQ(a.m_IO.m_Input.m_cSpare, b.m_IO.m_Input.m_cSpare);
    // Walks the newest form, which holds every settings field; the raw fields of older forms and
    // the spares are checked above.
    for (const Slot& s : MakeForm(CFG_VERSION_4).slots)
    {
        const Ref ra = s.ref(a), rb = s.ref(b);
        if (IsInt(ra))
            EXPECT_EQ(GetInt(ra), GetInt(rb)) << s.name; // all bytes, not only the file's
        else if (ra.kind == Ref::TEXT)
            EXPECT_EQ(0, std::memcmp(ra.p, rb.p, ra.size)) << s.name; // padding too
        else
            ExpectSlotEqual(s, a, b, "");
    }
}

// Seed 7 fills every field of the newest form; the raw fields and the version get values a fresh
// image and a load do not give them.
OConfigImage MakeTarget()
{
    // A target that differs from a fresh image everywhere, so a field left
    // unread shows.
    OConfigImage t;
    Fill(t, CFG_VERSION_4, 7);
    // The version, the two raw fields and the other fields are all set away from their defaults,
    // so a loader that writes any of them shows in the comparisons.
    t.m_nVersion = 0x12345678;
    t.m_General.m_nDiameterThousandths = 777;
    t.m_Flow.m_nPulseResolutionOld = 55;
    return t;
}

// Gives raw buffers the same form as the expected strings, so a mismatch shows in the failure
// message.
std::string AsString(const uint8_t* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Works on a std::string's bytes, so tests can build, cut and edit file images as strings.
bool Load(OConfigImage& image, const std::string& bytes)
{
    return image.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

// ---- the field tables against the documented sizes and offsets ---------------------------

TEST(ConfigFileForm, TablesMatchTheSpecSizes)
{
    // Expected totals from the documented layout; the table must add up to them before anything
    // else in this file can be relied on.
    struct Case
    {
        uint32_t version;
        size_t size;
    } cases[] = {
        {CFG_VERSION_1, 1883}, {CFG_VERSION_2, 2576}, {CFG_VERSION_3, 2578}, {CFG_VERSION_4, 2582}};
    for (const Case& c : cases)
        EXPECT_EQ(MakeForm(c.version).Size(), c.size) << std::hex << c.version;

    // Section offsets are checked only for the newest form, whose offsets the PlantedValues test
    // also uses.
    const Form f = MakeForm(CFG_VERSION_4);
    const std::vector<std::pair<std::string, size_t>> offsets = {
        {"security", 4},        {"general", 110},        {"flow", 222},
        {"profile1", 255},      {"profile2", 944},       {"profile3", 1633},
        {"io", 2322},           {"viscometer", 2425},    {"temperature", 2514},
        {"alarm limits", 2524}, {"communication", 2572}, {"end", 2582}};
    EXPECT_EQ(f.sections, offsets);
}

// ---- the newest form --------------------------------------------------------------

TEST(ConfigFileForm, FreshImageSavesTheNewestForm)
{
    OConfigImage image;
    const std::string bytes = image.SaveBytes();
    // The saved file is the 2582-byte form followed by 162 zero bytes, 2744 in all.
    ASSERT_EQ(bytes.size(), 2744u);
    // The first four bytes are the version code of the newest form, written low byte first.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\x01\x42\x42", 4));
    EXPECT_EQ(bytes.substr(2582), std::string(162, '\0'));
    // SaveBytes stores the newest version code in the image itself, whatever the field held
    // before.
    EXPECT_EQ(image.m_nVersion, CFG_VERSION_4);
    // Encode takes a new image, not `image`, so this compares against a fresh image's defaults.
    EXPECT_EQ(bytes.substr(0, 2582), Encode(OConfigImage(), CFG_VERSION_4));
}

TEST(ConfigFileForm, EveryByteOfTheNewestFormMatchesTheTable)
{
    // Three seeds, so each field takes several values and a byte that only matches by chance in
    // one seed still fails in another.
    for (int seed = 1; seed <= 3; ++seed)
    {
        OConfigImage image;
        Fill(image, CFG_VERSION_4, seed);
        // The expected file is built from the table alone; the trailing 162 NULs are not part of
        // any form.
        const std::string expected = Encode(image, CFG_VERSION_4) + std::string(162, '\0');
        const std::string bytes = image.SaveBytes();
        ASSERT_EQ(bytes.size(), expected.size());
        // ASSERT stops at the first differing byte, and the offset in the message can be found in
        // the table with OffsetOf.
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(expected[i]))
                << "offset " << i << " seed " << seed;
    }
}

TEST(ConfigFileForm, PlantedValuesLandAtTheirOffsets)
{
    struct Case
    {
        const char* what;
        std::function<void(OConfigImage&)> plant;
        size_t offset;
        std::string bytes;
    };
    // Each case plants one value in a fresh image and looks at only its own bytes; the offsets
    // follow from the section table, for example profile 2 starting at 944 and its m_dReHigh 188
    // bytes in.
    const std::vector<Case> cases = {
        {"security id", [](OConfigImage& c) { CopyText(c.m_Security.m_szSecurityId, "ID-XYZ"); },
         81, std::string("ID-XYZ\0", 7)},
        {"supervisor", [](OConfigImage& c) { CopyText(c.m_Security.m_szSupervisor, "ABCDEF"); }, 4,
         std::string("ABCDEF\0", 7)},
        {"firmware", [](OConfigImage& c) { c.m_General.m_nFirmwareRevision = 0x0123; }, 110,
         "\x23\x01"},
        {"company", [](OConfigImage& c) { CopyText(c.m_General.m_szCompanyName, "Quillon"); }, 112,
         std::string("Quillon\0", 8)},
        {"high speed", [](OConfigImage& c) { c.m_General.m_bHighSpeed = 0x1FE; }, 203, "\xFE"},
        {"diameter 2.5", [](OConfigImage& c) { c.m_General.m_fMeterDiameter = 2.5f; }, 204,
         std::string("\x00\x00\x20\x40", 4)},
        {"density unit", [](OConfigImage& c) { c.m_General.m_nUnitDensity = 0x00AB0506; }, 218,
         "\x06\x05"},
        {"load printer, then the flow section",
         [](OConfigImage& c) { c.m_General.m_bLoadPrinter = 1; }, 221,
         std::string("\x01\x32\x00\x00\x00", 5)},
        {"min frequency", [](OConfigImage& c) { c.m_Flow.m_nMinFrequency = 0x11223344; }, 222,
         "\x44\x33\x22\x11"},
        {"active profile", [](OConfigImage& c) { c.m_Flow.m_nActiveProfile = 2; }, 247,
         std::string("\x02\x00", 2)},
        {"max K change", [](OConfigImage& c) { c.m_Flow.m_fMaxKFactorChange = -1.0f; }, 251,
         std::string("\x00\x00\x80\xBF", 4)},
        {"profile 1 name", [](OConfigImage& c) { CopyText(c.m_Profile[0].m_szName, "PROFILE1"); },
         255, std::string("PROFILE1\0\0\0\0", 12)},
        {"profile 1 A", [](OConfigImage& c) { c.m_Profile[0].m_dConstA = 1.0; }, 267,
         std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8)},
        {"profile 2 Re high", [](OConfigImage& c) { c.m_Profile[1].m_dReHigh = -2.0; }, 944 + 188,
         std::string("\x00\x00\x00\x00\x00\x00\x00\xC0", 8)},
        {"profile 3 last fit flow rate",
         [](OConfigImage& c) { c.m_Profile[2].m_fFitFlowRate[1][14] = 1.0f; }, 1633 + 685,
         std::string("\x00\x00\x80\x3F", 4)},
        {"pulse source 1", [](OConfigImage& c) { c.m_IO.m_nPulseSource[0] = 0x0305; }, 2322,
         "\x05\x03"},
        {"pulse mode 2", [](OConfigImage& c) { c.m_IO.m_nPulseMode[1] = 0x0201; }, 2350,
         "\x01\x02"},
        {"output 2 mode", [](OConfigImage& c) { c.m_IO.m_Output[1].m_nMode = 4; }, 2374,
         std::string("\x04\x00", 2)},
        {"input label", [](OConfigImage& c) { CopyText(c.m_IO.m_Input.m_szLabel, "12345678"); },
         2414, std::string("12345678\0\0\x01", 11)},
        {"default density", [](OConfigImage& c) { c.m_Viscometer.m_fDefaultDensity = 2.0f; }, 2510,
         std::string("\x00\x00\x00\x40", 4)},
        {"sensor type", [](OConfigImage& c) { c.m_Temperature.m_nSensorType = 3; }, 2514,
         std::string("\x03\x00", 2)},
        {"max 4-20", [](OConfigImage& c) { c.m_AlarmLimits.m_fMax4To20 = 1.0f; }, 2568,
         std::string("\x00\x00\x80\x3F", 4)},
        {"unit id", [](OConfigImage& c) { c.m_Communication.m_nUnitId = 0x1234; }, 2572,
         "\x34\x12"},
        {"rts delay", [](OConfigImage& c) { c.m_Communication.m_nRtsDelay = -2; }, 2580,
         "\xFE\xFF"},
    };
    // A fresh image for each case, so no planted value carries over into the next case.
    for (const Case& c : cases)
    {
        OConfigImage image;
        // Makes the byte after the label's spare nonzero, so the 11 expected bytes of the input
        // label case fix where the label and the spare end.
        image.m_IO.m_Input.m_bCalibrating = 1; // shows the label's width ends at the spare byte
        c.plant(image);
        const std::string bytes = image.SaveBytes();
        ASSERT_EQ(bytes.size(), 2744u);
        EXPECT_EQ(bytes.substr(c.offset, c.bytes.size()), c.bytes) << c.what;
    }
}

// ---- round trips of all four forms ------------------------------------------------

TEST(ConfigFileForm, EveryFormLoadsItsFields)
{
    // The newest form names every settings field; fields it has and an older form lacks are the
    // ones that must keep the target's values.
    const Form newest = MakeForm(CFG_VERSION_4);
    for (uint32_t version : kVersions)
    {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        const Form form = MakeForm(version);
        OConfigImage source;
        Fill(source, version, 1);
        // Spare and dropped bytes hold junk the loader must skip.
        const std::string bytes = Encode(source, version, 0xA5);
        // The encoding must have exactly the table's size, or every offset checked after this
        // would be meaningless.
        ASSERT_EQ(bytes.size(), form.Size());

        // The target starts from MakeTarget, so a field the loader leaves alone still holds the
        // target's value and is not mistaken for one read from the file.
        OConfigImage before = MakeTarget();
        OConfigImage target = before;
        ASSERT_TRUE(Load(target, bytes));
        // The loaded image keeps the version code of the form it was read from, not the newest
        // one.
        EXPECT_EQ(target.m_nVersion, version);

        // Fields of the form: the file's values.
        std::set<std::string> inForm;
        for (const Slot& s : form.slots)
        {
            inForm.insert(s.name);
            // The version slot is checked just above, against the code the bytes were encoded
            // with.
            if (s.name != "version")
                ExpectSlotEqual(s, target, source, "loaded ");
        }
        // Fields the form lacks keep the target's values; the two fields an
        // older form derives are checked below.
        for (const Slot& s : newest.slots)
        {
            if (inForm.count(s.name))
                continue;
            // These two exist in every form under the newest names but are derived from the raw
            // fields in older forms, so the checks below handle them.
            if (s.name == "m_General.m_fMeterDiameter" || s.name == "m_Flow.m_fPulseResolution")
                continue;
            ExpectSlotEqual(s, target, before, "kept ");
        }
        if (version == CFG_VERSION_1)
        {
            // Version 1 stores the diameter as thousandths; the loader divides by 1000, so a
            // stored 2500 gives 2.5.
            EXPECT_EQ(target.m_General.m_fMeterDiameter,
                      static_cast<float>(source.m_General.m_nDiameterThousandths) / 1000.0f);
        }
        else
        {
            // In later forms the raw integer field is not in the file, so it keeps whatever the
            // target held.
            EXPECT_EQ(target.m_General.m_nDiameterThousandths,
                      before.m_General.m_nDiameterThousandths);
        }
        if (version == CFG_VERSION_1 || version == CFG_VERSION_2)
        {
            // Versions 1 and 2 store the pulse resolution as a signed 16-bit integer; the loader
            // converts it to a float, so -5 gives -5.0.
            EXPECT_EQ(target.m_Flow.m_fPulseResolution,
                      static_cast<float>(source.m_Flow.m_nPulseResolutionOld));
        }
        else
        {
            EXPECT_EQ(target.m_Flow.m_nPulseResolutionOld, before.m_Flow.m_nPulseResolutionOld);
        }
        // Spare bytes are not kept anywhere.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(target.m_Profile[i].m_cSpare, before.m_Profile[i].m_cSpare);
    }
}

TEST(ConfigFileForm, NewestFormRoundTripsThroughSaveAndLoad)
{
    OConfigImage source;
    Fill(source, CFG_VERSION_4, 2);
    // A value away from the default for the firmware revision, which IsEqual ignores but the save
    // must still carry.
    source.m_General.m_nFirmwareRevision = 250;
    const std::string bytes = source.SaveBytes();
    OConfigImage target;
    ASSERT_TRUE(Load(target, bytes));
    EXPECT_TRUE(target.IsEqual(source));
    EXPECT_EQ(target.m_nVersion, CFG_VERSION_4);
    // The second save must match byte for byte, which also covers the fields IsEqual skips.
    EXPECT_EQ(target.SaveBytes(), bytes); // curve-fit points and firmware too

    // A fresh image must survive its own save and load and still pass IsValid.
    OConfigImage fresh, loaded;
    ASSERT_TRUE(Load(loaded, fresh.SaveBytes()));
    EXPECT_TRUE(loaded.IsEqual(fresh));
    EXPECT_TRUE(loaded.IsValid());
}

TEST(ConfigFileForm, Version1SpecialCases)
{
    OConfigImage source;
    Fill(source, CFG_VERSION_1, 4);
    // Set explicitly so the diameter conversion can be checked against a known result: 2500 / 1000
    // = 2.5.
    source.m_General.m_nDiameterThousandths = 2500;
    std::string bytes = Encode(source, CFG_VERSION_1);
    // Profiles 4..8: names and values of their own, which must not show.
    const Form form = MakeForm(CFG_VERSION_1);
    for (int p = 4; p <= 8; ++p)
    {
        // Each dropped profile gets its own name in the first 12 bytes and a byte of 0x40 + p in
        // the remaining 161, so any of them reaching the image would show.
        const size_t at = form.OffsetOf(StrPrintf("dropped profile %d", p));
        const std::string name = StrPrintf("PROF%d", p);
        bytes.replace(at, name.size(), name);
        for (size_t k = at + 12; k < at + 173; ++k)
            bytes[k] = static_cast<char>(0x40 + p);
    }

    OConfigImage target;
    // Fields that version 1 does not have are set on the target beforehand; after the load they
    // must still hold these values.
    target.m_General.m_nUnitDensity = 5;
    target.m_Viscometer.m_fDefaultDensity = 998.0f;
    target.m_Profile[0].m_dReHigh = 4000.0;
    ASSERT_TRUE(Load(target, bytes));
    EXPECT_EQ(target.m_General.m_fMeterDiameter, 2.5f);
    // The raw field is also kept as read from the file, next to the derived float.
    EXPECT_EQ(target.m_General.m_nDiameterThousandths, 2500);
    EXPECT_EQ(target.m_General.m_nUnitDensity, 5u);
    EXPECT_EQ(target.m_Viscometer.m_fDefaultDensity, 998.0f);
    EXPECT_EQ(target.m_Profile[0].m_dReHigh, 4000.0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(target.m_Profile[i].m_szName, source.m_Profile[i].m_szName);
        EXPECT_EQ(target.m_Profile[i].m_dReverse[7], source.m_Profile[i].m_dReverse[7]);
        // The flag is one byte in the file, so only the low byte of the source's value arrives in
        // the target.
        EXPECT_EQ(target.m_Profile[i].m_bUseViscosityPoints,
                  source.m_Profile[i].m_bUseViscosityPoints & 0xFF);
    }
    // What follows the eight profiles is read from the right place.
    EXPECT_EQ(target.m_Communication.m_nRtsDelay, source.m_Communication.m_nRtsDelay);
}

TEST(ConfigFileForm, OldPulseResolutionBecomesAFloat)
{
    // Includes zero, a negative value and the largest int16_t, so the field is read as signed and
    // converted with no scaling.
    const int16_t cases[] = {3, 0, 1, -5, 32767};
    for (uint32_t version : {CFG_VERSION_1, CFG_VERSION_2})
        for (int16_t resolution : cases)
        {
            OConfigImage source;
            source.m_Flow.m_nPulseResolutionOld = resolution;
            OConfigImage target;
            ASSERT_TRUE(Load(target, Encode(source, version)));
            EXPECT_EQ(target.m_Flow.m_fPulseResolution, static_cast<float>(resolution));
        }
}

TEST(ConfigFileForm, ActiveProfileOutOfRangeBecomesZero)
{
    struct Case
    {
        int16_t stored;
        int16_t loaded;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {32767, 0}, {-1, 0}};
    for (uint32_t version : kVersions)
        for (const Case& c : cases)
        {
            OConfigImage source;
            source.m_Flow.m_nActiveProfile = c.stored;
            OConfigImage target;
            // The target starts at 1, so a loaded 0 shows that the loader wrote a value and did
            // not just keep the target's.
            target.m_Flow.m_nActiveProfile = 1;
            ASSERT_TRUE(Load(target, Encode(source, version)));
            EXPECT_EQ(target.m_Flow.m_nActiveProfile, c.loaded)
                << std::hex << version << std::dec << " stored " << c.stored;
        }
}

TEST(ConfigFileForm, NarrowFieldsReplaceOnlyTheirLowOrderBytes)
{
    OConfigImage source;
    source.m_General.m_nUnitVolume = 3;
    source.m_General.m_bHighSpeed = 1;
    OConfigImage target;
    target.m_General.m_nUnitVolume = 0x00070000;
    target.m_General.m_bHighSpeed = 0x0100;
    ASSERT_TRUE(Load(target, Encode(source, CFG_VERSION_4)));
    // The file gives the low two bytes 0x0003; the high bytes 0x0007 remain from the target,
    // giving 0x00070003.
    EXPECT_EQ(target.m_General.m_nUnitVolume, 0x00070003u);
    // The flag is one byte wide, so only the low byte changes: 0x0100 becomes 0x0101.
    EXPECT_EQ(target.m_General.m_bHighSpeed, 0x0101);
    EXPECT_FALSE(target.IsValid()); // the caller's check catches the leftover bits
}

TEST(ConfigFileForm, TextsStayTerminatedWithinTheirField)
{
    OConfigImage source;
    std::string bytes = Encode(source, CFG_VERSION_4);
    const Form form = MakeForm(CFG_VERSION_4);
    // A name filling all 11 bytes, and a label with bytes after its NUL.
    bytes.replace(form.OffsetOf("m_Profile[0].m_szName"), 11, "ABCDEFGHIJK");
    bytes.replace(form.OffsetOf("m_IO.m_Input.m_szLabel"), 9, std::string("ab\0cdefgh", 9));
    OConfigImage target;
    ASSERT_TRUE(Load(target, bytes));
    // Only 10 characters are kept, so the text ends within its field.
    EXPECT_STREQ(target.m_Profile[0].m_szName, "ABCDEFGHIJ");
    // The bytes after the file's NUL are dropped and zeroed, not copied in.
    EXPECT_EQ(std::string(target.m_IO.m_Input.m_szLabel, 9), std::string("ab\0\0\0\0\0\0\0", 9));
    // Saved again, the name is terminated within its width.
    const std::string again = target.SaveBytes();
    // The saved name is 10 letters and a NUL, and the spare byte after it is 0.
    EXPECT_EQ(again.substr(255, 12), std::string("ABCDEFGHIJ\0\0", 12));
}

TEST(ConfigFileForm, TrailingBytesAreIgnored)
{
    for (uint32_t version : kVersions)
    {
        OConfigImage source;
        Fill(source, version, 5);
        const std::string exact = Encode(source, version);
        // Two targets alike, one loaded from the exact form and one with 1000 extra bytes, must
        // come out identical field for field.
        OConfigImage a = MakeTarget(), b = MakeTarget();
        ASSERT_TRUE(Load(a, exact));
        ASSERT_TRUE(Load(b, exact + std::string(1000, '\x5A')));
        ExpectSameImage(a, b);
    }
}

// ---- rejected inputs ------------------------------------------------------------------

TEST(ConfigFileForm, RejectedInputsLeaveTheImageUnchanged)
{
    struct Case
    {
        std::string what;
        std::string bytes;
    };
    // Each input is too short, or has a version code that no form uses, even when the rest of the
    // bytes are a valid newest form.
    std::vector<Case> cases = {
        {"empty", ""},
        {"three bytes", std::string("\x03\x01\x42", 3)},
        {"header only", std::string("\x03\x01\x42\x42", 4)},
        {"version 0", Encode(OConfigImage(), CFG_VERSION_4).replace(0, 4, std::string(4, '\0'))},
        {"version 5", Encode(OConfigImage(), CFG_VERSION_4).replace(0, 1, "\x04")},
        {"version 0x42420000",
         Encode(OConfigImage(), CFG_VERSION_4).replace(0, 2, std::string("\0\0", 2))},
        {"big-endian code",
         Encode(OConfigImage(), CFG_VERSION_4).replace(0, 4, "\x42\x42\x01\x03")},
    };
    // Per form, a file one byte short and one that ends after the security section (offset 110),
    // where the loader has read its first fields.
    for (uint32_t version : kVersions)
    {
        OConfigImage source;
        Fill(source, version, 3);
        const std::string full = Encode(source, version);
        cases.push_back({StrPrintf("version %08X short by one byte", version),
                         full.substr(0, full.size() - 1)});
        cases.push_back(
            {StrPrintf("version %08X header and security only", version), full.substr(0, 110)});
    }
    for (const Case& c : cases)
    {
        // A failed load must leave every field, raw fields and padding included, as the target
        // held it, so nothing from a partial read shows.
        OConfigImage before = MakeTarget();
        OConfigImage target = before;
        EXPECT_FALSE(Load(target, c.bytes)) << c.what;
        ExpectSameImage(target, before);
    }
    OConfigImage target = MakeTarget(), before = MakeTarget();
    // A null pointer with zero length is rejected like any other empty input.
    EXPECT_FALSE(target.LoadBytes(nullptr, 0));
    ExpectSameImage(target, before);
}

TEST(ConfigFileForm, EveryTruncationIsRejected)
{
    for (uint32_t version : kVersions)
    {
        OConfigImage source;
        Fill(source, version, 6);
        const std::string full = Encode(source, version);
        OConfigImage before = MakeTarget();
        // Saved from a copy, because SaveBytes changes the version field of the image it is called
        // on and `before` must keep its own.
        const std::string beforeBytes = OConfigImage(before).SaveBytes();
        // Every length from 0 to one short of the full form, so a read past the end is caught at
        // every field boundary.
        for (size_t n = 0; n < full.size(); ++n)
        {
            OConfigImage target = before;
            ASSERT_FALSE(Load(target, full.substr(0, n))) << std::hex << version << " " << n;
            ASSERT_EQ(target.m_nVersion, before.m_nVersion);
            ASSERT_EQ(target.m_General.m_nDiameterThousandths,
                      before.m_General.m_nDiameterThousandths);
            ASSERT_EQ(target.m_Flow.m_nPulseResolutionOld, before.m_Flow.m_nPulseResolutionOld);
            // SaveBytes writes every field of the newest form, so equal bytes show that no
            // settings field changed on the failed load.
            ASSERT_EQ(target.SaveBytes(), beforeBytes) << std::hex << version << " " << n;
        }
        OConfigImage target = before;
        // The full form loads, so each rejection above came from the missing bytes and not from
        // bad contents.
        EXPECT_TRUE(Load(target, full));
    }
}

// ---- comparison and copy, field by field ---------------------------------------------

namespace
{
// Every field an image holds: the newest form's, the raw fields older forms
// are read through, and the spare bytes kept in memory only.
std::vector<Slot> EveryField()
{
    // The slots of every field an image holds, each field once, for the comparison and copy tests.
    std::vector<Slot> slots;
    OConfigImage probe;
    // The pad rows of the newest form have no memory; the spares are added below as CHAR slots.
    for (const Slot& s : MakeForm(CFG_VERSION_4).slots)
        if (s.ref(probe).kind != Ref::NONE) // the file's spare bytes
            slots.push_back(s);
    for (const Slot& s : MakeForm(CFG_VERSION_1).slots)
        if (s.name == "m_General.m_nDiameterThousandths" ||
            s.name == "m_Flow.m_nPulseResolutionOld")
            slots.push_back(s);
    // The four spare bytes in memory: one per profile and one for the input, all one byte each.
    for (int i = 0; i < 3; ++i)
        slots.push_back({StrPrintf("m_Profile[%d].m_cSpare", i), 1, [=](OConfigImage& c) {
                             return Ref{Ref::CHAR, &c.m_Profile[i].m_cSpare, 1};
                         }});
    slots.push_back({"m_IO.m_Input.m_cSpare", 1, [](OConfigImage& c) {
                         return Ref{Ref::CHAR, &c.m_IO.m_Input.m_cSpare, 1};
                     }});
    return slots;
}

bool IsSpare(const Ref& r)
{
    return r.kind == Ref::CHAR;
}

std::string ReadBytes(const std::string& path)
{
    std::string data;
    // A missing file gives an empty string, which then fails the comparison against the saved
    // bytes.
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, got);
        std::fclose(f);
    }
    return data;
}

// Gives the field another value.
void Change(const Ref& r)
{
    // Each kind gets a change that surely gives a new value: the flipped bit or the added 1 keeps
    // the result within the type.
    if (IsSpare(r))
        *static_cast<char*>(r.p) = static_cast<char>(*static_cast<char*>(r.p) ^ 0x21);
    else if (r.kind == Ref::TEXT)
    {
        char* text = static_cast<char*>(r.p);
        // An empty text becomes "x", so the change shows even when the field held nothing.
        text[0] = text[0] == '\0' ? 'x' : static_cast<char>(text[0] ^ 1);
    }
    else if (r.kind == Ref::F32)
        *static_cast<float*>(r.p) += 1.0f;
    else if (r.kind == Ref::F64)
        *static_cast<double*>(r.p) += 1.0;
    else
        SetInt(r, GetInt(r) ^ 1);
}

// Fields an image holds besides its settings: not compared.
bool IsUncompared(const std::string& name)
{
    // Matched by name; "m_fFit" picks up all three fit tables in every profile.
    return name == "version" || name == "m_General.m_nFirmwareRevision" ||
           name == "m_General.m_nDiameterThousandths" || name == "m_Flow.m_nPulseResolutionOld" ||
           name.find("m_fFit") != std::string::npos || name.find("m_cSpare") != std::string::npos;
}

// Fields of the image's own file: CopyFrom keeps the target's.
bool IsFilesOwn(const std::string& name)
{
    // The version and the two raw fields belong to the file the image came from, so CopyFrom
    // leaves the target's values.
    return name == "version" || name == "m_General.m_nDiameterThousandths" ||
           name == "m_Flow.m_nPulseResolutionOld";
}

OConfigImage Filled(int seed)
{
    OConfigImage image;
    Fill(image, CFG_VERSION_4, seed);
    // Different seeds give different versions and raw fields, so a copy of these fields between
    // two Filled images would show.
    image.m_nVersion = CFG_VERSION_2 + static_cast<uint32_t>(seed);
    image.m_General.m_nDiameterThousandths = 1000 + seed;
    image.m_Flow.m_nPulseResolutionOld = static_cast<int16_t>(seed);
    for (int i = 0; i < 3; ++i)
        image.m_Profile[i].m_cSpare = static_cast<char>('a' + seed + i);
    image.m_IO.m_Input.m_cSpare = static_cast<char>('A' + seed);
    return image;
}
} // namespace

TEST(ConfigImageCompare, EveryFieldCountsButTheUnitsOwnAndWorkingFields)
{
    int uncompared = 0;
    for (const Slot& s : EveryField())
    {
        // A new copy for each field, so every change is measured against the same unchanged image.
        const OConfigImage a = Filled(1);
        OConfigImage b = a;
        Change(s.ref(b));
        const bool expected = IsUncompared(s.name);
        uncompared += expected ? 1 : 0;
        // Tested both ways round, so IsEqual must be symmetric for every field.
        EXPECT_EQ(a.IsEqual(b), expected) << s.name;
        EXPECT_EQ(b.IsEqual(a), expected) << s.name;
    }
    // version, firmware, the two raw fields, 3 x 90 fit points, 4 spares
    EXPECT_EQ(uncompared, 1 + 1 + 2 + 270 + 4);
}

TEST(ConfigImageCompare, TextsCompareUpToTheirTerminator)
{
    for (const Slot& s : EveryField())
    {
        OConfigImage a = Filled(1);
        const Ref ra = s.ref(a);
        if (ra.kind != Ref::TEXT)
            continue;
        // Every text gets "ab"; the texts here are all long enough for writes at index 2 and 4.
        CopyText(static_cast<char*>(ra.p), ra.size, "ab");
        OConfigImage b = a;
        const Ref rb = s.ref(b);
        // Written into the zeros after "ab"'s terminator; IsEqual must not look there.
        static_cast<char*>(rb.p)[4] = 'Z'; // after the terminator
        EXPECT_TRUE(a.IsEqual(b)) << s.name;
        static_cast<char*>(rb.p)[2] = 'c'; // "abc": longer
        EXPECT_FALSE(a.IsEqual(b)) << s.name;
        EXPECT_FALSE(b.IsEqual(a)) << s.name;
    }
}

TEST(ConfigImageCompare, NumbersCompareByValue)
{
    for (const Slot& s : EveryField())
    {
        OConfigImage a = Filled(1);
        const Ref ra = s.ref(a);
        // Only floating-point fields, where comparing by value differs from comparing the bits.
        if (ra.kind != Ref::F32 && ra.kind != Ref::F64)
            continue;
        const bool compared = !IsUncompared(s.name);
        auto set = [&](OConfigImage& c, double v)
        {
            const Ref r = s.ref(c);
            if (r.kind == Ref::F32)
                *static_cast<float*>(r.p) = static_cast<float>(v);
            else
                *static_cast<double*>(r.p) = v;
        };
        // Zero equals negative zero; a NaN equals nothing, itself included.
        set(a, 0.0);
        OConfigImage b = a;
        set(b, -0.0);
        EXPECT_TRUE(a.IsEqual(b)) << s.name;
        set(a, std::nan(""));
        // A compared field holding NaN makes an image unequal to itself; the fit points, which
        // IsEqual skips, leave the image equal.
        EXPECT_EQ(a.IsEqual(a), !compared) << s.name;
    }
}

TEST(ConfigImageCopy, CopyFromCopiesEveryFieldButTheFilesOwn)
{
    const std::vector<Slot> slots = EveryField();
    OConfigImage source = Filled(1);
    // Bytes behind a text's terminator do not travel with it.
    for (const Slot& s : slots)
    {
        // Every text of the source gets "ab", a NUL and then a 'Z' one byte further on.
        const Ref r = s.ref(source);
        if (r.kind == Ref::TEXT)
        {
            CopyText(static_cast<char*>(r.p), r.size, "ab");
            // Behind the terminator: the copy must carry the 'Z' nowhere.
            static_cast<char*>(r.p)[3] = 'Z';
        }
    }
    OConfigImage before = Filled(2);
    OConfigImage target = before;
    target.CopyFrom(source);
    for (const Slot& s : slots)
    {
        // Raw and version fields keep the target's own values from Filled(2); every other field
        // comes from the source.
        OConfigImage& expected = IsFilesOwn(s.name) ? before : source;
        const Ref rt = s.ref(target), re = s.ref(expected);
        if (IsSpare(rt))
            EXPECT_EQ(*static_cast<char*>(rt.p), *static_cast<char*>(re.p)) << s.name;
        else if (rt.kind == Ref::TEXT)
            EXPECT_EQ(std::string(static_cast<char*>(rt.p), rt.size),
                      "ab" + std::string(rt.size - 2, '\0'))
                << s.name;
        else if (rt.kind == Ref::F32 || rt.kind == Ref::F64)
            EXPECT_EQ(0, std::memcmp(rt.p, re.p, rt.size)) << s.name;
        else
            EXPECT_EQ(GetInt(rt), GetInt(re)) << s.name;
    }
    EXPECT_TRUE(target.IsEqual(source));
}

// Each form, loaded over a filled image and saved again, gives the bytes it
// gave before the file layout became one table (tests/data/mtr).
TEST(ConfigFileForm, EveryFormSavesAsBefore)
{
    // Indexed by n in the same order as kVersions, so the two lists must stay aligned.
    const char* names[] = {"v1", "v2", "v3", "v4"};
    int n = 0;
    for (uint32_t version : kVersions)
    {
        OConfigImage source;
        Fill(source, version, 1);
        OConfigImage target = MakeTarget();
        // Loaded over a filled target with junk in the spare bytes, so the saved image mixes the
        // file's fields with the target's own.
        ASSERT_TRUE(Load(target, Encode(source, version, 0xA5)));
        const std::string saved = target.SaveBytes();
        const std::string path =
            std::string(VORN_TEST_DATA) + "/mtr/" + names[n++] + "-filled-resaved.mtr";
        EXPECT_EQ(ReadBytes(path), saved) << path;
    }
}

// ---- the fuzzer's seed corpus ------------------------------------------------------------

// fuzz/corpus holds, for each form, a file of a fresh image (valid) and one of
// a filled image, made from the tables above. Run with VORN_WRITE_FUZZ_SEEDS=1
// to (re)write them.
TEST(ConfigFileForm, FuzzSeedCorpusMatchesTheTables)
{
    // VORN_TEST_DATA is <source>/tests/data (which need not exist).
    const std::string data = VORN_TEST_DATA;
    // The repository root is VORN_TEST_DATA cut at its last "/tests/", and the corpus lies below
    // it.
    const std::string dir = data.substr(0, data.rfind("/tests/")) + "/fuzz/corpus/";
    // Only the variable's presence counts; any value, even an empty one, turns writing on.
    const bool write = std::getenv("VORN_WRITE_FUZZ_SEEDS") != nullptr;
    const char* names[] = {"v1", "v2", "v3", "v4"};
    int n = 0;
    for (uint32_t version : kVersions)
    {
        OConfigImage fresh;
        // Set so the two older forms carry a diameter and a pulse resolution giving 1000 / 1000 =
        // 1.0 and 1.0 when loaded.
        fresh.m_General.m_nDiameterThousandths = 1000;
        fresh.m_Flow.m_nPulseResolutionOld = 1;
        OConfigImage filled;
        Fill(filled, version, 1);
        const std::pair<std::string, std::string> seeds[] = {
            {dir + names[n] + "-default.mtr", Encode(fresh, version)},
            {dir + names[n] + "-filled.mtr", Encode(filled, version)}};
        // Incremented once per version after the two paths are built; the message below uses n - 1
        // for that reason.
        ++n;
        for (const auto& [path, bytes] : seeds)
        {
            // Written before the read-back, so a rewrite run also checks its own files.
            if (write)
            {
                FILE* f = std::fopen(path.c_str(), "wb");
                ASSERT_NE(f, nullptr) << path;
                ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
                std::fclose(f);
            }
            std::string data;
            if (FILE* f = std::fopen(path.c_str(), "rb"))
            {
                char buf[4096];
                size_t got;
                while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
                    data.append(buf, got);
                std::fclose(f);
            }
            EXPECT_EQ(data, bytes) << path << " (VORN_WRITE_FUZZ_SEEDS=1 rewrites it)";
            OConfigImage image;
            // Each seed file must also load, not just match the bytes the table gives.
            EXPECT_TRUE(Load(image, data)) << path;
        }
        // The default seed, once loaded, must also pass IsValid, so the fuzzer starts from at
        // least one accepted configuration.
        EXPECT_TRUE(
            [&]
            {
                OConfigImage image;
                return Load(image, Encode(fresh, version)) && image.IsValid();
            }())
            << "the default seed of " << names[n - 1] << " is a valid configuration";
    }
}

// ---- the archive -----------------------------------------------------------------------

TEST(ConfigArchive, ReadsAndWritesStayInsideTheBuffer)
{
    uint8_t buffer[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t guard[4] = {0xEE, 0xEE, 0xEE, 0xEE}; // not part of the buffer
    // The archive may use only 6 of the 8 bytes; the last two stay zero.
    OArchive out = OArchive::ForStoring(buffer, 6);
    uint32_t four = 0x04030201;
    uint16_t two = 0x0605;
    EXPECT_TRUE(out.Int(four));
    // A write that would pass the end fails whole and leaves the position unchanged at 4.
    EXPECT_FALSE(out.Int(four)); // would pass the end
    EXPECT_EQ(out.GetPosition(), 4u);
    // The two bytes fill the archive exactly to its end at 6.
    EXPECT_TRUE(out.Int(two));
    EXPECT_FALSE(out.Spare(1));
    EXPECT_FALSE(out.Write(guard, 1));
    // The bytes go out low byte first, and nothing reaches the two bytes past the limit.
    EXPECT_EQ(AsString(buffer, 8), std::string("\x01\x02\x03\x04\x05\x06\x00\x00", 8));

    OArchive in = OArchive::ForReading(buffer, 6);
    uint64_t wide = 0xFFFFFFFFFFFFFFFFull;
    // Three bytes requested into a 64-bit value: only bytes 01 02 03 replace its low bytes; the
    // rest stay FF.
    EXPECT_TRUE(in.Int(wide, 3)); // replaces the low three bytes only
    EXPECT_EQ(wide, 0xFFFFFFFFFF030201ull);
    uint32_t field = 0xAABBCCDD;
    // Only 3 bytes remain, so the 4-byte read fails, leaves the variable unchanged and does not
    // move the position.
    EXPECT_FALSE(in.Int(field)); // 3 bytes left
    EXPECT_EQ(field, 0xAABBCCDDu);
    EXPECT_EQ(in.GetPosition(), 3u);
    char text[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(in.Text(text, 3));
    // Three bytes read and a NUL written after them, so the text buffer must hold one byte more
    // than the read.
    EXPECT_EQ(AsString(reinterpret_cast<uint8_t*>(text), 4), std::string("\x04\x05\x06\0", 4));
    EXPECT_FALSE(in.Read(guard, 1));
    EXPECT_EQ(guard[0], 0xEE);
    // Even a zero-length write fails on a reading archive.
    EXPECT_FALSE(in.Write(guard, 0)); // a reading archive never writes
}

TEST(ConfigArchive, StoringOnlyTheNewestForm)
{
    uint8_t buffer[2744] = {};
    // Storing the three older forms, or a version of 0, is refused; only the newest form is
    // written.
    for (uint32_t version : {CFG_VERSION_1, CFG_VERSION_2, CFG_VERSION_3, 0u})
    {
        OArchive ar = OArchive::ForStoring(buffer, sizeof buffer, version);
        OConfigImage image;
        EXPECT_FALSE(image.Serialize(ar)) << std::hex << version;
    }
}

// ---- files -------------------------------------------------------------------------------

namespace
{
class ConfigFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's and creates the directory with owner-only access, which is why
        // tests that run as another user first open it up.
        char dirTemplate[] = "/tmp/vorn-mtr-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        m_dir = dirTemplate;
    }
    void TearDown() override
    {
        // The trace listener holds a pointer to this fixture, so it is removed before the fixture
        // goes away.
        SetTraceListener(nullptr);
        SetTraceEnabled(false);
        // Some tests leave directories or files without write or read permission; chmod first
        // gives the owner access so rm can remove them.
        std::string command = "chmod -R u+rwx '" + m_dir + "' && rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    static std::string ReadAll(const std::string& path)
    {
        std::string data;
        FILE* f = std::fopen(path.c_str(), "rb");
        // A missing file gives a marker no real file contents are compared against in these tests.
        if (!f)
            return "<missing>";
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, n);
        std::fclose(f);
        return data;
    }
    static void WriteAll(const std::string& path, const std::string& data)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
        std::fclose(f);
    }
    // Sorted and without . and .., so listings compare against fixed vectors whatever order
    // readdir returns.
    std::vector<std::string> Names(const std::string& dir) const
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str()))
        {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    void CatchTrace()
    {
        SetTraceEnabled(true);
        // Appends every trace text, so tests compare the whole output of one call.
        SetTraceListener([this](const std::string& text) { m_trace += text; });
    }

    std::string m_dir;
    std::string m_trace;
};
} // namespace

TEST_F(ConfigFileTest, SaveThenLoad)
{
    OConfigImage image;
    Fill(image, CFG_VERSION_4, 8);
    ASSERT_TRUE(image.SaveFile(Path("a.mtr")));
    EXPECT_EQ(image.m_nVersion, CFG_VERSION_4);
    const std::string data = ReadAll(Path("a.mtr"));
    EXPECT_EQ(data, image.SaveBytes());
    // Only a.mtr is in the directory, so the save left no other file behind.
    EXPECT_EQ(Names(m_dir), std::vector<std::string>{"a.mtr"});

    OConfigImage loaded;
    ASSERT_TRUE(loaded.LoadFile(Path("a.mtr")));
    EXPECT_TRUE(loaded.IsEqual(image));
    EXPECT_EQ(loaded.m_nVersion, CFG_VERSION_4);
}

TEST_F(ConfigFileTest, SaveReplacesAnExistingFileAndLeavesNoTemporaryFile)
{
    // Longer than the new contents, so a save that did not replace the whole file would leave its
    // tail behind.
    WriteAll(Path("b.mtr"), std::string(5000, 'x'));
    ::chmod(Path("b.mtr").c_str(), 0640);
    OConfigImage image;
    ASSERT_TRUE(image.SaveFile(Path("b.mtr")));
    EXPECT_EQ(ReadAll(Path("b.mtr")), image.SaveBytes());
    EXPECT_EQ(Names(m_dir), std::vector<std::string>{"b.mtr"});
    struct stat st;
    ASSERT_EQ(::stat(Path("b.mtr").c_str(), &st), 0);
    // The replacing file keeps the old file's permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ConfigFileTest, SaveFailuresKeepTheOldFile)
{
    // The target is a directory: the temporary file is written, the rename
    // fails, and the temporary file is removed.
    ASSERT_EQ(::mkdir(Path("dir.mtr").c_str(), 0755), 0);
    WriteAll(Path("dir.mtr/inside"), "keep");
    OConfigImage image;
    // A version that no save would write, so any change by the failed save shows.
    image.m_nVersion = 0x11;
    EXPECT_FALSE(image.SaveFile(Path("dir.mtr")));
    // A failed save leaves the image's version field as it was, unlike a successful one.
    EXPECT_EQ(image.m_nVersion, 0x11u);
    EXPECT_EQ(Names(m_dir), std::vector<std::string>{"dir.mtr"});
    EXPECT_EQ(ReadAll(Path("dir.mtr/inside")), "keep");

    // No such directory, or a file where a directory should be.
    CatchTrace();
    EXPECT_FALSE(image.SaveFile(Path("missing/c.mtr")));
    EXPECT_EQ(m_trace, "Unable to open file\n");
    m_trace.clear();
    // Here a regular file is where a directory is expected, so opening the new file fails.
    EXPECT_FALSE(image.SaveFile(Path("dir.mtr/inside/c.mtr")));
    EXPECT_EQ(m_trace, "Unable to open file\n");
    EXPECT_EQ(ReadAll(Path("dir.mtr/inside")), "keep");
}

// A save renames a new file over the target, which would replace a device
// or a pipe instead of writing to it: such targets are refused and stay.
TEST_F(ConfigFileTest, SaveNeverReplacesAnythingButARegularFile)
{
    ASSERT_EQ(::mkfifo(Path("pipe.mtr").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/null", Path("null.mtr").c_str()), 0);
    OConfigImage image;
    // A pipe, a link to a device and the device itself; each save must fail, whether or not it
    // follows the link.
    for (const std::string& target : {Path("pipe.mtr"), Path("null.mtr"), std::string("/dev/null")})
    {
        SCOPED_TRACE(target);
        EXPECT_FALSE(image.SaveFile(target));
    }
    struct stat st;
    ASSERT_EQ(::lstat(Path("pipe.mtr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The link is still there, so the link itself was not replaced either.
    EXPECT_EQ(Names(m_dir), (std::vector<std::string>{"null.mtr", "pipe.mtr"}));
}

// Runs `body` in a child process as an ordinary user (root writes and reads
// anywhere); 0 when it returned true, 1 when false, 77 when the privileges
// cannot be dropped.
static int RunAsUser(const std::function<bool()>& body)
{
    // A child process, so dropping privileges does not touch the test process.
    const pid_t pid = ::fork();
    if (pid < 0)
        return 77;
    if (pid == 0)
    {
        // Only when running as root; an ordinary user runs the body as is.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(77);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // A child that did not exit normally, for example one killed by a signal, counts as a failure.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}

TEST_F(ConfigFileTest, SaveToAnUnwritableDirectoryFails)
{
    // Other users need search access through the test directory to reach locked.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0); // the user may reach the directory
    const std::string locked = Path("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    WriteAll(locked + "/old.mtr", "old contents");
    // Read and search only, so an ordinary user may not create a temporary file there.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    const int result = RunAsUser(
        [&]
        {
            std::string trace;
            SetTraceEnabled(true);
            SetTraceListener([&](const std::string& text) { trace += text; });
            OConfigImage image;
            const bool saved = image.SaveFile(locked + "/old.mtr");
            // The save must fail while opening, print the trace line and leave the fresh image's
            // version at 0.
            return !saved && trace == "Unable to open file\n" && image.m_nVersion == 0;
        });
    if (result == 77)
        GTEST_SKIP() << "cannot drop root privileges";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadAll(locked + "/old.mtr"), "old contents");
    // Neither the old file nor a temporary file was changed or left behind.
    EXPECT_EQ(Names(locked), std::vector<std::string>{"old.mtr"});
}

TEST_F(ConfigFileTest, SaveThroughASymbolicLinkKeepsTheLink)
{
    WriteAll(Path("real.mtr"), "old");
    ASSERT_EQ(::symlink("real.mtr", Path("link.mtr").c_str()), 0);
    OConfigImage image;
    ASSERT_TRUE(image.SaveFile(Path("link.mtr")));
    struct stat st;
    ASSERT_EQ(::lstat(Path("link.mtr").c_str(), &st), 0);
    // The link itself is still a link, so the save wrote through it.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The target of the link received the new contents.
    EXPECT_EQ(ReadAll(Path("real.mtr")), image.SaveBytes());
}

TEST_F(ConfigFileTest, LoadFailures)
{
    WriteAll(Path("empty.mtr"), "");
    WriteAll(Path("header.mtr"), std::string("\x03\x01\x42\x42", 4));
    WriteAll(Path("text.mtr"), std::string(3000, 'x'));
    ASSERT_EQ(::mkdir(Path("dir.mtr").c_str(), 0755), 0);
    // A named pipe is refused at once: opening it would wait for a writer.
    ASSERT_EQ(::mkfifo(Path("pipe.mtr").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", Path("zero.mtr").c_str()), 0);
    // Each case names the file and the reason expected after the path; an empty reason means the
    // error text stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"missing.mtr", "No such file or directory"},
        {"empty.mtr", ""}, // bad contents: no reason of the system's
        {"header.mtr", ""},
        {"text.mtr", ""},
        {"dir.mtr", "Is a directory"},
        {"pipe.mtr", "not a regular file"},
        {"zero.mtr", "not a regular file"},
    };
    for (const auto& [name, reason] : cases)
    {
        SCOPED_TRACE(name);
        OConfigImage before = MakeTarget();
        OConfigImage target = before;
        std::string error;
        EXPECT_FALSE(target.LoadFile(Path(name), &error));
        // The error text is "path: reason" for a system failure, and empty when the file was read
        // but rejected.
        EXPECT_EQ(error, *reason ? Path(name) + ": " + reason : std::string());
        // No load failure, whether from opening or from contents, changes any field of the target.
        ExpectSameImage(target, before);
    }
}

TEST_F(ConfigFileTest, LoadOlderFormsFromFiles)
{
    for (uint32_t version : kVersions)
    {
        OConfigImage source;
        Fill(source, version, 9);
        WriteAll(Path("old.mtr"), Encode(source, version));
        // A file load and a byte load of the same form must give identical images, raw fields
        // included.
        OConfigImage a = MakeTarget(), b = MakeTarget();
        ASSERT_TRUE(a.LoadFile(Path("old.mtr"))) << std::hex << version;
        ASSERT_TRUE(Load(b, Encode(source, version)));
        ExpectSameImage(a, b);
    }
}

TEST_F(ConfigFileTest, UnreadableFileTracesUnableToOpen)
{
    // Other users need search access through the test directory to try to open the file.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    WriteAll(Path("secret.mtr"), OConfigImage().SaveBytes());
    // No permission bits, so only a user without root privileges is refused, which is why the
    // check runs through RunAsUser.
    ASSERT_EQ(::chmod(Path("secret.mtr").c_str(), 0), 0);
    const std::string path = Path("secret.mtr");
    const int result = RunAsUser(
        [&]
        {
            std::string trace;
            SetTraceEnabled(true);
            SetTraceListener([&](const std::string& text) { trace += text; });
            OConfigImage before = MakeTarget(), image = MakeTarget();
            // The open fails with the trace line, and the image keeps its version and settings.
            return !image.LoadFile(path) && trace == "Unable to open file\n" &&
                   image.m_nVersion == before.m_nVersion && image.IsEqual(before);
        });
    if (result == 77)
        GTEST_SKIP() << "cannot drop root privileges";
    EXPECT_EQ(result, 0);
}
