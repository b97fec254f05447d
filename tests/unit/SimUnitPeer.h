#pragma once
// A simulated unit (passwords, mask, key switch, command flags) behind the
// test peer: TestLine() talks to it over a pseudo-terminal on the virtual
// clock, so guarded operations run end to end without real waits.
#include "ModbusTestPeer.h"
#include "OTestUnit.h"
#include "comm/OUnitSession.h"
#include "sim/OSimUnit.h"

#include <memory>

class OSimUnitFixture : public OModbusFixture
{
protected:
    void SetUp() override
    {
        OModbusFixture::SetUp();
        m_pUnit = std::make_unique<OSimUnit>(1, UnitFirmware(), &m_clock);
        m_peer.m_Handler = [this](const OPeerRequest& req) { return Answer(req); };
        m_peer.Start();
    }
    void TearDown() override
    {
        m_peer.Stop();
        m_peer.m_Handler = nullptr;
        OModbusFixture::TearDown();
    }

    // The simulated unit's firmware revision; a fixture may choose another.
    virtual int UnitFirmware() const { return OSimUnit::kDefaultFirmware; }

    std::optional<OPeerReply> Answer(const OPeerRequest& req)
    {
        if (!req.m_bValid || req.m_nUnit != m_pUnit->Address())
            return std::nullopt;
        std::vector<uint8_t> body;
        const uint8_t unit = uint8_t(m_pUnit->Address());
        if (req.m_nFunction == 3)
        {
            std::vector<uint8_t> data;
            if (!m_pUnit->Read(req.m_nStart, req.m_nCount, data))
                return std::nullopt;
            body = OTestPeer::ReadBody(unit, data);
        }
        else if (req.m_nFunction == 16)
        {
            if (!m_pUnit->Write(req.m_nStart, req.m_nCount, req.m_Data.data(), req.m_Data.size()))
                return std::nullopt;
            body = {unit,
                    16,
                    uint8_t(req.m_nStart >> 8),
                    uint8_t(req.m_nStart),
                    uint8_t(req.m_nCount >> 8),
                    uint8_t(req.m_nCount)};
        }
        else
            return std::nullopt;
        OPeerReply reply;
        reply.m_Bytes = req.m_bAscii ? OTestPeer::Ascii(body) : OTestPeer::Rtu(body);
        return reply;
    }

    // Logs the unit on with a level's own password, the way a person would
    // have before the operation under test.
    void LogOnAs(int level)
    {
        OScriptedInteraction::OPasswordAnswer answer{IDOK, m_pUnit->Password(level)};
        m_ui.m_passwordAnswers.push_back(answer);
        ASSERT_EQ(UI().EnterPassword(TestUnit(), "test", false), IDOK);
    }

    std::unique_ptr<OSimUnit> m_pUnit;
};
