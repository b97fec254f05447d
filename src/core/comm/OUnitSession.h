#pragma once
// One unit the program talks to: its Modbus address, its own images and its
// connection state. A line serves a session for the length of a call that is
// given it (ReadGroup(session, mask), ...): replies decode straight into the
// session's images, requests go to its address, and the outcome sets its
// connection state. Nothing of one session is shared with another, so two
// lines may serve their own sessions at the same time.
//
// Ownership between threads: the thread that calls the line with a session
// owns the session's images for that call (the polling thread while it polls
// it, the user-interface thread while polling is paused); readers on other
// threads take Lock() around a copy, and the line takes it around every
// decode or encode, so a copy never sees a half-written record.
#include "app/OConnState.h"
#include "config/OImages.h"

#include <atomic>
#include <memory>
#include <mutex>

class OModbusMaster;

class OUnitSession
{
public:
    explicit OUnitSession(int unitId = 1, OModbusMaster* line = nullptr)
        : m_iPcUnitId(unitId), m_pLine(line)
    {
    }
    OUnitSession(const OUnitSession&) = delete;
    OUnitSession& operator=(const OUnitSession&) = delete;

    // The unit's Modbus address as the computer uses it.
    std::atomic<int> m_iPcUnitId;
    // CONN_OFFLINE, CONN_ONLINE or CONN_CONNECTING.
    std::atomic<int> m_nConnState{CONN_OFFLINE};
    bool IsOnline() const { return m_nConnState.load() == CONN_ONLINE; }

    // The session's images: its configuration and present-value records.
    OImages& Images() { return *m_pImages; }
    const OImages& Images() const { return *m_pImages; }
    // Held around a copy from another thread and around the line's decodes.
    // Never held around a call to the line (it takes it itself).
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(m_mutex); }

    // The line the unit is reached through (the program's line unless
    // another was given).
    OModbusMaster& Line() const;
    // The unit is reached through another line from now on.
    void SetLine(OModbusMaster* line) { m_pLine = line; }

private:
    OModbusMaster* m_pLine = nullptr;
    // Held on the heap: the images are large and a session may live on a stack.
    std::unique_ptr<OImages> m_pImages = std::make_unique<OImages>();
    mutable std::mutex m_mutex;
};
