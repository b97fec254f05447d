#pragma once
// One complete set of images a register map binds to: the configuration and
// the three present-value records. The master has one process-wide set; a
// simulated unit holds its own.
#include "acquisition/OCounterBlock.h"
#include "acquisition/OCurrentBatch.h"
#include "acquisition/OPresentValues.h"
#include "config/OConfigImage.h"

struct OImages
{
    OConfigImage m_Config;
    OPresentValues m_PresentValues;
    OCurrentBatch m_CurrentBatch;
    OCounterBlock m_Counters;
};
