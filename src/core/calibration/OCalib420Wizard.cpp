/*
 * Implements the 4-20 mA calibration wizard against the unit's registers: plain functions for the
 * two-point gain and offset and the milliampere-to-count conversions, a register table per
 * channel, and the step machine. Next runs the current step's action (read the input, force an
 * output, compute the result or finish) and then moves on; a failed computation sends the wizard
 * back to step 0. Finish stores the result in the unit's configuration image and, when online,
 * writes gain then offset under an audit capture. Close releases calibration mode or the forced
 * output once, and m_pause keeps polling suspended for the wizard's whole life.
 */
#include "calibration/OCalib420Wizard.h"
#include "app/OClock.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "security/OAuditTrail.h"
#include "ui/OUserInteraction.h"

#include <cmath>

const char* const kMsgInfiniteGain = "Invalid value. \nResulting calculation would obtain "
                                     "infinate gain.";

namespace
{

constexpr float kFullScaleCounts = 65535.0f;
constexpr float kSpanMilliamps = 16.0f;
constexpr int kSettleMs = 100; // between the writes of gain and offset, and before closing

// The control active at each step, zero-terminated.
constexpr int kInputSteps[] = {IDC_CAL_SET_POINT1, IDC_CAL_SET_POINT2, 0};
constexpr int kOutputSteps[] = {IDC_CAL_SET_POINT1, IDC_CAL_VALUE1, IDC_CAL_SET_POINT2,
                                IDC_CAL_VALUE2, 0};

const char* const kInputInstructions[] = {
    "Please enter the value of the applied low current...",
    "Please enter the value of the applied high current...",
    "Press 'Finish' to accept calibration values.",
};
const char* const kOutputInstructions[] = {
    "Please enter the desired low current output value...",
    "Please enter actual measured value...",
    "Please enter the desired high current output value...",
    "Please enter actual measured value...",
    "Press 'Finish' to accept calibration values.",
};

// Output2 uses the second output entry and every other channel the first; only the output paths
// call this.
OCfgAnalogOutput& OutputImage(OUnitSession& unit, OCalib420Channel channel)
{
    return unit.Images().m_Config.m_IO.m_Output[channel == OCalib420Channel::Output2 ? 1 : 0];
}

} // namespace

bool FourTwentyGainOffset(float x1, float s1, float x2, float s2, float& gain, float& offset)
{
    if (std::fabs(x2 - x1) > 0.0001f)
    {
        gain = (s2 - s1) / (x2 - x1);
        offset = s2 - x2 * gain;
        return true;
    }
    gain = 0;
    offset = 0;
    return false;
}

float FourTwentyCountsForSetPoint(float milliamps)
{
    // 4 mA gives 0 counts, 4.5 mA gives 0.5 / 16 x 65535 = 2047.97, 19.5 mA gives 63487.03.
    return (milliamps - 4.0f) / kSpanMilliamps * kFullScaleCounts;
}

float FourTwentyOffsetToCounts(float offsetMilliamps)
{
    // An offset of 0.158 mA becomes 0.158 x 65535 / 16 = 647.2 counts.
    return offsetMilliamps * kFullScaleCounts / kSpanMilliamps;
}

OCalib420Registers FourTwentyRegisters(OCalib420Channel channel)
{
    // Fields the channel does not use keep their 0.
    OCalib420Registers r;
    switch (channel)
    {
    case OCalib420Channel::Input:
        r.m_nCalibrationMode = 1288;
        r.m_nReading = 5325;
        r.m_nGain = 1284;
        r.m_nOffset = 1286;
        break;
    case OCalib420Channel::Output1:
        r.m_nForcedValue = 1311;
        r.m_nGain = 1307;
        r.m_nOffset = 1309;
        break;
    case OCalib420Channel::Output2:
        r.m_nForcedValue = 1331;
        r.m_nGain = 1327;
        r.m_nOffset = 1329;
        break;
    }
    return r;
}

