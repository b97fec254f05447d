#pragma once
// The 4-20 mA calibration wizard without its window: the steps of the
// output wizard (outputs 1 and 2) and of the input wizard, what each step
// does at the unit's registers, the gain and offset from two points, and the
// closing writes that release the unit whichever way the wizard ends.
//
// Output n: the PC forces a raw output value ("Calibration Value", counts
// 0..65535 for 4..20 mA) for a low and a high set point; the technician
// measures the current each gives; gain and offset map measured to desired.
// Input: with the unit in calibration mode the technician applies a low and a
// high current, the unit's readings are taken; gain and offset map reading to
// applied current.
//
// The wizard runs on the user-interface thread with polling suspended for its
// whole life (constructor to destructor), on the unit's session (a
// document's, inside its command bracket).
#include "app/OAppCore.h"

#include <string>

class OUnitSession;

// Gain and offset from two points (x: measured or read, s: set point):
// gain = (s2 - s1) / (x2 - x1), offset = s2 - x2 gain, in single precision.
// False, with gain and offset 0, when |x2 - x1| is not above 0.0001.
bool FourTwentyGainOffset(float x1, float s1, float x2, float s2, float& gain, float& offset);
// The raw output value that drives a set point before calibration:
// (mA - 4) / 16 x 65535.
float FourTwentyCountsForSetPoint(float milliamps);
// An output offset in milliamperes as the unit keeps it, in counts: x 65535 / 16.
float FourTwentyOffsetToCounts(float offsetMilliamps);

enum class OCalib420Channel
{
    Output1,
    Output2,
    Input,
};

// Controls the steps make active.
enum : int
{
    IDC_CAL_SET_POINT1 = 1138,
    IDC_CAL_VALUE1 = 1139,
    IDC_CAL_SET_POINT2 = 1140,
    IDC_CAL_VALUE2 = 1141,
};

// Register addresses of a channel.
struct OCalib420Registers
{
    int m_nCalibrationMode = 0; // input only
    int m_nReading = 0;         // input only
    int m_nForcedValue = 0;     // outputs only
    int m_nGain = 0;
    int m_nOffset = 0;
};
OCalib420Registers FourTwentyRegisters(OCalib420Channel channel);

extern const char* const kMsgInfiniteGain; // 61196

class OCalib420Wizard
{
public:
    // Suspends polling (the previous request comes back with the destructor)
    // and clears the abort countdown. The unit outlives the wizard.
    OCalib420Wizard(OUnitSession& unit, OCalib420Channel channel);
    // Closes (once) if no route has closed yet.
    ~OCalib420Wizard();
    OCalib420Wizard(const OCalib420Wizard&) = delete;
    OCalib420Wizard& operator=(const OCalib420Wizard&) = delete;

    OUnitSession& Unit() const { return m_unit; }
    OCalib420Channel Channel() const { return m_eChannel; }
    bool IsInput() const { return m_eChannel == OCalib420Channel::Input; }
    // "4 to 20 Input Calibration", "4 to 20 Output 1 Calibration", ...
    std::string Title() const;
    // The header of the value column: "VORN Value" or "Measured".
    std::string ValueHeader() const;

    // Opening: the input wizard switches the unit's calibration mode on.
    void Open();

    int Step() const { return m_nStep; }
    int Steps() const { return m_nSteps; }
    bool IsLastStep() const { return m_nStep >= m_nSteps; }
    // The control the user types into at this step; 0 at the last step.
    int ActiveControl() const;
    // The instruction shown at this step.
    std::string Instruction() const;
    // Whether an edit shows its value at this step (set point 1 always does).
    bool Shows(int control) const;

    // "&Next >" / "Finish": the current step's action, then the next step.
    // True when the wizard has finished (the window closes with OK).
    bool Next();
    // "< &Back": one step back; no register is touched.
    void Back();
    // What every exchange does first: on step 1 of the input wizard the
    // result is not known yet and shows as 0.
    void BeforeExchange();
    // The closing writes of every route (Finish, Cancel, the window closed):
    // calibration mode off, or the forced output released. Runs once.
    void Close();
    bool IsClosed() const { return m_bClosed; }
    // After Finish: whether the program was online for it, and whether the
    // unit acknowledged both the gain and the offset.
    bool FinishedOnline() const { return m_bFinishedOnline; }
    bool Written() const { return m_bWritten; }

    float m_fValue1 = 0;
    float m_fValue2 = 0;
    float m_fSetPoint1 = 4.5f;
    float m_fSetPoint2 = 19.5f;
    float m_fResultGain = 0;
    float m_fResultOffset = 0;

private:
    void RunStepAction();
    void ComputeResult();
    void ForceOutput(float setPoint);
    float ReadInput();
    void Finish();
    bool Online() const;

    OUnitSession& m_unit;
    OCalib420Channel m_eChannel;
    OCalib420Registers m_regs;
    const int* m_pSteps;
    int m_nSteps;
    int m_nStep = 0;
    bool m_bClosed = false;
    bool m_bFinishedOnline = false;
    bool m_bWritten = false;
    OPollingPause m_pause;
};
