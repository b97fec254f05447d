#pragma once
// What the present-values window shows, computed from a document's images
// without any widget: every control number of the form with its text, check
// state and enabled state. The desktop view applies it to its widgets once a
// second; tests read it directly.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class OConfigImage;
struct OPresentValues;
struct OCurrentBatch;

struct OFormControl
{
    std::string m_strText;
    int m_nCheck = -1; // -1: not a check box; 0 or 1 otherwise
    bool m_bEnabled = true;
};

// One row of the alarm group: the alarm bit, its label control and text, and
// the check boxes of the latched (L) and instantaneous (I) columns.
struct OAlarmCheckRow
{
    int m_nBit;
    int m_nLabelId;
    const char* m_pszLabel;
    int m_nLatchedId;
    int m_nInstantId;
};
extern const OAlarmCheckRow g_AlarmCheckMap[24];
// The controls of the alarm group, in order, ended by 0.
extern const int g_AlarmGroupControls[];
// The rows of the alarm group from top to bottom as the form shows them: the
// map's order, with "Input Freq Overrange" (bit 22) last.
std::vector<const OAlarmCheckRow*> AlarmRowsTopDown();
// The instantaneous alarms of an alarm word by their labels in the alarm
// group, top to bottom (the group's alarms only).
std::vector<std::string> ActiveAlarmNames(uint32_t alarms);
// "Active alarms: Min Flow, Max Temperature" ("Active alarm: ..." for one);
// with `shown` below the count, the first `shown` names and "and N more".
// "" when there are none.
std::string ActiveAlarmsText(const std::vector<std::string>& names, size_t shown = SIZE_MAX);

// Label tables of the form, indexed by the field value.
extern const char* const g_strDirectionNames[2];
extern const char* const g_strTimeUnitNames[2];
extern const char* const g_strVolumeUnitNames[5];
extern const char* const g_strDensityUnitNames[7];
extern const char* const g_strInputStateNames[2];
extern const char* const g_strOutputStateNames[2];
extern const char* const g_szInputFunctionNames[5];
extern const char* const g_szOutputModeNames[6];

// A 4-20 mA output's label: the mode name and its unit ("Raw Flow Rate (gal/min)").
std::string AnalogOutputLabel(const OConfigImage& config, uint32_t mode);
// "Underrange" or "Overrange" when the value is outside low..high (an
// inverted output, low above high, swaps the sense); "" inside.
const char* AnalogOutputRangeWord(float low, float high, float value);

// Load-direction text of the numeric exchange functions.
std::string FormatFixedPoint(int32_t value, int precision);
// The temperature in the display unit, never a negative zero.
std::string FormatTemperature(float degreesC, const char* format, int unit);

class OPresentValuesForm
{
public:
    // Fills every control from the images. A flow direction above 1 is
    // shown as Forward and reported through m_bInvalidDirection; the caller
    // shows the message and corrects the document's field.
    void Fill(const OConfigImage& config, const OPresentValues& pv, const OCurrentBatch& batch);

    const OFormControl& Control(int id) const;
    const std::string& Text(int id) const { return Control(id).m_strText; }
    const std::map<int, OFormControl>& Controls() const { return m_controls; }

    bool m_bInvalidDirection = false;
    // The alarm band's names (ActiveAlarmNames of the instantaneous word).
    std::vector<std::string> m_activeAlarms;

    static constexpr const char* kInvalidDirectionMessage =
        "Invalid direction variable!\n Setting direction to Forward.";

private:
    void SetText(int id, std::string text);
    void SetCheck(int id, bool checked);
    void FillPulseRow(const OConfigImage& config, const OPresentValues& pv,
                      const OCurrentBatch& batch);
    void FillAnalogOutput(int labelId, int valueId, uint32_t mode, float low, float high,
                          float value, const OConfigImage& config);

    std::map<int, OFormControl> m_controls;
};