OCalib420Wizard::OCalib420Wizard(OUnitSession& unit, OCalib420Channel channel)
    : m_unit(unit), m_eChannel(channel), m_regs(FourTwentyRegisters(channel)),
      m_pSteps(channel == OCalib420Channel::Input ? kInputSteps : kOutputSteps),
      m_nSteps(channel == OCalib420Channel::Input ? 2 : 4), m_pause(unit)
{
    g_App.SetAbortCount(0);
}

OCalib420Wizard::~OCalib420Wizard()
{
    Close();
}

std::string OCalib420Wizard::Title() const
{
    switch (m_eChannel)
    {
    case OCalib420Channel::Input:
        return "4 to 20 Input Calibration"; // 61191
    case OCalib420Channel::Output1:
        return "4 to 20 Output 1 Calibration"; // 61192
    case OCalib420Channel::Output2:
        return "4 to 20 Output 2 Calibration"; // 61193
    }
    // A channel value outside the enumeration gives an empty title.
    return std::string();
}

std::string OCalib420Wizard::ValueHeader() const
{
    return IsInput() ? "VORN Value" : "Measured"; // 61195, 61194
}

bool OCalib420Wizard::Online() const
{
    return m_unit.IsOnline();
}

void OCalib420Wizard::Open()
{
    if (IsInput())
    {
        // One raw 16-bit register, as the PC keeps a short: 1 is 01 00.
        const uint8_t on[2] = {1, 0};
        m_unit.Line().WriteReg(m_unit, m_regs.m_nCalibrationMode, on, 1);
    }
}

int OCalib420Wizard::ActiveControl() const
{
    // Step -1, set by a failed computation, and any step beyond the last give 0; step m_nSteps
    // lands on the table's terminating 0.
    return m_nStep >= 0 && m_nStep <= m_nSteps ? m_pSteps[m_nStep] : 0;
}

std::string OCalib420Wizard::Instruction() const
{
    if (m_nStep < 0 || m_nStep > m_nSteps)
        return std::string();
    return IsInput() ? kInputInstructions[m_nStep] : kOutputInstructions[m_nStep];
}

bool OCalib420Wizard::Shows(int control) const
{
    switch (control)
    {
    case IDC_CAL_SET_POINT1:
        return true;
    case IDC_CAL_VALUE1:
        return m_nStep >= 1;
    case IDC_CAL_SET_POINT2:
        // The input wizard asks for both applied currents before its readings, so set point 2
        // appears at step 1; the output wizard alternates set point and measured value.
        return IsInput() ? m_nStep >= 1 : m_nStep >= 2;
    case IDC_CAL_VALUE2:
        return IsInput() ? m_nStep >= 2 : m_nStep >= 3;
    default:
        return false;
    }
}

bool OCalib420Wizard::Next()
{
    // The last-step test is taken before the action because ComputeResult can set the step to -1;
    // Next then raises it to 0 instead of finishing.
    const bool last = IsLastStep();
    RunStepAction();
    if (last)
        return true;
    if (m_nStep < m_nSteps)
        ++m_nStep;
    return false;
}

void OCalib420Wizard::Back()
{
    if (m_nStep > 0)
        --m_nStep;
}

void OCalib420Wizard::BeforeExchange()
{
    if (IsInput() && m_nStep == 1)
    {
        m_fResultGain = 0;
        m_fResultOffset = 0;
    }
}

void OCalib420Wizard::RunStepAction()
{
    if (IsLastStep())
    {
        Finish();
        return;
    }
    if (IsInput())
    {
        // Input: step 0 takes the low reading, step 1 the high reading and then the gain and
        // offset from both points.
        switch (m_nStep)
        {
        case 0:
            m_fValue1 = ReadInput();
            break;
        case 1:
            m_fValue2 = ReadInput();
            ComputeResult();
            break;
        default:
            break;
        }
        return;
    }
    switch (m_nStep)
    {
    case 0:
        ForceOutput(m_fSetPoint1);
        break;
    case 2:
        ForceOutput(m_fSetPoint2);
        break;
    case 3:
        ComputeResult();
        // Only the output offset is turned into counts; the gain stays a ratio and the input
        // offset stays in milliamperes.
        m_fResultOffset = FourTwentyOffsetToCounts(m_fResultOffset);
        break;
    default: // step 1: the measured low current is only taken
        break;
    }
}

