#pragma once
// The present-values report: a snapshot of the present-values window as 14
// text tables (identification, batch, averages, pulse totals, flow rates,
// meter, compensation, I/O, 4-20 mA, viscometer, alarms), with page breaks
// after tables 4, 8 and 12.
#include <string>

class ORptReport;
class OUnitSession;

// Fills an empty report from the unit's images. Talks to no unit. A flow
// direction above 1 is reset to 0 (Forward) in the images.
void BuildPresentValuesReport(OUnitSession& unit, ORptReport& report);

// The report's text of analog output 1 (index 0) or 2 (index 1) with the
// given range and value: label is the output mode's name with its unit
// suffix, text the value ("%.2f " for flow rates, "%.1f  " for temperature,
// "%.3f" otherwise) or "Underrange"/"Overrange". The mode and units come
// from the unit's configuration image.
void FormatAnalogOutputText(const OUnitSession& unit, int index, float low, float high, float value,
                            std::string& label, std::string& text);
