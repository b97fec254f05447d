#pragma once
// The bytes a fuzz target feeds a line's reply parsers, in place of a port.
#include "comm/OModbusFraming.h"

#include <cstddef>
#include <cstdint>

class OMemorySource : public OByteSource
{
public:
    OMemorySource(const uint8_t* data, size_t size) : m_pData(data), m_nLeft(size) {}
    bool Next(uint8_t& byte) override
    {
        if (m_nLeft == 0)
            return false;
        byte = *m_pData++;
        --m_nLeft;
        return true;
    }

private:
    const uint8_t* m_pData;
    size_t m_nLeft;
};
