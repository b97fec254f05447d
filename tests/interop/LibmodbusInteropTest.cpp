// The simulated unit's RTU framing against an independent Modbus library as
// the master: requests and replies built and checked by code we did not
// write, over a pseudo-terminal. The unit's frames and CRC are the master's
// too (both use the same check sums and layout).
#include "sim/OSimServer.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <cstring>

namespace
{

class LibmodbusInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OSimServer::OLine line;
        line.m_bAscii = false;
        line.m_nBaud = 19200;
        m_server.SetLine(line);
        m_server.AddUnit(5);
        ASSERT_TRUE(m_server.Open());
        ASSERT_TRUE(m_server.Start());
        m_ctx = modbus_new_rtu(m_server.DevicePath().c_str(), 19200, 'N', 8, 1);
        ASSERT_NE(m_ctx, nullptr);
        modbus_set_slave(m_ctx, 5);
        modbus_set_response_timeout(m_ctx, 2, 0);
        ASSERT_EQ(modbus_connect(m_ctx), 0) << modbus_strerror(errno);
    }
    void TearDown() override
    {
        if (m_ctx)
        {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
        m_server.Stop();
    }
    OSimServer m_server;
    modbus_t* m_ctx = nullptr;
};

TEST_F(LibmodbusInterop, ReadsOneRegisterVariables)
{
    uint16_t value = 0;
    ASSERT_EQ(modbus_read_registers(m_ctx, 1101, 1, &value), 1) << modbus_strerror(errno);
    EXPECT_EQ(value, 300); // firmware revision
    ASSERT_EQ(modbus_read_registers(m_ctx, 1225, 1, &value), 1) << modbus_strerror(errno);
    EXPECT_EQ(value, 5); // the unit's own address as its unit ID
}

TEST_F(LibmodbusInterop, LogsOnAndWritesOneRegisterVariables)
{
    // The log-on text is a 6-byte variable: three registers, first character high.
    const uint16_t password[3] = {('p' << 8) | 'a', ('r' << 8) | 'a', ('m' << 8) | 0};
    ASSERT_EQ(modbus_write_registers(m_ctx, 1040, 3, password), 3) << modbus_strerror(errno);
    uint16_t mask = 0;
    ASSERT_EQ(modbus_read_registers(m_ctx, 5111, 1, &mask), 1) << modbus_strerror(errno);
    EXPECT_EQ(mask & 0x1, 0x1);

    const uint16_t blades = 6;
    ASSERT_EQ(modbus_write_registers(m_ctx, 1148, 1, &blades), 1) << modbus_strerror(errno);
    uint16_t back = 0;
    ASSERT_EQ(modbus_read_registers(m_ctx, 1148, 1, &back), 1) << modbus_strerror(errno);
    EXPECT_EQ(back, 6);
    const uint16_t rts = 25;
    ASSERT_EQ(modbus_write_registers(m_ctx, 1230, 1, &rts), 1) << modbus_strerror(errno);
    ASSERT_EQ(modbus_read_registers(m_ctx, 1230, 1, &back), 1) << modbus_strerror(errno);
    EXPECT_EQ(back, 25);
}

TEST_F(LibmodbusInterop, OtherAddressesGetNoAnswer)
{
    modbus_set_slave(m_ctx, 6);
    modbus_set_response_timeout(m_ctx, 0, 300000);
    uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(m_ctx, 1101, 1, &value), -1);
}

} // namespace
