// The 4-20 mA calibration wizard against the simulated unit: the output and
// input routes end to end (the unit drives and reads its loops through the
// gain and offset the wizard finds), the infinite-gain restart, and the
// closing writes of every route.
#include "OTestUnit.h"
#include "SimUnitPeer.h"
#include "calibration/OCalib420Wizard.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "security/OPasswordMask.h"

#include <algorithm>

TEST(OFourTwentyMath, ForcedValuesAndTheOutputResult)
{
    // Counts are (set point − 4 mA) × 4095.9375: 0.5 mA gives 2047.96875 and 15.5 mA gives
    // 63487.03125.
    EXPECT_FLOAT_EQ(FourTwentyCountsForSetPoint(4.5f), 2047.96875f);
    EXPECT_FLOAT_EQ(FourTwentyCountsForSetPoint(19.5f), 63487.03125f);

    float gain = 0, offset = 0;
    // The gain is the set-point span over the measured span, 15 / (19.3 − 4.4) ≈ 1.006711, and the
    // offset is 19.5 − 19.3 × gain in mA, converted to counts at 4095.9375 per mA.
    ASSERT_TRUE(FourTwentyGainOffset(4.4f, 4.5f, 19.3f, 19.5f, gain, offset));
    EXPECT_NEAR(gain, 1.006711, 1e-6);
    EXPECT_FLOAT_EQ(FourTwentyOffsetToCounts(offset), (19.5f - 19.3f * gain) * 4095.9375f);

    // Readings 0.00005 mA apart would give an infinite gain.
    EXPECT_FALSE(FourTwentyGainOffset(12.0f, 4.5f, 12.00005f, 19.5f, gain, offset));
    EXPECT_EQ(gain, 0.0f);
    EXPECT_EQ(offset, 0.0f);
}

TEST(OFourTwentyMath, StepsAndWhatTheEditsShow)
{
    struct
    {
        OCalib420Channel channel;
        int step;
        const char* shown; // 1139, 1140, 1141
        int active;
    } cases[] = {
        {OCalib420Channel::Input, 0, "---", IDC_CAL_SET_POINT1},
        {OCalib420Channel::Input, 1, "xx-", IDC_CAL_SET_POINT2},
        {OCalib420Channel::Input, 2, "xxx", 0},
        {OCalib420Channel::Output1, 0, "---", IDC_CAL_SET_POINT1},
        {OCalib420Channel::Output1, 1, "x--", IDC_CAL_VALUE1},
        {OCalib420Channel::Output1, 2, "xx-", IDC_CAL_SET_POINT2},
        {OCalib420Channel::Output2, 3, "xxx", IDC_CAL_VALUE2},
        {OCalib420Channel::Output2, 4, "xxx", 0},
    };
    // Each case advances a fresh wizard by the given number of Next calls while offline, then
    // checks which edits are shown and which has focus. An active control of 0 marks the last
    // step.
    for (const auto& c : cases)
    {
        // Offline: the readings are the present value as it stands.
        OCalib420Wizard wizard(TestUnit(), c.channel);
        wizard.m_fValue1 = 4.0f; // measured values, as typed
        wizard.m_fValue2 = 20.0f;
        for (int i = 0; i < c.step; ++i)
        {
            // Offline the wizard reads the input's present value as it stands, so each step sees a
            // different reading.
            TestUnit().Images().m_PresentValues.m_f4To20Input = 10.0f + float(i);
            EXPECT_FALSE(wizard.Next());
        }
        ASSERT_EQ(wizard.Step(), c.step);
        EXPECT_EQ(wizard.ActiveControl(), c.active);
        // The first set-point edit is shown at every step; the later edits appear one by one as
        // steps are reached.
        EXPECT_TRUE(wizard.Shows(IDC_CAL_SET_POINT1));
        std::string shown;
        for (int id : {IDC_CAL_VALUE1, IDC_CAL_SET_POINT2, IDC_CAL_VALUE2})
            shown += wizard.Shows(id) ? 'x' : '-';
        EXPECT_EQ(shown, c.shown) << wizard.Title() << " step " << c.step;
        EXPECT_EQ(wizard.IsLastStep(), c.active == 0);
    }
    OCalib420Wizard input(TestUnit(), OCalib420Channel::Input);
    EXPECT_EQ(input.Title(), "4 to 20 Input Calibration");
    EXPECT_EQ(input.ValueHeader(), "VORN Value");
    EXPECT_EQ(input.Instruction(), "Please enter the value of the applied low current...");
    OCalib420Wizard output(TestUnit(), OCalib420Channel::Output2);
    EXPECT_EQ(output.Title(), "4 to 20 Output 2 Calibration");
    EXPECT_EQ(output.ValueHeader(), "Measured");
    // Back at step 0 leaves the step at 0.
    output.Back();
    EXPECT_EQ(output.Step(), 0) << "no step before the first";
}

