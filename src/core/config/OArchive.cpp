/*
 * Fixed-size fields are moved through one cursor over a caller-owned buffer, storing or reading
 * depending on how the archive was made. Each typed operation (Int, Float, Double, Text, Spare)
 * checks the room it needs before it moves anything, then goes through Write, Read or a direct
 * cursor step, so position and cursor always advance together.
 */
#include "config/OArchive.h"

#include <algorithm>

bool OArchive::Write(const void* data, size_t n)
{
    if (!IsStoring() || n > GetRemaining())
        return false;
    // A zero-length write always passes the room check, even on a null buffer (capacity 0), so
    // memcpy is skipped rather than handed a null pointer.
    if (n != 0)
    {
        std::memcpy(m_pCursor, data, n);
        m_pCursor += n;
        m_nPosition += n;
    }
    return true;
}

bool OArchive::Read(void* data, size_t n)
{
    if (IsStoring() || n > GetRemaining())
        return false;
    // As in Write: n == 0 must not reach memcpy, since the buffer may be null.
    if (n != 0)
    {
        std::memcpy(data, m_pCursor, n);
        m_pCursor += n;
        m_nPosition += n;
    }
    return true;
}

bool OArchive::UInt(uint64_t& value, size_t width)
{
    uint8_t bytes[8];
    // The width is checked before either direction, so a bad width fails without moving the
    // cursor.
    if (width == 0 || width > sizeof bytes)
        return false;
    if (IsStoring())
    {
        // Little-endian, low byte first: value 0x1234 at width 2 stores 0x34, 0x12; higher bytes
        // of value are dropped.
        for (size_t i = 0; i < width; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        return Write(bytes, width);
    }
    if (!Read(bytes, width))
        return false;
    // Only `width` bytes are rebuilt here; Int merges them into the field's other bytes.
    value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return true;
}

bool OArchive::Float(float& field)
{
    static_assert(sizeof(float) == 4, "IEEE single expected");
    uint32_t bits;
    // The bits are moved by memcpy, not a cast, so a NaN's payload and the sign of -0 are kept
    // exactly.
    std::memcpy(&bits, &field, 4);
    if (!Int(bits))
        return false;
    // On a failed read the field is left as it was, because the copy back is reached only after
    // Int succeeds.
    if (!IsStoring())
        std::memcpy(&field, &bits, 4);
    return true;
}

bool OArchive::Double(double& field)
{
    static_assert(sizeof(double) == 8, "IEEE double expected");
    uint64_t bits;
    std::memcpy(&bits, &field, 8);
    if (!Int(bits))
        return false;
    if (!IsStoring())
        std::memcpy(&field, &bits, 8);
    return true;
}

bool OArchive::Text(char* field, size_t size, size_t width)
{
    if (width == 0 || width > size || width > GetRemaining())
        return false;
    if (IsStoring())
    {
        // The characters up to the terminator, then NUL padding; the last
        // byte of the width is always a NUL.
        const size_t len = strnlen(field, width - 1);
        if (!Write(field, len))
            return false;
        return Spare(width - len);
    }
    // The scan stops at width and width <= remaining, so it never reads past the buffer; a field
    // with no NUL gives len == width.
    const size_t len = strnlen(reinterpret_cast<const char*>(m_pCursor), width);
    // Characters beyond size - 1 are dropped so the terminator fits: size 4, width 4, bytes "ABCD"
    // gives "ABC" and a NUL.
    const size_t keep = std::min(len, size - 1);
    if (!Read(field, keep))
        return false;
    std::memset(field + keep, 0, size - keep);
    // The rest of the width is skipped so the cursor always ends exactly width bytes on:
    // "AB\0\0\0" at width 5 reads 2, skips 3.
    m_pCursor += width - keep;
    m_nPosition += width - keep;
    return true;
}

bool OArchive::Spare(size_t n)
{
    if (n > GetRemaining())
        return false;
    if (n == 0)
        return true;
    // A reading archive only skips; its bytes are not touched.
    if (IsStoring())
        std::memset(m_pCursor, 0, n);
    m_pCursor += n;
    m_nPosition += n;
    return true;
}
