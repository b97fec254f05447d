#include "comm/ModbusChecks.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

TEST(ModbusChecks, KnownFrames)
{
    // Read one register at 1101 from unit 1.
    uint8_t frame[8] = {0x01, 0x03, 0x04, 0x4D, 0x00, 0x01};
    EXPECT_EQ(AppendCrc(frame, 6), 8u);
    EXPECT_EQ(frame[6], 0x15);
    EXPECT_EQ(frame[7], 0x2D);
    EXPECT_EQ(ModbusCrc(frame, 8), 0); // a whole frame checks to zero
    frame[3] ^= 0x01;
    EXPECT_NE(ModbusCrc(frame, 8), 0);

    // A frame from the public Modbus examples: 11 03 00 6B 00 03 -> CRC 76 87.
    uint8_t other[8] = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
    AppendCrc(other, 6);
    EXPECT_EQ(other[6], 0x76);
    EXPECT_EQ(other[7], 0x87);

    const uint8_t request[] = {0x01, 0x03, 0x04, 0x4D, 0x00, 0x01};
    EXPECT_EQ(ModbusLrc(request, sizeof request), 0xAA);
    std::vector<uint8_t> withLrc(request, request + 6);
    withLrc.push_back(0xAA);
    uint8_t sum = 0;
    for (uint8_t b : withLrc)
        sum = static_cast<uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);
}

} // namespace
