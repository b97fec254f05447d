// libFuzzer target: the .mtr loader on arbitrary bytes.
//
// Invariants checked (abort on violation):
// - a rejected input leaves the image exactly as it was;
// - an accepted input gives an image that saves as the 2744-byte newest form,
//   reloads from those bytes, and compares equal (IsEqual, and byte for byte
//   when saved again; IsEqual alone cannot hold for an image holding a NaN,
//   which is not equal to itself).
#include "config/OConfigImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

static const std::string& FreshBytes()
{
    static const std::string bytes = OConfigImage().SaveBytes();
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OConfigImage image;
    if (!image.LoadBytes(data, size))
    {
        if (image.m_nVersion != 0 || image.SaveBytes() != FreshBytes())
            std::abort(); // a failed load changed the image
        return 0;
    }
    uint32_t code;
    std::memcpy(&code, data, 4);
    if (image.m_nVersion != code)
        std::abort();
    if (image.m_Flow.m_nActiveProfile < 0 || image.m_Flow.m_nActiveProfile > 2)
        std::abort();
    (void)image.IsValid();

    const std::string bytes = image.SaveBytes();
    if (bytes.size() != 2744 || image.m_nVersion != CFG_VERSION_4)
        std::abort();
    OConfigImage again;
    if (!again.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        std::abort();
    if (image.IsEqual(image) && !again.IsEqual(image))
        std::abort();
    if (again.SaveBytes() != bytes)
        std::abort();
    return 0;
}