class OFourTwentyWizardTest : public OSimUnitFixture
{
protected:
    void SetUp() override
    {
        OSimUnitFixture::SetUp();
        OpenLine(MODBUS_RTU);
        LogOnAs(LEVEL_PARAMETER_ENTRY);
        // The program's configuration of the unit, as a download leaves it.
        TestUnit().Images().m_Config = m_pUnit->Snapshot().m_Config;
    }
    OConfigImage UnitConfig() { return m_pUnit->Snapshot().m_Config; }
    std::vector<OScriptedInteraction::OShown> Messages() { return m_ui.ShownOfKind("message"); }

    // The technician's meter on the output while the wizard forces it.
    float Measure(int output) { return float(m_pUnit->OutputCurrent(output)); }

    // Runs the output wizard up to (not including) the step `stopAt`.
    void RunOutput(OCalib420Wizard& w, int output, int stopAt)
    {
        w.Open();
        for (int step = 0; step < stopAt; ++step)
        {
            // At steps 1 and 3 the technician's reading of the loop is typed in before Next, as
            // the dialog would do after the wizard forced the set point.
            if (step == 1)
                w.m_fValue1 = Measure(output);
            if (step == 3)
                w.m_fValue2 = Measure(output);
            ASSERT_FALSE(w.Next()) << "step " << step;
        }
    }
};

