#pragma once
// What a gateway line hands on: values and health to publish now, a unit's
// retained status, and records it has put in the outbox.
#include "gateway/OOutbox.h"

#include <cstdint>
#include <string>

// The outbox as a line's health message shows it: what it holds, its
// limit, whether it takes records, and the records the broker refused.
struct OOutboxHealth
{
    OOutboxFigures m_Figures;
    int64_t m_nLimitBytes = 0;
    bool m_bTaking = true;   // open, below its limit and writable
    uint64_t m_nRefused = 0; // refusals by the broker since start
};

class OGatewaySink
{
public:
    virtual ~OGatewaySink() = default;
    // QoS 0, not retained; dropped while there is no broker.
    virtual void PublishNow(const std::string& topic, const std::string& payload) = 0;
    // Retained, QoS 1; kept and published again after every reconnection.
    virtual void SetRetained(const std::string& topic, const std::string& payload) = 0;
    // Where batch and alarm records go before they are published.
    virtual OOutbox& Outbox() = 0;
    // Records were added to the outbox.
    virtual void RecordsQueued() = 0;
    virtual OOutboxHealth OutboxHealth() = 0;
};
