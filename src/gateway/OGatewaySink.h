#pragma once
// What a gateway line hands on: values and health to publish now, a unit's
// retained status, and records it has put in the outbox.
#include <string>

class OOutbox;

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
};