TEST_F(OFourTwentyWizardTest, OutputCalibrationCorrectsWhatTheUnitDrives)
{
    for (int output : {0, 1})
    {
        const auto channel = output == 0 ? OCalib420Channel::Output1 : OCalib420Channel::Output2;
        OCalib420Wizard w(TestUnit(), channel);
        RunOutput(w, output, 1);
        // After step 0 the unit is forced to the counts for 4.5 mA.
        EXPECT_FLOAT_EQ(UnitConfig().m_IO.m_Output[output].m_fCalValue, 2047.96875f);
        const float lowMeasured = Measure(output);
        // The simulated circuit is off by more than 0.01 mA before calibration, so a matching
        // result below shows that the new gain and offset took effect.
        EXPECT_GT(std::abs(lowMeasured - 4.5f), 0.01f) << "the uncalibrated circuit is off";
        w.m_fValue1 = lowMeasured;
        ASSERT_FALSE(w.Next());
        ASSERT_FALSE(w.Next()); // set point 2: 19.5 forced
        EXPECT_FLOAT_EQ(UnitConfig().m_IO.m_Output[output].m_fCalValue, 63487.03125f);
        w.m_fValue2 = Measure(output);
        ASSERT_FALSE(w.Next());
        float gain = 0, offset = 0;
        // The wizard's result must equal the math function applied to the same two readings, with
        // the offset in counts.
        FourTwentyGainOffset(lowMeasured, 4.5f, w.m_fValue2, 19.5f, gain, offset);
        EXPECT_FLOAT_EQ(w.m_fResultGain, gain);
        EXPECT_FLOAT_EQ(w.m_fResultOffset, FourTwentyOffsetToCounts(offset));
        EXPECT_EQ(w.Step(), 4);
        EXPECT_TRUE(w.Next()) << "Finish";
        w.Close();

        const OCfgAnalogOutput unit = UnitConfig().m_IO.m_Output[output];
        EXPECT_EQ(unit.m_fGain, w.m_fResultGain);
        EXPECT_EQ(unit.m_fOffset, w.m_fResultOffset);
        // Finishing writes the gain and offset to both the unit and the program's image and sets
        // the forced value back to 0.
        EXPECT_EQ(unit.m_fCalValue, 0.0f) << "the forced output is released";
        EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_Output[output].m_fGain, w.m_fResultGain);
        EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_Output[output].m_fOffset, w.m_fResultOffset);

        // Back at work, the loop carries the current the output's value asks for.
        const OImages now = m_pUnit->Snapshot();
        const OCfgAnalogOutput& o = now.m_Config.m_IO.m_Output[output];
        // The expected loop current maps the output's value linearly from low to high onto 4 to 20
        // mA and clamps it to that range; the corrected output must match it to 1e-3 mA.
        const double wanted =
            std::clamp(4.0 + 16.0 * (now.m_PresentValues.m_f4To20Output[output] - o.m_fLow) /
                                 (double(o.m_fHigh) - o.m_fLow),
                       4.0, 20.0);
        EXPECT_NEAR(m_pUnit->OutputCurrent(output), wanted, 1e-3);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(OFourTwentyWizardTest, CancellingAnOutputAtStepThreeKeepsGainAndOffset)
{
    // Leaving the scope destroys the wizard without Finish. The forced value is released, but the
    // unit and the program keep their old gain and offset.
    const OCfgAnalogOutput before = UnitConfig().m_IO.m_Output[0];
    {
        OCalib420Wizard w(TestUnit(), OCalib420Channel::Output1);
        RunOutput(w, 0, 3);
        EXPECT_EQ(w.Step(), 3);
        EXPECT_NE(UnitConfig().m_IO.m_Output[0].m_fCalValue, 0.0f);
        // Cancel, or the window closed: the wizard goes without Finish.
    }
    const OCfgAnalogOutput after = UnitConfig().m_IO.m_Output[0];
    EXPECT_EQ(after.m_fGain, before.m_fGain);
    EXPECT_EQ(after.m_fOffset, before.m_fOffset);
    EXPECT_EQ(after.m_fCalValue, 0.0f);
    EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_Output[0].m_fGain, before.m_fGain);
}

