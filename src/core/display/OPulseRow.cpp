/*
 * Builds the pulse row shown by the present-values form and report. The first pulse source setting
 * picks the label, whether the raw or the compensated counts are used, and a multiplier for them.
 * Counts go through ScaledCount with that multiplier; rates are only divided by 100.
 */
#include "display/OPulseRow.h"

#include "acquisition/OCurrentBatch.h"
#include "acquisition/OPresentValues.h"
#include "app/StrUtil.h"
#include "config/OConfigImage.h"

#include <cmath>

namespace
{

// count x m truncated toward zero to 32 bits, shown unsigned.
std::string ScaledCount(uint32_t count, double m)
{
    // Example: count 1000 with m 0.5 gives "500". A non-finite product becomes 0, and the value is
    // truncated and clamped before the int64 step narrows it to 32 bits.
    double v = static_cast<double>(count) * m;
    if (!std::isfinite(v))
        v = 0.0;
    v = std::trunc(v);
    if (v > 4294967295.0)
        v = 4294967295.0;
    if (v < -2147483648.0)
        v = -2147483648.0;
    return StrPrintf("%u", static_cast<uint32_t>(static_cast<int64_t>(v)));
}

} // namespace

OPulseRow FormatPulseRow(const OConfigImage& config, const OPresentValues& pv,
                         const OCurrentBatch& batch)
{
    OPulseRow row;
    const OBatchRecord& b = batch.m_Batch;
    const float res = config.m_Flow.m_fPulseResolution;
    double m = 1.0;
    bool compensated = false;
    switch (config.m_IO.m_nPulseSource[0])
    {
    case 0:
        row.m_strLabel = "Disabled";
        return row;
    case 1:
        row.m_strLabel = "Raw";
        break;
    case 2:
        row.m_strLabel = "Raw x Res.";
        m = res;
        break;
    case 3:
        row.m_strLabel = "Compensated";
        // Example: resolution 0.01 gives m 100, so 5 compensated pulses show "500". A resolution
        // of 0 gives m 0, so every count shows "0".
        m = res != 0.0f ? 1.0 / res : 0.0;
        compensated = true;
        break;
    case 4:
        row.m_strLabel = "Comp. x Res.";
        compensated = true;
        break;
    default: // quadrature output and anything unknown
        return row;
    }
    // Values are filled only for sources 1 to 4; source 0 and unknown sources have already
    // returned with m_bValues false.
    row.m_bValues = true;
    const auto fwdTotal =
        static_cast<uint32_t>(compensated ? batch.m_nForwardCompTotal : batch.m_nForwardTotal);
    const auto revTotal =
        static_cast<uint32_t>(compensated ? batch.m_nReverseCompTotal : batch.m_nReverseTotal);
    const auto rate = static_cast<uint32_t>(compensated ? pv.m_nCompFlowRate : pv.m_nFlowRate);
    const auto avgRate =
        static_cast<uint32_t>(compensated ? pv.m_nAvgCompFlowRate : pv.m_nAvgFlowRate);
    row.m_strForwardTotal = ScaledCount(fwdTotal, m);
    row.m_strReverseTotal = ScaledCount(revTotal, m);
    row.m_strForwardBatch = ScaledCount(compensated ? b.m_nForwardComp : b.m_nForwardRaw, m);
    row.m_strReverseBatch = ScaledCount(compensated ? b.m_nReverseComp : b.m_nReverseRaw, m);
    row.m_strRate = StrPrintf("%.2f", rate / 100.0);
    row.m_strAvgRate = StrPrintf("%.2f", avgRate / 100.0);
    return row;
}