void OCalib420Wizard::ComputeResult()
{
    // x are the measured or read values and s the set points, so gain and offset map the unit's
    // values onto the desired currents.
    if (!FourTwentyGainOffset(m_fValue1, m_fSetPoint1, m_fValue2, m_fSetPoint2, m_fResultGain,
                              m_fResultOffset))
    {
        UI().MessageBox(kMsgInfiniteGain, "Error", MB_OK);
        // The Next that follows brings the wizard back to its first step.
        m_nStep = -1;
    }
}

void OCalib420Wizard::ForceOutput(float setPoint)
{
    OWaitCursor wait;
    // The image's calibration value is set before the write at the forced-value register, so that
    // write follows the new set point.
    OutputImage(m_unit, m_eChannel).m_fCalValue = FourTwentyCountsForSetPoint(setPoint);
    m_unit.Line().WriteRegisters(m_unit, m_regs.m_nForcedValue, 2);
}

float OCalib420Wizard::ReadInput()
{
    // A failed read leaves the present value, and with it the reading, as it was.
    m_unit.Line().ReadRegisters(m_unit, m_regs.m_nReading, 2);
    return m_unit.Images().m_PresentValues.m_f4To20Input;
}

void OCalib420Wizard::Finish()
{
    if (IsInput())
    {
        m_unit.Images().m_Config.m_IO.m_Input.m_fGain = m_fResultGain;
        m_unit.Images().m_Config.m_IO.m_Input.m_fOffset = m_fResultOffset;
    }
    else
    {
        OutputImage(m_unit, m_eChannel).m_fGain = m_fResultGain;
        OutputImage(m_unit, m_eChannel).m_fOffset = m_fResultOffset;
    }
    // Offline, Finish changes only the image; the gain and offset reach the unit only while it is
    // online.
    m_bFinishedOnline = Online();
    if (m_bFinishedOnline)
    {
        // The change history holds the unit's gain and offset before and after.
        OAuditCapture capture(m_unit, "calibrate-4-20", Title());
        capture.ReadBefore(m_regs.m_nGain);
        capture.ReadBefore(m_regs.m_nOffset);
        const bool gain = m_unit.Line().WriteRegisters(m_unit, m_regs.m_nGain, 2);
        Clock().SleepMs(kSettleMs);
        // The offset is sent only if the unit is still online after the gain write and the
        // settling pause.
        const bool offset = Online() && m_unit.Line().WriteRegisters(m_unit, m_regs.m_nOffset, 2);
        m_bWritten = gain && offset;
        // ReadAfter runs only when at least one write went through, and the capture is marked
        // incomplete when just one of the two succeeded.
        if (capture.Written(gain || offset))
        {
            if (!m_bWritten)
                capture.SetIncomplete();
            capture.ReadAfter();
        }
        // The sent values are recorded from the image whether or not the writes succeeded.
        capture.SetSent(m_regs.m_nGain, ImageValue(m_regs.m_nGain, m_unit.Images()));
        capture.SetSent(m_regs.m_nOffset, ImageValue(m_regs.m_nOffset, m_unit.Images()));
        capture.Commit();
    }
}

void OCalib420Wizard::Close()
{
    if (m_bClosed)
        return;
    // The flag is set before the online test, so an offline close also counts and the destructor
    // does not try again later.
    m_bClosed = true;
    if (!Online())
        return;
    Clock().SleepMs(kSettleMs);
    if (IsInput())
    {
        const uint8_t off[2] = {0, 0};
        m_unit.Line().WriteReg(m_unit, m_regs.m_nCalibrationMode, off, 1);
    }
    else
    {
        // A calibration value of 0 counts releases the forced output through the same register the
        // steps wrote.
        OutputImage(m_unit, m_eChannel).m_fCalValue = 0;
        m_unit.Line().WriteRegisters(m_unit, m_regs.m_nForcedValue, 2);
    }
}
