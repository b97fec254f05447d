#pragma once
// A cursor over a memory buffer, the carrier of the .mtr file form.
// A storing archive writes fields at the cursor; a reading archive reads them.
// Every operation checks the remaining room first: a read or write that would
// pass the end of the buffer fails, returns false and touches nothing (neither
// the buffer nor the field, and the cursor stays where it was).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class OArchive
{
public:
    // A storing archive over a writable buffer.
    static OArchive ForStoring(uint8_t* buffer, size_t capacity, uint32_t version = 0)
    {
        return OArchive(1, buffer, capacity, version);
    }
    // A reading archive over read-only bytes (they are never written).
    static OArchive ForReading(const uint8_t* data, size_t size, uint32_t version = 0)
    {
        // const_cast: a reading archive only ever reads (Write refuses it).
        return OArchive(0, const_cast<uint8_t*>(data), size, version);
    }

    bool IsStoring() const { return m_bStoring != 0; }
    uint32_t GetVersion() const { return m_nVersion; }
    void SetVersion(uint32_t version) { m_nVersion = version; }
    size_t GetPosition() const { return m_nPosition; }
    size_t GetCapacity() const { return m_nCapacity; }
    size_t GetRemaining() const { return m_nCapacity - m_nPosition; }
    const uint8_t* GetBuffer() const { return m_pBuffer; }

    // Raw bytes. Write fails on a reading archive, Read on a storing one.
    bool Write(const void* data, size_t n);
    bool Read(void* data, size_t n);

    // The field in the archive's direction: a storing archive writes it, a
    // reading archive reads it.
    bool Bytes(void* field, size_t n) { return IsStoring() ? Write(field, n) : Read(field, n); }

    // An integer (or enumeration, boolean) in `width` little-endian bytes,
    // width 1..sizeof(T). Writing stores the field's low-order bytes; reading
    // replaces only the field's low-order bytes and keeps the others.
    template <typename T> bool Int(T& field, size_t width = sizeof(T))
    {
        static_assert(std::is_integral_v<T>, "Int() takes an integer field");
        using U = std::make_unsigned_t<T>;
        if (width == 0 || width > sizeof(T))
            return false;
        uint64_t value = static_cast<U>(field);
        if (!UInt(value, width))
            return false;
        if (!IsStoring())
        {
            const uint64_t mask = width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1;
            const uint64_t old = static_cast<U>(field);
            field = static_cast<T>(static_cast<U>((old & ~mask) | (value & mask)));
        }
        return true;
    }

    // IEEE single and double, little-endian.
    bool Float(float& field);
    bool Double(double& field);
    template <size_t N> bool Floats(float (&fields)[N])
    {
        for (float& f : fields)
            if (!Float(f))
                return false;
        return true;
    }
    template <size_t N> bool Doubles(double (&fields)[N])
    {
        for (double& d : fields)
            if (!Double(d))
                return false;
        return true;
    }

    // A text of `width` bytes in a char array of `size` bytes (width <= size).
    // Writing: the characters up to the terminator (at most width - 1), then
    // NUL bytes up to the width. Reading: the characters up to the first NUL
    // of the file's bytes, NUL-filled to the field's size, so the field is
    // always NUL-terminated within its own size.
    bool Text(char* field, size_t size, size_t width);
    template <size_t N> bool Text(char (&field)[N], size_t width = N)
    {
        return Text(field, N, width);
    }

    // `n` spare bytes: written as 0, skipped when reading.
    bool Spare(size_t n);

private:
    OArchive(int storing, uint8_t* buffer, size_t capacity, uint32_t version)
        : m_bStoring(storing), m_pBuffer(buffer), m_pCursor(buffer),
          m_nCapacity(buffer ? capacity : 0), m_nPosition(0), m_nVersion(version)
    {
    }
    // `width` little-endian bytes to or from the low-order bytes of value.
    bool UInt(uint64_t& value, size_t width);

    int m_bStoring;      // non-zero when writing
    uint8_t* m_pBuffer;  // start of the buffer
    uint8_t* m_pCursor;  // where the next field goes or comes from
    size_t m_nCapacity;  // bytes in the buffer
    size_t m_nPosition;  // bytes used so far (cursor - buffer)
    uint32_t m_nVersion; // version code of the form written or read
};
