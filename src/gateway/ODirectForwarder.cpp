/*
 * Runs a private Modbus line on its own worker thread. Forward queues a job under the mutex and
 * wakes the worker. Run takes the jobs one at a time, opens the line when it is not connected, and
 * calls each callback on the worker thread. Stop cancels the wait under way, joins, closes the
 * line and answers the leftover jobs with kExPathUnavailable.
 */
#include "gateway/ODirectForwarder.h"

void ApplyGatewayLineSettings(const OGatewayLineConfig& line, OCommSettings& settings)
{
    // With no units listed, unit ID 1 is used.
    settings.m_nUnitId = line.m_units.empty() ? 1 : line.m_units.front();
    ApplyFramingDefaults(settings, line.m_nFraming);
    if (line.m_nFraming == OFraming::Ascii)
    {
        settings.m_nParity = line.m_nParity;
        // ASCII runs 7 data bits with parity, 8 without.
        settings.m_nDataBits = line.m_nParity == OParity::None ? 8 : 7;
    }
    // Index 4 is the fallback when no index from 0 to 4 matches the configured speed.
    settings.m_nBaudIndex = 4;
    for (int i = 0; i <= 4; ++i)
        if (BaudFromIndex(i) == line.m_nBaud)
            settings.m_nBaudIndex = i;
}

ODirectForwarder::ODirectForwarder(const OGatewayLineConfig& line)
{
    ApplyGatewayLineSettings(line, m_Settings);
    m_Line.SetDeviceOverride(line.m_strDevice);
    m_Line.SetTlsFilesOverride(line.m_Tls);
    // Started last, so the thread sees the settings and overrides already applied.
    m_Thread = std::thread([this] { Run(); });
}

ODirectForwarder::~ODirectForwarder()
{
    Stop();
}

void ODirectForwarder::Forward(int unit, std::vector<uint8_t> pdu,
                               std::function<void(OForwardResult)> done)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStop)
        {
            m_jobs.push_back(OJob{unit, std::move(pdu), std::move(done)});
            m_Wake.notify_one();
            return;
        }
    }
    // After Stop the callback runs at once on the caller's thread, outside the lock.
    done(OForwardResult{{}, kExPathUnavailable});
}

void ODirectForwarder::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop)
            return;
        m_bStop = true;
        m_Wake.notify_one();
    }
    m_Line.Cancel();
    if (m_Thread.joinable())
        m_Thread.join();
    m_Line.Disconnect();
    // Only after the join, so no other thread still takes from the queue; later Forward calls see
    // m_bStop and answer themselves.
    for (OJob& job : m_jobs)
        job.m_fnDone(OForwardResult{{}, kExPathUnavailable});
    m_jobs.clear();
}

void ODirectForwarder::Run()
{
    for (;;)
    {
        OJob job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_Wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
            if (m_bStop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The line opens on the first request, and again after it was lost;
        // a device that cannot be opened answers kExPathUnavailable.
        if (!m_Line.m_bConnected.load())
        {
            m_Line.EnsureOpen();
            m_Host.TakeFailure();
        }
        job.m_fnDone(m_Carrier.Carry(m_Line, job.m_nUnit, job.m_Pdu));
    }
}
