#pragma once
// The second pulse row of the present-values form and report: what pulse
// output 1 emits decides its label, the set of counts (raw or compensated)
// and the multiplier applied to the counts.
#include <string>

class OConfigImage;
struct OPresentValues;
struct OCurrentBatch;

struct OPulseRow
{
    std::string m_strLabel;        // "Disabled", "Raw", "Raw x Res.", "Compensated", "Comp. x Res."
    bool m_bValues = false;        // false: every value text is empty
    std::string m_strForwardTotal; // cumulative totals x multiplier, "%lu"
    std::string m_strReverseTotal;
    std::string m_strForwardBatch; // batch pulses x multiplier, "%lu"
    std::string m_strReverseBatch;
    std::string m_strRate;    // instantaneous flow rate / 100, "%.2f"
    std::string m_strAvgRate; // batch average flow rate / 100, "%.2f"
};

// Chosen by the configuration's pulse output configuration 1. A pulse
// resolution of 0 gives counts of 0 for "Compensated"; the quadrature output
// and unknown values give an empty label and no values.
OPulseRow FormatPulseRow(const OConfigImage& config, const OPresentValues& pv,
                         const OCurrentBatch& batch);
