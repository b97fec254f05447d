#pragma once
// The register map: the 677 unit variables in
// ascending address order, followed by the sentinel (address REGISTER_END,
// every other field zero). The table is built once, on first use (thread-safe
// function-local static), from the fixed rows of RegisterTable.def and the
// meter-profile rule; it is constant afterwards.
//
// Every operation works on an images object passed by the caller (the master
// passes the session's, a simulated unit its own). The firmware revision that
// gates the variables is images.m_Config.m_General.m_nFirmwareRevision. The
// conversion direction is a parameter (bReading), not a process-wide flag.
//
// All lookups are linear scans in table order.
#include "config/ORegisterDef.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct OImages;

class ORegisterMap
{
public:
    static constexpr int kCount = 677;            // variables before the sentinel
    static constexpr int kFixedCount = 227;       // rows of RegisterTable.def
    static constexpr int kProfiles = 3;           // meter profiles
    static constexpr int kProfileEntries = 150;   // entries of one profile
    static constexpr int kProfileSpan = 352;      // addresses B..B+351
    static constexpr int kProfileBytes = 688;     // bytes of one profile
    static constexpr int kFirmwareAddress = 1101; // always supported
    static constexpr size_t kBufferSize = 2048;   // buffer of either walk

    // Base address of profile n (1..3): 1000 x n + 1001.
    static constexpr int ProfileBase(int n) { return 1000 * n + 1001; }

    // Number of entries before the sentinel: 677.
    static int GetCount();
    // Entry by index; index == GetCount() (or any index outside 0..GetCount()-1)
    // gives the sentinel.
    static const ORegisterDef& Entry(int index);
    // The entry whose address equals `address` exactly, or nullptr.
    static const ORegisterDef* FindByAddress(int address);
    // The first index i with address == address(i) or address < address(i+1),
    // the sentinel serving as entry 677; -1 when there is none (0x7FFF and up).
    // An address in a variable's span or in the gap after it gives that
    // variable; below 1001 gives 0; beyond 5813 gives 676.
    static int IndexOf(int address);
    // Address 1101, or m_nMinRevision <= the images' firmware revision.
    static bool IsSupported(const ORegisterDef& def, const OImages& images);
    // The same for a firmware revision (times 100) given as a number.
    static bool IsSupported(const ORegisterDef& def, int revision);
    // Data bytes of a request for `count` registers from `start`: the sum of
    // the sizes of the supported entries IndexOf(start)..IndexOf(start+count-1);
    // 0 when either index is outside 0..676.
    static int ByteCountFor(int start, int count, const OImages& images);
    // Entries with (m_nCategory & mask) != 0, supported or not.
    static int CountInCategory(uint8_t mask);

    // The entry's field in `images` (nullptr for the sentinel).
    static void* Field(const ORegisterDef& def, OImages& images);

    // Converts one variable between its m_nSize wire bytes and its field in
    // `images`. Reading (bReading = true) sets the field from the wire and
    // leaves the wire untouched; writing fills the wire from the field (an
    // enumeration is first clamped in place). False for the sentinel.
    static bool Convert(const ORegisterDef& def, OImages& images, uint8_t* wire, bool bReading);
    // The two directions of a converter on a raw field (cvt.Size() wire bytes).
    static void ReadField(const OConverter& cvt, void* field, const uint8_t* wire);
    static void WriteField(const OConverter& cvt, void* field, uint8_t* wire);

    // Walk 1, after `count` registers from `start` were read into
    // buf[0..len): every variable whose address lies in start..start+count-1
    // and that is supported takes m_nSize bytes in turn; write-only variables
    // are skipped over without being decoded; unsupported variables consume
    // no bytes. Never reads past len: when a variable's bytes would pass the
    // end, stops and returns false (variables decoded before it keep their
    // new values). *pUsed, when given, receives the bytes consumed.
    static bool Decode(OImages& images, int start, int count, const uint8_t* buf, size_t len,
                       size_t* pUsed = nullptr);
    // Walk 2, before `count` registers from `start` are written:
    // zeroes buf[0..cap) and encodes every supported variable in
    // start..start+count-1 in turn (access classes are not consulted). Never
    // writes past cap: returns false when a variable does not fit (the bytes
    // before it are produced). *pUsed, when given, receives the bytes produced.
    static bool Encode(OImages& images, int start, int count, uint8_t* buf, size_t cap,
                       size_t* pUsed = nullptr);

    // Checks the table's invariants: 677 entries, each complete and consistent
    // (accessor, converter, size, type, access class, category, revision,
    // description), strictly ascending with no overlap (address >= previous
    // address + ceil(previous size / 2)), and the sentinel. On failure, *pWhy
    // (when given) names the first broken entry. Debug builds also assert it
    // when the table is built.
    static bool CheckInvariants(std::string* pWhy = nullptr);
};
