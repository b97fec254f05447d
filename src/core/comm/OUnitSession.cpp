#include "comm/OUnitSession.h"
#include "comm/OLine.h"
#include "comm/OModbusMaster.h"

#include <cassert>

OModbusMaster& OUnitSession::Line() const
{
    // Every session is reached through a line its owner gave it.
    assert(m_pLine != nullptr);
    return *m_pLine;
}

bool OUnitSession::IsPollingPaused() const
{
    return m_pValuesLine != nullptr && m_nValuesJob != 0 &&
           m_pValuesLine->ValuesPaused(m_nValuesJob);
}

void OUnitSession::PausePolling(bool pause)
{
    if (m_pValuesLine != nullptr && m_nValuesJob != 0)
        m_pValuesLine->PauseValues(m_nValuesJob, pause);
}