TEST_F(OFourTwentyWizardTest, InputCalibrationMapsTheReadingToTheAppliedCurrent)
{
    OCalib420Wizard w(TestUnit(), OCalib420Channel::Input);
    // Opening the input route puts the unit into calibration mode.
    w.Open();
    EXPECT_EQ(UnitConfig().m_IO.m_Input.m_bCalibrating, 1);
    m_pUnit->SetInputCurrent(4.5);
    ASSERT_FALSE(w.Next());
    m_pUnit->SetInputCurrent(19.5);
    w.BeforeExchange();
    ASSERT_FALSE(w.Next());
    EXPECT_EQ(w.Step(), 2);
    // The unit's uncorrected readings: 4.5 and 19.5 mA through its circuit.
    EXPECT_NE(w.m_fValue1, 4.5f);
    EXPECT_NEAR(w.m_fResultGain * w.m_fValue1 + w.m_fResultOffset, 4.5, 1e-4);
    EXPECT_NEAR(w.m_fResultGain * w.m_fValue2 + w.m_fResultOffset, 19.5, 1e-4);
    EXPECT_TRUE(w.Next());
    w.Close();

    const OConfigImage unit = UnitConfig();
    EXPECT_EQ(unit.m_IO.m_Input.m_fGain, w.m_fResultGain);
    EXPECT_EQ(unit.m_IO.m_Input.m_fOffset, w.m_fResultOffset);
    // Closing after Finish switches calibration mode off in the unit.
    EXPECT_EQ(unit.m_IO.m_Input.m_bCalibrating, 0) << "calibration mode is switched off";
    EXPECT_EQ(TestUnit().Images().m_Config.m_IO.m_Input.m_fGain, w.m_fResultGain);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(OFourTwentyWizardTest, EqualInputReadingsRestartTheWizard)
{
    OCalib420Wizard w(TestUnit(), OCalib420Channel::Input);
    w.Open();
    m_pUnit->SetInputCurrent(12.0);
    ASSERT_FALSE(w.Next());
    // Two equal readings would give an infinite gain. The wizard shows one error, returns to step
    // 0 with zeroed results and leaves the unit in calibration mode, so it can be retried.
    ASSERT_FALSE(w.Next()); // the same current again
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].m_strText,
              "Invalid value. \nResulting calculation would obtain infinate gain.");
    EXPECT_EQ(messages[0].m_strCaption, "Error");
    EXPECT_EQ(w.Step(), 0) << "back at the first step";
    EXPECT_EQ(w.m_fResultGain, 0.0f);
    EXPECT_EQ(w.m_fResultOffset, 0.0f);
    EXPECT_EQ(UnitConfig().m_IO.m_Input.m_bCalibrating, 1) << "still calibrating";

    // The second attempt succeeds.
    m_pUnit->SetInputCurrent(4.0);
    ASSERT_FALSE(w.Next());
    m_pUnit->SetInputCurrent(20.0);
    ASSERT_FALSE(w.Next());
    EXPECT_EQ(w.Step(), 2);
    EXPECT_GT(w.m_fResultGain, 0.9f);
    // The successful retry adds no further message.
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(OFourTwentyWizardTest, ClosingWritesOnlyWhileOnlineAndOnce)
{
    {
        OCalib420Wizard w(TestUnit(), OCalib420Channel::Input);
        w.Open();
        ASSERT_EQ(UnitConfig().m_IO.m_Input.m_bCalibrating, 1);
        // While offline, Close sends no request, and calling it twice changes nothing; the unit
        // stays in calibration mode.
        TestUnit().m_nConnState = CONN_OFFLINE;
        m_peer.ClearRequests();
        w.Close();
        w.Close();
    }
    EXPECT_EQ(m_peer.RequestCount(), 0u) << "nothing is sent offline";
    EXPECT_EQ(UnitConfig().m_IO.m_Input.m_bCalibrating, 1);

    TestUnit().m_nConnState = CONN_ONLINE;
    {
        OCalib420Wizard w(TestUnit(), OCalib420Channel::Input);
        m_peer.ClearRequests();
        w.Close();
        // Online, the first Close sends the single request that ends calibration mode. The second
        // Close and the destructor send nothing more, so exactly one request is counted.
        w.Close(); // the destructor closes nothing again
    }
    EXPECT_EQ(m_peer.RequestCount(), 1u);
    EXPECT_EQ(UnitConfig().m_IO.m_Input.m_bCalibrating, 0);
}

TEST_F(OFourTwentyWizardTest, PollingStaysSuspendedForTheWizardsLife)
{
    // A wizard pauses the line's polling for its lifetime, and its destruction resumes it.
    PollOnTestLine(TestUnit());
    {
        OCalib420Wizard w(TestUnit(), OCalib420Channel::Output2);
        EXPECT_TRUE(TestUnit().IsPollingPaused());
        g_App.SetAbortCount(3);
    }
    EXPECT_FALSE(TestUnit().IsPollingPaused());
    StopPollingOnTestLine(TestUnit());
    // Constructing a wizard resets the abort count, so the 3 set during the first wizard's life no
    // longer applies.
    OCalib420Wizard w(TestUnit(), OCalib420Channel::Input);
    EXPECT_EQ(g_App.AbortCount(), 0) << "a fresh wizard starts with no abort pending";
}
