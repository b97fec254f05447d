/*
 * Simulates one metering unit behind a Modbus slave address. It keeps the unit's register images
 * (configuration, present values, current batch, counters), runs a synthetic process forward in
 * time and answers register reads and writes as the unit's firmware would. Most public methods
 * take the unit's mutex and call Advance first, which steps the process in slices up to the
 * clock's present, so pulses, totals, averages, alarms and scheduled batch ends have accrued
 * before any value is touched. Writes are checked against the password mask and value rules,
 * stored, then acted on (log-on, history requests, totals reset, end batch, clock setting, EEPROM
 * commit), and the derived values are refreshed last. Calendar time is a base plus monotonic time,
 * with a separate RTC offset; m_CommittedConfig stands for EEPROM and comes back on PowerCycle.
 */
#include "sim/OSimUnit.h"

#include "app/OClock.h"
#include "config/ORegisterMap.h"
#include "config/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <random>

namespace
{

// Registers the unit acts on.
constexpr int kLogOnAddress = 1040;
// Also the last entry of kPasswordAddress, so a write here needs the supervisor level in MayWrite
// and is then copied to the committed image by Act like the other passwords.
constexpr int kSupervisorPasswordAddress = 1037;
// The one switched-input register that the status-input level alone may not write; MayWrite wants
// the all-inputs grant for it.
constexpr int kInputMap1Address = 5064;
// Accept refuses any value here outside 0..kProfiles-1, whatever the password.
constexpr int kActiveProfileAddress = 5061;
// Command and request registers: Act carries out the request after an accepted write and, for most
// of them, sets the code back to 0.
constexpr int kBatchRequestAddress = 5601;
constexpr int kAlarmRequestAddress = 5650;
constexpr int kResetTotalsAddress = 5700;
constexpr int kClearLatchedAddress = 5701;
constexpr int kEndBatchAddress = 5702;
constexpr int kReadRtcAddress = 5703;
constexpr int kSetRtcAddress = 5704;
// Act acts on this address; the milliseconds register below is named only in MayWrite.
constexpr int kSetTimeAddress = 5705;
constexpr int kSetTimeMsAddress = 5707;
// Act copies the working configuration to m_CommittedConfig when 1 is written here.
constexpr int kEepromAddress = 5803;

// Passwords are compared over at most six characters, and SetPassword refuses longer ones.
constexpr int kPasswordWidth = 6;
// Higher than any revision LayoutBytes is given otherwise, so it counts every entry: the layout of
// a write sized for a newer unit.
constexpr int kAllRevisions = 9999;
constexpr double kPi = 3.14159265358979323846;

// Alarm bits the unit reports as states rather than events: meter direction,
// weights-and-measures mode and unprotected, batch end. They are never
// latched and never make an alarm-history record.
constexpr uint32_t kStatusBits = 0x40038000u;
// Bits of the alarm word that AlarmBits sets itself; the limit alarms come in pairs from bit 2 up,
// low then high.
constexpr int kBitFlowHigh = 9;
constexpr int kBitNoFlow = 14;
constexpr int kBitWMMode = 16;
constexpr int kBitWMUnprotected = 17;
constexpr int kBitBatchEnd = 30;
// Counted in process seconds: AlarmBits keeps bit 30 set while m_dProcessSeconds is below
// m_dBatchEndUntil.
constexpr double kBatchEndSeconds = 5.0; // how long "Batch End" stands

// The unit's 4-20 mA circuits before calibration: an output asked for I mA
// drives slope x I + bias; the input reads slope x I + bias for I applied.
constexpr double kOutputSlope[2] = {0.9934, 1.0047};
// Index 0 and 1 are the two outputs. OutputCurrent applies these after the calibration counts, so
// a request for 12 mA on output 0 reads 0.9934 x 12 + 0.061 = 11.98 mA.
constexpr double kOutputBias[2] = {0.061, -0.048};
constexpr double kInputSlope = 1.0032;
// RefreshInstant applies these to the applied or wandering input current: 12 mA reads 1.0032 x 12
// - 0.047 = 11.991.
constexpr double kInputBias = -0.047;
// The 16 mA span over the 16-bit count range, about 4096 counts per mA; counts 0..65535 stand for
// 4..20 mA.
constexpr double kCountsPerMilliamp = 65535.0 / 16.0;

// Password registers by level; the order of the registers is not that of the levels.
constexpr int kPasswordAddress[OSimUnit::kLevels] = {1001, 1007, 1004, 1010, 1013,
                                                     1019, 1022, 1025, 1037};

// Indexed by level like kPasswordAddress, kDefaultPasswords and kPasswordMember; LevelName hands
// these out.
const char* const kLevelNames[OSimUnit::kLevels] = {"Parameter entry",
                                                    "Switch output",
                                                    "Status input",
                                                    "Security codes",
                                                    "Date and time",
                                                    "End batch",
                                                    "Reset cumulative totalizer",
                                                    "Weights & measures",
                                                    "Supervisor"};

// Installed by SetDefaultConfiguration; each is at most six characters, so the whole text takes
// part in the comparison.
const char* const kDefaultPasswords[OSimUnit::kLevels] = {
    "param", "switch", "input", "codes", "clock", "batch", "reset", "weight", "super"};

// The password fields by level.
using OPasswordMember = OFixedText<7> OCfgSecurity::*;
// Pointers to members let one level index reach the right field of OCfgSecurity in either the
// working or the committed image.
constexpr OPasswordMember kPasswordMember[OSimUnit::kLevels] = {
    &OCfgSecurity::m_szParameterEntry, &OCfgSecurity::m_szSwitchOutput,
    &OCfgSecurity::m_szStatusInput,    &OCfgSecurity::m_szSecurityCodes,
    &OCfgSecurity::m_szDateTime,       &OCfgSecurity::m_szEndBatch,
    &OCfgSecurity::m_szResetTotalizer, &OCfgSecurity::m_szWeightsMeasures,
    &OCfgSecurity::m_szSupervisor};

// The level must be 0..kLevels-1; it is not checked here, callers loop or check first.
char* PasswordField(OConfigImage& c, int level)
{
    return c.m_Security.*kPasswordMember[level];
}
const char* PasswordField(const OConfigImage& c, int level)
{
    return c.m_Security.*kPasswordMember[level];
}

// An empty stored password never matches, so a level whose password is cleared cannot be opened.
// Only six characters count: a stored "switch" matches "switchX".
bool SamePassword(const char* a, const char* b)
{
    return a[0] != '\0' && std::strncmp(a, b, kPasswordWidth) == 0;
}

// The firmware revision entry belongs to every layout whatever minimum revision it carries, so a
// write sized for any revision still covers it.
bool InRevision(const ORegisterDef& def, int revision)
{
    return def.m_nAddress == ORegisterMap::kFirmwareAddress || int(def.m_nMinRevision) <= revision;
}

// Data bytes of entries i..j as a firmware of the given revision has them.
int LayoutBytes(int i, int j, int revision)
{
    // Write compares this sum with the received byte count to learn which revision's layout the
    // master used.
    int bytes = 0;
    for (int k = i; k <= j; ++k)
        if (InRevision(ORegisterMap::Entry(k), revision))
            bytes += ORegisterMap::Entry(k).m_nSize;
    return bytes;
}

// The entry range a request covers; false when it covers none.
bool EntryRange(int start, int count, int& i, int& j)
{
    // An end that IndexOf cannot place, or a reversed pair, makes the request cover nothing.
    i = ORegisterMap::IndexOf(start);
    j = ORegisterMap::IndexOf(start + count - 1);
    return i >= 0 && j >= 0 && i < ORegisterMap::kCount && j < ORegisterMap::kCount && i <= j;
}

// Limits are in force only when the maximum exceeds the minimum; equal limits such as 0 and 0
// switch that pair of alarms off.
bool LimitsOn(double lo, double hi)
{
    return hi > lo;
}

// Registers hold many values as hundredths, rounded half away from zero: -0.125 gives -12.5 and so
// -13.
int32_t Hundredths(double v)
{
    return int32_t(std::lround(v * 100.0));
}

// The PC's local time as the unit's calendar counts it.
int64_t LocalCalendarMs()
{
    // Wall-clock time in local fields, turned into the unit's second count by DateToSeconds, with
    // the milliseconds of the same instant added.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    const time_t now = ts.tv_sec;
    ::localtime_r(&now, &tm);
    // struct tm counts years from 1900 and months from 0.
    const uint32_t seconds = DateToSeconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                           tm.tm_min, tm.tm_sec);
    return int64_t(seconds) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

OSimUnit::OSimUnit(int nAddress, int nFirmwareRevision, OClock* pClock)
    : m_nAddress(nAddress), m_pClock(pClock)
{
    // Defaults come first: FillHistories reads the K-factor and RefreshInstant the whole
    // configuration.
    SetDefaultConfiguration(nFirmwareRevision);
    // The defaults count as already saved, so a PowerCycle before any EEPROM write brings them
    // back.
    m_CommittedConfig = m_Images.m_Config;
    // The phase shifts the waves and the dip and slug times of SampleAt per address, so units on
    // one line do not show identical values.
    m_dPhase = 0.7 * nAddress;

    // Monotonic and calendar bases are taken together; CalendarMs adds the monotonic time passed
    // since.
    m_nMonoBaseMs = NowMs();
    m_nLastUpdateMs = m_nMonoBaseMs;
    m_nCalendarBaseMs = LocalCalendarMs();

    // Needs the bases set, as the records are dated back from CalendarMs(m_nLastUpdateMs).
    FillHistories();
    // Process time starts at 0; the present values are filled so a first read sees a consistent
    // image.
    RefreshInstant(SampleAt(0), m_nLastUpdateMs);
}

void OSimUnit::SetDefaultConfiguration(int nFirmwareRevision)
{
    OConfigImage& c = m_Images.m_Config;
    for (int level = 0; level < kLevels; ++level)
        CopyText(PasswordField(c, level), 7, kDefaultPasswords[level]);

    // Large enough for both formatted texts; snprintf cuts rather than overruns.
    char text[64];
    c.m_General.m_nFirmwareRevision = int16_t(nFirmwareRevision);
    CopyText(c.m_General.m_szCompanyName, "Harbor Fuel Terminal");
    std::snprintf(text, sizeof text, "Loading rack %d (simulated)", m_nAddress);
    CopyText(c.m_General.m_szMeterLocation, sizeof c.m_General.m_szMeterLocation, text);
    // The modulo keeps three digits: address 5 gives "MTR-005".
    std::snprintf(text, sizeof text, "MTR-%03d", m_nAddress % 1000);
    CopyText(c.m_General.m_szMeterId, sizeof c.m_General.m_szMeterId, text);
    c.m_General.m_fMeterDiameter = 3.0f;
    c.m_General.m_nBlades = 6;
    c.m_General.m_nUnitVolume = 0; // gallons
    c.m_General.m_nUnitTime = 1;   // per minute

    c.m_Flow.m_fKFactor = 42.75f;
    c.m_Flow.m_nCompensation = 1; // viscometer
    c.m_Flow.m_fMaxKFactorChange = 0.5f;
    c.m_Flow.m_nMaxDeltaFrequency = 500;
    c.m_Flow.m_nMaxFrequencyChange = 1000;

    const char* const names[OConfigImage::kProfiles] = {"Diesel", "Jet A-1", "Gasoline"};
    for (int p = 0; p < OConfigImage::kProfiles; ++p)
    {
        OCfgProfile& prof = c.m_Profile[p];
        CopyText(prof.m_szName, sizeof prof.m_szName, names[p]);
        // The constants step with the profile index: profile 1 gets A = 6.7, B = -2.8 and a second
        // coefficient of 0.0024.
        prof.m_dConstA = 7.1 - 0.4 * p;
        prof.m_dConstB = -2.9 + 0.1 * p;
        prof.m_dForward[0] = prof.m_dReverse[0] = 1.0;
        prof.m_dForward[1] = prof.m_dReverse[1] = 0.0012 * (p + 1);
        // The Reynolds low and high limits drive alarm bits 18 and 19 in AlarmBits; RefreshInstant
        // copies all three into the present values.
        prof.m_dReFault = 1000.0;
        prof.m_dReLow = 4000.0;
        prof.m_dReHigh = 400000.0;
    }

    c.m_IO.m_nPulseSource[0] = 3;                     // compensated
    c.m_IO.m_nPulseSource[1] = 1;                     // raw echo
    // Status output 1 follows the instant low and high flow alarms (bits 8, 9); output 2 follows
    // the latched temperature pair (bits 4, 5), see the end of RefreshInstant.
    c.m_IO.m_dwInstantMap[0] = (1u << 8) | (1u << 9); // minimum and maximum flow
    c.m_IO.m_dwLatchedMap[1] = (1u << 4) | (1u << 5); // minimum and maximum temperature
    c.m_IO.m_nInputMap[0] = 1;                        // batch end
    c.m_IO.m_nInputMap[1] = 3;                        // alarm reset
    c.m_IO.m_Output[0].m_nMode = 1;                   // raw flow rate
    c.m_IO.m_Output[0].m_fHigh = 300.0f;
    c.m_IO.m_Output[0].m_fGain = 1.0f;
    c.m_IO.m_Output[1].m_nMode = 3; // temperature
    c.m_IO.m_Output[1].m_fLow = -20.0f;
    c.m_IO.m_Output[1].m_fHigh = 60.0f;
    c.m_IO.m_Output[1].m_fGain = 1.0f;
    c.m_IO.m_Input.m_fGain = 1.0f;

    c.m_Viscometer.m_fK0 = -1.2e3f;
    c.m_Viscometer.m_fK1 = 2.5e-1f;
    c.m_Viscometer.m_fK2 = 1.9e-4f;
    c.m_Viscometer.m_fVScale = c.m_Viscometer.m_fKdScale = c.m_Viscometer.m_fUScale = 1.0f;
    c.m_Viscometer.m_fDefaultViscosity = 4.0f;
    c.m_Viscometer.m_fDefaultDensity = 845.0f;
    c.m_Temperature.m_nSensorType = 1; // RTD
    c.m_Temperature.m_fDefaultTemperature = 15.0f;

    OCfgAlarmLimits& a = c.m_AlarmLimits;
    // In hundredths of a hertz, compared with FrequencyHz x 100 in AlarmBits.
    a.m_nMinFrequency = 100;   // 1.00 Hz
    a.m_nMaxFrequency = 25000; // 250.00 Hz
    a.m_fMinTemperature = 0.0f;
    // The warm slug of SampleAt brings at least 26.35 C, so the high-temperature alarm comes with
    // each slug, once every 17 process minutes.
    a.m_fMaxTemperature = 26.0f;
    a.m_fMinViscosity = 0.5f;
    a.m_fMaxViscosity = 50.0f;
    a.m_fMinFlow = a.m_fMinCompFlow = 40.0f; // gal/min, the display unit
    a.m_fMaxFlow = a.m_fMaxCompFlow = 330.0f;

    // The unit id register reports the slave address.
    c.m_Communication.m_nUnitId = int16_t(m_nAddress);
}

// Plausible histories: 50 finished batches back from the current one, and 50
// alarm events spread over them, the same for the same address every run.
void OSimUnit::FillHistories()
{
    // Seeded from the address alone, so the same address gets the same histories every run.
    std::mt19937 rng(uint32_t(m_nAddress) * 7919u + 17u);
    // Dividing the 32-bit draw by 2^32 maps it into [lo, hi), the top end excluded.
    auto uniform = [&rng](double lo, double hi)
    { return lo + (hi - lo) * (double(rng()) / 4294967296.0); };

    // Calendar now in ms; every record is dated backward from here.
    const int64_t nowMs = CalendarMs(m_nLastUpdateMs);
    const double kFactor = m_Images.m_Config.m_Flow.m_fKFactor;

    // The current batch began 40 minutes ago.
    OBatchRecord& cur = m_Images.m_CurrentBatch.m_Batch;
    cur = OBatchRecord{};
    // Address 3 starts at ticket 1230; the finished batches count down from it.
    cur.m_nTicket = uint16_t(1200 + 10 * m_nAddress);
    const int64_t curStartMs = nowMs - 40 * 60 * 1000;
    cur.m_tStart = {uint32_t(curStartMs / 1000), int32_t(curStartMs % 1000)};

    // Each pass walks further back in time, so m_BatchHistory runs newest first, the order
    // EndBatch keeps with push_front.
    int64_t endMs = curStartMs - int64_t(uniform(5, 30) * 60000);
    uint64_t totalRaw = 0;
    for (int k = 1; k <= kHistoryRecords; ++k)
    {
        const double minutes = uniform(25, 95);
        const double flow = uniform(180, 235); // gal/min
        const double temperature = uniform(12, 24);
        // The same viscosity and density laws as SampleAt, so historic averages resemble live
        // ones.
        const double viscosity = 4.2 * std::exp(-0.025 * (temperature - 20.0));
        const double factor = 1.0 - 0.0008 * (viscosity - 4.0);
        const int64_t startMs = endMs - int64_t(minutes * 60000);
        OBatchRecord b;
        b.m_nTicket = uint16_t(cur.m_nTicket - k);
        b.m_tStart = {uint32_t(startMs / 1000), int32_t(startMs % 1000)};
        b.m_tEnd = {uint32_t(endMs / 1000), int32_t(endMs % 1000)};
        // Pulses are gal/min x minutes x K-factor: 200 gal/min for 30 minutes at 42.75 gives
        // 256500.
        b.m_nForwardRaw = uint32_t(flow * minutes * kFactor);
        b.m_nForwardComp = uint32_t(b.m_nForwardRaw * factor);
        // About one batch in five carries a latched alarm, bit 8 or bit 5.
        if (uniform(0, 1) < 0.2)
            b.m_dwLatchedAlarms = 1u << (uniform(0, 1) < 0.5 ? 8 : 5);
        b.m_fAvgRawFlow = float(flow);
        b.m_fAvgCompFlow = float(flow * factor);
        b.m_fAvgTemperature = float(temperature);
        b.m_fAvgViscosity = float(viscosity);
        b.m_fAvgDensity = float(845.0 - 0.7 * (temperature - 15.0));
        m_BatchHistory.push_back(b);
        totalRaw += b.m_nForwardRaw;
        endMs = startMs - int64_t(uniform(10, 60) * 60000);
    }

    const int kEvents[] = {8, 9, 5, 4, 14, 1, 22, 27};
    // The oldest batch's start bounds the span the events spread over.
    const OBatchRecord& oldest = m_BatchHistory.back();
    const double spanMs = double(nowMs) - double(oldest.m_tStart.m_nSeconds) * 1000.0;
    for (int k = 1; k <= kHistoryRecords; ++k)
    {
        // Newest first: the k-th event lies k/51 of the span back.
        const int64_t atMs = nowMs - int64_t(spanMs * (k + uniform(-0.4, 0.4)) / 51.0);
        // The first record, newest first, that started no later than the event; the current batch
        // only when none qualifies.
        const OBatchRecord* in = &cur;
        for (const OBatchRecord& b : m_BatchHistory)
            if (int64_t(b.m_tStart.m_nSeconds) * 1000 <= atMs)
            {
                in = &b;
                break;
            }
        const int bit = kEvents[rng() % std::size(kEvents)];
        double flow = uniform(190, 230);
        // The flow at the event fits its alarm: bits 8 and 14 get 0..30, bit 9 gets 331..360, just
        // above the 330 default limit.
        if (bit == 8 || bit == 14)
            flow = uniform(0, 30);
        else if (bit == 9)
            flow = uniform(331, 360);
        OAlarmRecord a;
        a.m_nTicket = in->m_nTicket;
        a.m_tTime = {uint32_t(atMs / 1000), int32_t(atMs % 1000)};
        // Clamped at 0 for an event dated before its batch started.
        const double elapsedMin =
            std::max(0.0, double(atMs) / 60000.0 - double(in->m_tStart.m_nSeconds) / 60.0);
        a.m_nForwardRaw = uint32_t(210.0 * elapsedMin * kFactor);
        a.m_nForwardComp = uint32_t(a.m_nForwardRaw * 0.9995);
        a.m_dwAlarms = 1u << bit;
        // Status bits never latch, the same rule RefreshInstant keeps.
        a.m_dwLatchedAlarms = a.m_dwAlarms & ~kStatusBits;
        a.m_nRawFlowRate = Hundredths(flow);
        a.m_nFlowRate = Hundredths(flow * 0.9995);
        a.m_nFrequency = Hundredths(flow / 60.0 * kFactor);
        m_AlarmHistory.push_back(a);
    }

    // Cumulative totals: everything the histories measured, and some before.
    totalRaw += 48000000u + uint64_t(m_nAddress) * 1000003u;
    m_Images.m_CurrentBatch.m_nForwardTotal = int32_t(uint32_t(totalRaw));
    m_Images.m_CurrentBatch.m_nForwardCompTotal = int32_t(uint32_t(totalRaw * 0.9995));

    // The 40 minutes of the current batch so far, at about 220 gal/min.
    const double curPulses = 40.0 * 220.0 * kFactor;
    cur.m_nForwardRaw = uint32_t(curPulses);
    cur.m_nForwardComp = uint32_t(curPulses * 0.9995);
    const OSample s = SampleAt(0);
    // 2400 s is the same 40 minutes, so the averages start as those of a running batch rather than
    // from zero.
    m_dBatchSeconds = 2400.0;
    // The sums are kept in the base unit SampleAt uses, so 220 gal/min goes through FlowToBase
    // first.
    m_dSumFlow = FlowToBase(220.0f, 0, 1) * m_dBatchSeconds;
    m_dSumCompFlow = m_dSumFlow * 0.9995;
    m_dSumTemperature = s.m_dTemperature * m_dBatchSeconds;
    m_dSumViscosity = s.m_dViscosity * m_dBatchSeconds;
    m_dSumDensity = s.m_dDensity * m_dBatchSeconds;
}

// ---- time ---------------------------------------------------------------------------------------

int64_t OSimUnit::NowMs() const
{
    // An injected clock when the constructor got one, otherwise Clock().
    return (m_pClock ? *m_pClock : Clock()).NowMs();
}

int64_t OSimUnit::CalendarMs(int64_t monoMs) const
{
    // A fixed offset from the monotonic clock: base 1,000,000 set at mono 500 reads 1,000,250 at
    // mono 750.
    return m_nCalendarBaseMs + (monoMs - m_nMonoBaseMs);
}

OTimeValue OSimUnit::TimeAt(int64_t monoMs) const
{
    // Times before the calendar's zero read as 0.
    const int64_t ms = std::max<int64_t>(0, CalendarMs(monoMs));
    return OTimeValue{uint32_t(ms / 1000), int32_t(ms % 1000)};
}

void OSimUnit::SetCalendarMs(int64_t calendarMs)
{
    // Rebased at the last update, so the calendar reads calendarMs there and runs on; callers
    // Advance first so m_nLastUpdateMs is current.
    m_nCalendarBaseMs = calendarMs;
    m_nMonoBaseMs = m_nLastUpdateMs;
}

// ---- the live values ----------------------------------------------------------------------------

void OSimUnit::Advance()
{
    const int64_t now = NowMs();
    if (now < m_nLastUpdateMs)
    {
        // Another clock service was installed: carry the calendar over to it.
        m_nCalendarBaseMs = CalendarMs(m_nLastUpdateMs);
        // The next batch time moves by the same amount, so the schedule keeps its distance from
        // now.
        m_nNextBatchMs += now - m_nLastUpdateMs;
        m_nMonoBaseMs = now;
        m_nLastUpdateMs = now;
    }
    // No time passed: only the derived values are refreshed.
    if (now == m_nLastUpdateMs)
    {
        RefreshInstant(SampleAt(m_dProcessSeconds), now);
        return;
    }
    // Steps of a second keep pulses and alarm events in place; after a very
    // long pause the steps grow so catching up stays cheap.
    const int64_t step = std::max<int64_t>(1000, (now - m_nLastUpdateMs) / 86400);
    while (m_nLastUpdateMs < now)
    {
        int64_t d = std::min(step, now - m_nLastUpdateMs);
        // A batch the unit ends itself ends at its own time, not at the end
        // of a step; so does an alarm it raises itself.
        if (m_nBatchEveryMs > 0)
            d = std::min(d, m_nNextBatchMs - m_nLastUpdateMs);
        if (m_nAlarmEveryMs > 0)
            d = std::min(d, m_nNextAlarmMs - m_nLastUpdateMs);
        m_nLastUpdateMs += d;
        // Step integrates over d and refreshes the present values at the new time.
        Step(double(d) / 1000.0, m_nLastUpdateMs);
        if (m_nBatchEveryMs > 0 && m_nLastUpdateMs >= m_nNextBatchMs)
        {
            EndBatch();
            // Counted from the schedule, not from now, so batch ends do not drift.
            m_nNextBatchMs += m_nBatchEveryMs;
        }
        if (m_nAlarmEveryMs > 0 && m_nLastUpdateMs >= m_nNextAlarmMs)
        {
            // A flow above its maximum for a moment: latched, and on record.
            FileAlarm(1u << kBitFlowHigh);
            m_nNextAlarmMs += m_nAlarmEveryMs;
        }
    }
}

namespace
{
// A pulse count in a 32-bit counter. Extreme K-factors or pulse resolutions
// that a master may write give counts outside it (or not a number).
uint32_t PulseCount(double value)
{
    // The negated test catches NaN as well as zero and negatives.
    if (!(value > 0))
        return 0;
    if (value >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint32_t>(value);
}
} // namespace

void OSimUnit::Step(double dSeconds, int64_t monoEndMs)
{
    // The midpoint sample stands for the whole slice.
    const OSample s = SampleAt(m_dProcessSeconds + dSeconds / 2);
    const double f = FrequencyHz(s);
    const double factor = CorrectionFactor(s);

    // Fractions carry into the next step: 2.6 pulses per step give 2, 3, 2, 3, 3, 13 in five
    // steps, none lost.
    const double raw = f * dSeconds + m_dRawCarry;
    const double comp = f * factor * dSeconds + m_dCompCarry;
    const uint32_t nRaw = PulseCount(std::floor(raw));
    const uint32_t nComp = PulseCount(std::floor(comp));
    // A count cut at the counter's range keeps no carry, or it would grow forever.
    m_dRawCarry = nRaw == std::floor(raw) ? raw - nRaw : 0.0;
    m_dCompCarry = nComp == std::floor(comp) ? comp - nComp : 0.0;

    OCurrentBatch& cb = m_Images.m_CurrentBatch;
    cb.m_Batch.m_nForwardRaw += nRaw;
    cb.m_Batch.m_nForwardComp += nComp;
    // The cumulative totals wrap as 32-bit unsigned counts held in signed registers.
    cb.m_nForwardTotal = int32_t(uint32_t(cb.m_nForwardTotal) + nRaw);
    cb.m_nForwardCompTotal = int32_t(uint32_t(cb.m_nForwardCompTotal) + nComp);

    // Time-weighted sums; RefreshInstant divides them by m_dBatchSeconds for the batch averages.
    m_dBatchSeconds += dSeconds;
    m_dSumFlow += s.m_dFlow * dSeconds;
    m_dSumCompFlow += s.m_dFlow * factor * dSeconds;
    m_dSumTemperature += s.m_dTemperature * dSeconds;
    m_dSumViscosity += s.m_dViscosity * dSeconds;
    m_dSumDensity += s.m_dDensity * dSeconds;

    // Process time moves only here, so SampleAt sees one time line however Advance cuts the steps.
    m_dProcessSeconds += dSeconds;
    RefreshInstant(SampleAt(m_dProcessSeconds), monoEndMs);
}

OSimUnit::OSample OSimUnit::SampleAt(double t) const
{
    const double ph = m_dPhase;
    OSample s;
    s.m_dFlow = 314.0 + 12.0 * std::sin(2 * kPi * t / 97.0 + ph) +
                4.0 * std::sin(2 * kPi * t / 13.7 + 2 * ph);
    // Now and then the flow nearly stops: 25 s of every 10 minutes.
    const double dip = std::fmod(t + 37.0 * ph, 600.0);
    if (dip >= 420.0 && dip < 445.0)
        s.m_dFlow *= 0.08;
    s.m_dTemperature =
        18.5 + 2.0 * std::sin(2 * kPi * t / 1800.0 + ph) + 0.15 * std::sin(2 * kPi * t / 41.0);
    // And a warm slug passes: 40 s of every 17 minutes, always above 26 C.
    const double slug = std::fmod(t + 53.0 * ph, 1020.0);
    if (slug >= 700.0 && slug < 740.0)
        s.m_dTemperature += 10.0;
    s.m_dViscosity = 4.2 * std::exp(-0.025 * (s.m_dTemperature - 20.0));
    s.m_dDensity = 845.0 - 0.7 * (s.m_dTemperature - 15.0);
    return s;
}

double OSimUnit::CorrectionFactor(const OSample& s) const
{
    // Compensation 0 is off; otherwise viscosity 5.25 gives 1 - 0.0008 x 1.25 = 0.999.
    if (m_Images.m_Config.m_Flow.m_nCompensation == 0)
        return 1.0;
    return 1.0 - 0.0008 * (s.m_dViscosity - 4.0);
}

double OSimUnit::FrequencyHz(const OSample& s) const
{
    const OConfigImage& c = m_Images.m_Config;
    // Flow in the configured volume unit per hour, turned into pulses per second: 9000 per hour at
    // K-factor 42.75 gives 106.875 Hz.
    const double perHour = FlowFromBase(float(s.m_dFlow), c.m_General.m_nUnitVolume, 0);
    return std::max(0.0, perHour / 3600.0 * c.m_Flow.m_fKFactor);
}

double OSimUnit::DisplayFlow(double dFlowBase) const
{
    const OCfgGeneral& g = m_Images.m_Config.m_General;
    return FlowFromBase(float(dFlowBase), g.m_nUnitVolume, g.m_nUnitTime);
}

uint32_t OSimUnit::AlarmBits(const OSample& s) const
{
    const OConfigImage& c = m_Images.m_Config;
    const OCfgAlarmLimits& a = c.m_AlarmLimits;
    const OPresentValues& pv = m_Images.m_PresentValues;
    uint32_t bits = 0;
    // Sets lowBit below lo and lowBit + 1 above hi; a pair switched off sets nothing.
    auto check = [&bits](bool bOn, double v, double lo, double hi, int lowBit)
    {
        if (!bOn)
            return;
        if (v < lo)
            bits |= 1u << lowBit;
        if (v > hi)
            bits |= 1u << (lowBit + 1);
    };
    // In hundredths, the unit of the frequency limits.
    const double f100 = FrequencyHz(s) * 100.0;
    const double flow = DisplayFlow(s.m_dFlow);
    const double compFlow = DisplayFlow(s.m_dFlow * CorrectionFactor(s));
    check(LimitsOn(a.m_nMinFrequency, a.m_nMaxFrequency), f100, a.m_nMinFrequency,
          a.m_nMaxFrequency, 2);
    check(LimitsOn(a.m_fMinTemperature, a.m_fMaxTemperature), s.m_dTemperature, a.m_fMinTemperature,
          a.m_fMaxTemperature, 4);
    check(LimitsOn(a.m_fMinViscosity, a.m_fMaxViscosity), s.m_dViscosity, a.m_fMinViscosity,
          a.m_fMaxViscosity, 6);
    check(LimitsOn(a.m_fMinFlow, a.m_fMaxFlow), flow, a.m_fMinFlow, a.m_fMaxFlow, 8);
    check(LimitsOn(a.m_fMinCompFlow, a.m_fMaxCompFlow), compFlow, a.m_fMinCompFlow,
          a.m_fMaxCompFlow, 10);
    // The 4-20 input pair counts only in generic mode 1 and reads the input value from the last
    // refresh.
    check(c.m_IO.m_Input.m_nMode == 1 && LimitsOn(a.m_fMin4To20, a.m_fMax4To20), pv.m_f4To20Input,
          a.m_fMin4To20, a.m_fMax4To20, 12);
    // No-flow compares with the flow section's own minimum frequency, not with the alarm limit.
    if (f100 < c.m_Flow.m_nMinFrequency)
        bits |= 1u << kBitNoFlow;
    if (c.m_General.m_bWMWriteProtect)
    {
        bits |= 1u << kBitWMMode;
        if (m_bKeySwitch)
            bits |= 1u << kBitWMUnprotected;
    }
    // The active profile is clamped to 0..2 before it indexes the profiles.
    const OCfgProfile& p = c.m_Profile[std::clamp<int>(c.m_Flow.m_nActiveProfile, 0, 2)];
    check(LimitsOn(p.m_dReLow, p.m_dReHigh), pv.m_dReynolds, p.m_dReLow, p.m_dReHigh, 18);
    // Bit 22: above 200 Hz, or above 2000 Hz with high speed set.
    if (f100 > (c.m_General.m_bHighSpeed ? 200000.0 : 20000.0))
        bits |= 1u << 22;
    if (m_dProcessSeconds < m_dBatchEndUntil)
        bits |= 1u << kBitBatchEnd;
    return bits;
}

// Everything derived from the present state of the process.
void OSimUnit::RefreshInstant(const OSample& s, int64_t monoMs)
{
    const OConfigImage& c = m_Images.m_Config;
    OPresentValues& pv = m_Images.m_PresentValues;
    OCurrentBatch& cb = m_Images.m_CurrentBatch;
    const double f = FrequencyHz(s);
    const double factor = CorrectionFactor(s);
    // Clamped as in AlarmBits.
    const OCfgProfile& prof = c.m_Profile[std::clamp<int>(c.m_Flow.m_nActiveProfile, 0, 2)];

    pv.m_tCurrentTime = TimeAt(monoMs);
    pv.m_nFlowRate = Hundredths(DisplayFlow(s.m_dFlow));
    pv.m_nCompFlowRate = Hundredths(DisplayFlow(s.m_dFlow * factor));
    pv.m_nFrequency = Hundredths(f);
    pv.m_fFrequency = float(f);
    pv.m_fCorrectedKFactor = float(c.m_Flow.m_fKFactor * factor);
    // Wanders slowly between 0.965 and 0.985.
    pv.m_fQualityFactor = float(0.975 + 0.01 * std::sin(m_dProcessSeconds / 50.0));
    pv.m_fDensity = float(s.m_dDensity);
    pv.m_fViscosity = float(s.m_dViscosity);
    pv.m_fDynamicViscosity = float(s.m_dViscosity * s.m_dDensity / 1000.0);
    pv.m_fTemperature = float(s.m_dTemperature);
    pv.m_nViscosity2DP = Hundredths(s.m_dViscosity);
    pv.m_nTemperature2DP = Hundredths(s.m_dTemperature);
    pv.m_fViscosityCorrection = float(factor);
    pv.m_dReynolds = ReynoldsNumber(s.m_dFlow, c.m_General.m_fMeterDiameter, float(s.m_dViscosity));
    pv.m_dReFault = prof.m_dReFault;
    pv.m_dReLow = prof.m_dReLow;
    pv.m_dReHigh = prof.m_dReHigh;
    pv.m_dTempConstA = prof.m_dConstA;
    pv.m_dTempConstB = prof.m_dConstB;
    pv.m_nTa = int32_t(1200 + 25.0 * s.m_dViscosity);
    pv.m_nTb = int32_t(980 + s.m_dDensity / 10.0);
    pv.m_nViscometerRange = 1;
    pv.m_nInterface = 1; // RS-485

    // The current from SetInputCurrent when there is one; otherwise 11.5 to 12.5 mA wandering
    // slowly.
    const double inputReading =
        kInputSlope * m_dAppliedInput.value_or(12.0 + 0.5 * std::sin(m_dProcessSeconds / 30.0)) +
        kInputBias;
    // Calibrating takes precedence over the mode and shows the reading as it is.
    switch (c.m_IO.m_Input.m_bCalibrating ? -1 : int(c.m_IO.m_Input.m_nMode))
    {
    case -1: // calibration mode: the reading as it is
        pv.m_f4To20Input = float(inputReading);
        break;
    case 1: // generic
        pv.m_f4To20Input = float(c.m_IO.m_Input.m_fGain * inputReading + c.m_IO.m_Input.m_fOffset);
        break;
    case 2:
        pv.m_f4To20Input = float(s.m_dTemperature);
        break;
    case 3:
        pv.m_f4To20Input = float(s.m_dViscosity);
        break;
    default:
        pv.m_f4To20Input = 0;
        break;
    }
    for (int k = 0; k < 2; ++k)
    {
        double v = 0;
        // The outputs hold engineering values; OutputCurrent scales them to mA by the output's low
        // and high.
        switch (c.m_IO.m_Output[k].m_nMode)
        {
        case 1:
            v = DisplayFlow(s.m_dFlow);
            break;
        case 2:
            v = DisplayFlow(s.m_dFlow * factor);
            break;
        case 3:
            v = TemperatureFromBase(float(s.m_dTemperature), TemperatureUnit(c));
            break;
        case 4:
            v = s.m_dViscosity;
            break;
        case 5:
            v = DensityFromBase(c, float(s.m_dDensity));
            break;
        default:
            break;
        }
        pv.m_f4To20Output[k] = float(v);
    }

    pv.m_bNoFlow = f * 100.0 < c.m_Flow.m_nMinFrequency ? 1 : 0;
    pv.m_bWMKeyInput = m_bKeySwitch ? 1 : 0;
    pv.m_bWMWriteProtect = m_bKeySwitch ? 1 : 0; // non-zero reads "Unprotected"
    const double kFactor = c.m_Flow.m_fKFactor;
    // Compensated pulses over the K-factor: 427500 pulses at 42.75 are 10000 gallons.
    pv.m_fForwardVolume = kFactor > 0 ? float(uint32_t(cb.m_nForwardCompTotal) / kFactor) : 0.0f;
    pv.m_fReverseVolume = kFactor > 0 ? float(uint32_t(cb.m_nReverseCompTotal) / kFactor) : 0.0f;

    OCounterBlock& cnt = m_Images.m_Counters;
    cnt.Count(OCounterBlock::kPulseA) = uint32_t(cb.m_nForwardTotal);
    cnt.Count(OCounterBlock::kPulseB) = c.m_Flow.m_nPickupCoils ? uint32_t(cb.m_nForwardTotal) : 0;
    // A resolution of zero or below counts as 1.
    const double resolution = c.m_Flow.m_fPulseResolution > 0 ? c.m_Flow.m_fPulseResolution : 1.0;
    cnt.Count(OCounterBlock::kOutputOne) =
        PulseCount(uint32_t(cb.m_nForwardCompTotal) / resolution);
    cnt.Count(OCounterBlock::kOutputTwo) = uint32_t(cb.m_nForwardTotal);

    // Batch averages; the present ones stand in until the batch has run a moment.
    OBatchRecord& b = cb.m_Batch;
    const double t = m_dBatchSeconds;
    // t is 0 right after EndBatch, and the present sample stands in.
    const double avgFlow = t > 0 ? m_dSumFlow / t : s.m_dFlow;
    const double avgComp = t > 0 ? m_dSumCompFlow / t : s.m_dFlow * factor;
    pv.m_nAvgFlowRate = Hundredths(DisplayFlow(avgFlow));
    pv.m_nAvgCompFlowRate = Hundredths(DisplayFlow(avgComp));
    b.m_fAvgRawFlow = float(DisplayFlow(avgFlow));
    b.m_fAvgCompFlow = float(DisplayFlow(avgComp));
    b.m_fAvgTemperature = float(t > 0 ? m_dSumTemperature / t : s.m_dTemperature);
    b.m_fAvgViscosity = float(t > 0 ? m_dSumViscosity / t : s.m_dViscosity);
    b.m_fAvgDensity = float(t > 0 ? m_dSumDensity / t : s.m_dDensity);
    b.m_bReverse = 0;

    // Alarms: a condition that appears makes an alarm-history record.
    const uint32_t bits = AlarmBits(s);
    // Non-status bits that were not set at the previous refresh.
    const uint32_t fresh = bits & ~b.m_dwAlarms & ~kStatusBits;
    b.m_dwAlarms = bits;
    // Latched bits only accumulate; Act clears them on request and EndBatch restarts them.
    b.m_dwLatchedAlarms |= bits & ~kStatusBits;
    // An output is on when an instant alarm it maps is set now or a latched one it maps has
    // latched.
    for (int k = 0; k < 2; ++k)
        pv.m_bStatusOutput[k] = ((b.m_dwAlarms & c.m_IO.m_dwInstantMap[k]) != 0 ||
                                 (b.m_dwLatchedAlarms & c.m_IO.m_dwLatchedMap[k]) != 0)
                                    ? 1
                                    : 0;
    // FileAlarm(0) records the alarms already in the batch without latching anything more.
    if (fresh != 0)
        FileAlarm(0);
    // The mask depends on the key switch, so it is refreshed with everything else.
    RefreshMask();
}

// ---- passwords and permissions ------------------------------------------------------------------

uint16_t OSimUnit::EffectiveMask() const
{
    // Without the key switch the weights-and-measures bit is masked off even when granted.
    return uint16_t(m_nGranted & (m_bKeySwitch ? 0xFFFFu : ~uint32_t(PM_WEIGHTS_MEASURES)));
}

void OSimUnit::RefreshMask()
{
    m_Images.m_PresentValues.m_nPasswordMask = int16_t(EffectiveMask());
}

// What a password grants. The supervisor has every level and every switched
// input; the weights-and-measures officer may change every parameter.
uint16_t OSimUnit::Grant(int level) const
{
    switch (level)
    {
    case 8:
        // The ten low bits.
        return 0x3FF;
    case 7:
        return PM_PARAMETER | PM_SWITCH_OUTPUT | PM_STATUS_INPUT | PM_ALL_INPUTS |
               PM_WEIGHTS_MEASURES;
    default:
        // Other levels grant their own bit: level 2 gives 0x004.
        return uint16_t(1u << level);
    }
}

void OSimUnit::LogOn(const char* pszText)
{
    // The log-off word clears every grant.
    if (std::strncmp(pszText, kLogOffWord, kPasswordWidth) == 0)
    {
        m_nGranted = 0;
    }
    else
    {
        uint16_t granted = 0;
        // Every level whose password matches adds its grant, so levels sharing one password open
        // together.
        for (int level = 0; level < kLevels; ++level)
            if (SamePassword(PasswordField(m_Images.m_Config, level), pszText))
                granted |= Grant(level);
        m_nGranted = granted; // a wrong password leaves nothing granted
    }
    RefreshMask();
}

// The unit's rules for writes, by register and otherwise by access class.
bool OSimUnit::MayWrite(const ORegisterDef& def) const
{
    const uint16_t mask = EffectiveMask();
    // has() needs every bit asked for.
    auto has = [mask](uint16_t bits) { return (mask & bits) == bits; };
    // With weights-and-measures protection configured, resetting the totals
    // and setting the clock need the weights-and-measures level as well.
    const bool bWM = !m_Images.m_Config.m_General.m_bWMWriteProtect || has(PM_WEIGHTS_MEASURES);
    switch (def.m_nAddress)
    {
    case kLogOnAddress:
    case kBatchRequestAddress:
    case kAlarmRequestAddress:
    case kClearLatchedAddress:
    case kEepromAddress:
        // Log-on, the history requests, the latched-alarm reset and the EEPROM save need no
        // password.
        return true;
    case kSupervisorPasswordAddress:
        return has(PM_SUPERVISOR);
    case kResetTotalsAddress:
        return has(PM_RESET_TOTALIZER) && bWM;
    case kEndBatchAddress:
        return has(PM_END_BATCH);
    case kReadRtcAddress:
    case kSetRtcAddress:
        return has(PM_DATE_TIME);
    case kSetTimeAddress:
    case kSetTimeMsAddress:
        return has(PM_DATE_TIME) && bWM;
    default:
        break;
    }
    switch (def.m_nAccess)
    {
    case RA_WRITE_ONLY: // the passwords
        // Either security codes or supervisor is enough for the password registers.
        return (mask & (PM_SECURITY_CODES | PM_SUPERVISOR)) != 0;
    case RA_PARAMETER:
        return has(PM_PARAMETER);
    case RA_WEIGHTS_MEASURES:
        return has(PM_WEIGHTS_MEASURES);
    case RA_SWITCHED_OUTPUTS:
        return has(PM_SWITCH_OUTPUT);
    case RA_SWITCHED_INPUTS:
        return has(PM_ALL_INPUTS) || (has(PM_STATUS_INPUT) && def.m_nAddress != kInputMap1Address);
    default: // RA_READ_ONLY
        return false;
    }
}

// Values the unit refuses whatever the password.
bool OSimUnit::Accept(const ORegisterDef& def, const uint8_t* wire) const
{
    if (def.m_nAddress == kActiveProfileAddress)
    {
        // Big-endian signed value from the first two bytes.
        const int16_t profile = int16_t(wire[0] << 8 | wire[1]);
        return profile >= 0 && profile < OConfigImage::kProfiles;
    }
    return true;
}

// ---- the registers ------------------------------------------------------------------------------

bool OSimUnit::Read(int start, int count, std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    data.clear();
    // A count below 1 is refused outright.
    if (count < 1)
        return false;
    Advance();
    int i = 0, j = 0;
    if (!EntryRange(start, count, i, j))
        return true; // nothing there: an empty reply, as the byte count says
    // Sized by the unit's own images; more than kMaxDataBytes fails the request.
    const int bytes = ORegisterMap::ByteCountFor(start, count, m_Images);
    if (bytes > kMaxDataBytes)
        return false;
    data.assign(size_t(bytes), 0);
    size_t pos = 0;
    for (int k = i; k <= j; ++k)
    {
        const ORegisterDef& def = ORegisterMap::Entry(k);
        // Skipped without advancing pos.
        if (!ORegisterMap::IsSupported(def, m_Images))
            continue;
        // A write-only variable keeps its place, but its contents never leave the unit.
        if (def.m_nAccess != RA_WRITE_ONLY)
            ORegisterMap::WriteField(def.m_Cvt, ORegisterMap::Field(def, m_Images), &data[pos]);
        pos += def.m_nSize;
    }
    return true;
}

bool OSimUnit::Write(int start, int count, const uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A count below 1 is refused before the clock moves.
    if (count < 1)
        return false;
    Advance();
    int i = 0, j = 0;
    if (!EntryRange(start, count, i, j))
        return len == 0;
    // The PC sizes a write by the firmware revision it believes the unit has;
    // a configuration saved from an older or newer unit carries fewer or more
    // variables. Accept either and apply what this unit has.
    const int own = m_Images.m_Config.m_General.m_nFirmwareRevision;
    int layout = -1;
    // The unit's own revision is tried first, so when several layouts have the same size it wins.
    for (int revision : {own, int(REV_100), kAllRevisions})
        if (LayoutBytes(i, j, revision) == int(len))
        {
            layout = revision;
            break;
        }
    if (layout < 0)
        return false;

    std::vector<int> applied;
    size_t pos = 0;
    for (int k = i; k <= j; ++k)
    {
        const ORegisterDef& def = ORegisterMap::Entry(k);
        if (!InRevision(def, layout))
            continue;
        const uint8_t* wire = data + pos;
        // pos moves for every entry in the chosen layout, supported or not, so the fields after it
        // stay aligned.
        pos += def.m_nSize;
        if (!ORegisterMap::IsSupported(def, m_Images))
            continue;
        // A refused field is logged and skipped; the rest of the write still applies.
        if (!MayWrite(def) || !Accept(def, wire))
        {
            char line[160];
            std::snprintf(line, sizeof line, "unit %d: refused %d \"%s\" (mask 0x%03X)", m_nAddress,
                          def.m_nAddress, def.m_pszDescription, EffectiveMask());
            Log(line);
            continue;
        }
        ORegisterMap::ReadField(def.m_Cvt, ORegisterMap::Field(def, m_Images), wire);
        applied.push_back(def.m_nAddress);
    }
    // Actions run only after every field is stored, so a write holding both the requested code and
    // the log-on register has the code in place when LogOn reads it.
    for (int address : applied)
        Act(address);
    // Returns true even when fields were refused; refusals show only in the log.
    RefreshInstant(SampleAt(m_dProcessSeconds), m_nLastUpdateMs);
    return true;
}

namespace
{
template <class R> R RecordAt(const std::deque<R>& history, int k)
{
    // k counts from 1, newest first; any other k gives an empty record.
    return k >= 1 && k <= int(history.size()) ? history[size_t(k - 1)] : R{};
}
} // namespace

// What a register does once written.
void OSimUnit::Act(int address)
{
    OPresentValues& pv = m_Images.m_PresentValues;
    OCfgSecurity& sec = m_Images.m_Config.m_Security;
    // A password write goes to the committed image at once, with no EEPROM save.
    for (int level = 0; level < kLevels; ++level)
        if (address == kPasswordAddress[level])
        {
            // Passwords go straight to EEPROM.
            CopyText(PasswordField(m_CommittedConfig, level), 7,
                     PasswordField(m_Images.m_Config, level));
            return;
        }
    switch (address)
    {
    case kLogOnAddress:
        LogOn(sec.m_szRequestedCode);
        // The requested code is wiped after use.
        std::memset(sec.m_szRequestedCode, 0, sizeof sec.m_szRequestedCode);
        break;
    case kBatchRequestAddress:
        // The k-th newest record is in the registers at once; the code clears.
        if (pv.m_nBatchRequest != 0)
            pv.m_BatchHistory = RecordAt(m_BatchHistory, pv.m_nBatchRequest);
        pv.m_nBatchRequest = 0;
        break;
    case kAlarmRequestAddress:
        if (pv.m_nAlarmRequest != 0)
            pv.m_AlarmHistory = RecordAt(m_AlarmHistory, pv.m_nAlarmRequest);
        pv.m_nAlarmRequest = 0;
        break;
    case kResetTotalsAddress:
        if (pv.m_bTotalizerRestart)
            ResetTotals();
        pv.m_bTotalizerRestart = 0;
        break;
    case kClearLatchedAddress:
        if (pv.m_bResetLatchedAlarms)
            m_Images.m_CurrentBatch.m_Batch.m_dwLatchedAlarms = 0;
        pv.m_bResetLatchedAlarms = 0;
        break;
    case kEndBatchAddress:
        if (pv.m_bEndBatch)
            EndBatch();
        pv.m_bEndBatch = 0;
        break;
    case kReadRtcAddress:
        if (pv.m_bReadRtc)
        {
            // The system clock takes the RTC's time and the offset drops to 0.
            SetCalendarMs(CalendarMs(m_nLastUpdateMs) + m_nRtcOffsetMs);
            m_nRtcOffsetMs = 0;
        }
        pv.m_bReadRtc = 0;
        break;
    case kSetRtcAddress:
        // Setting the RTC copies the system time into it, offset 0.
        if (pv.m_bSetRtc)
            m_nRtcOffsetMs = 0;
        pv.m_bSetRtc = 0;
        break;
    case kSetTimeAddress:
    {
        // The system clock alone: the RTC runs on as it was.
        const int64_t before = CalendarMs(m_nLastUpdateMs);
        SetCalendarMs(int64_t(pv.m_tSetTime.m_nSeconds) * 1000 +
                      std::clamp<int32_t>(pv.m_tSetTime.m_nMilliseconds, 0, 999));
        m_nRtcOffsetMs += before - CalendarMs(m_nLastUpdateMs);
        break;
    }
    case kEepromAddress:
        // Only state 1 commits; every write clears the state.
        if (pv.m_nEepromState == 1)
        {
            m_CommittedConfig = m_Images.m_Config;
            ++m_nCommitCount;
        }
        pv.m_nEepromState = 0;
        break;
    default:
        break;
    }
}

void OSimUnit::EndBatch()
{
    OBatchRecord& b = m_Images.m_CurrentBatch.m_Batch;
    OBatchRecord done = b;
    done.m_tEnd = TimeAt(m_nLastUpdateMs);
    // The closed record gets its check field as 0.
    done.m_nCheck = 0;
    m_BatchHistory.push_front(done);
    // Histories keep at most kHistoryRecords, the oldest dropped.
    if (int(m_BatchHistory.size()) > kHistoryRecords)
        m_BatchHistory.pop_back();

    b = OBatchRecord{};
    // The ticket wraps at 16 bits.
    b.m_nTicket = uint16_t(done.m_nTicket + 1);
    b.m_tStart = done.m_tEnd;
    b.m_dwAlarms = done.m_dwAlarms;
    // Alarms active at the end carry over, the non-status ones latched.
    b.m_dwLatchedAlarms = done.m_dwAlarms & ~kStatusBits;
    StartBatchAverages();
    // Batch End stands for kBatchEndSeconds of process time.
    m_dBatchEndUntil = m_dProcessSeconds + kBatchEndSeconds;
}

void OSimUnit::SetBatchEvery(int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Advance first so the period counts from the present; 0 or less switches it off.
    Advance();
    m_nBatchEveryMs = std::max<int64_t>(0, ms);
    m_nNextBatchMs = m_nLastUpdateMs + m_nBatchEveryMs;
}

void OSimUnit::SetAlarmEvery(int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    m_nAlarmEveryMs = std::max<int64_t>(0, ms);
    m_nNextAlarmMs = m_nLastUpdateMs + m_nAlarmEveryMs;
}

void OSimUnit::FileAlarm(uint32_t raised)
{
    OBatchRecord& b = m_Images.m_CurrentBatch.m_Batch;
    const OPresentValues& pv = m_Images.m_PresentValues;
    // raised latches at once; RefreshInstant passes 0 as the bits are already in the batch.
    b.m_dwLatchedAlarms |= raised;
    OAlarmRecord a;
    a.m_nTicket = b.m_nTicket;
    // Time and rates come from the present values, which the preceding Step or refresh has brought
    // up to date.
    a.m_tTime = pv.m_tCurrentTime;
    a.m_nForwardRaw = b.m_nForwardRaw;
    a.m_nForwardComp = b.m_nForwardComp;
    a.m_nReverseRaw = b.m_nReverseRaw;
    a.m_nReverseComp = b.m_nReverseComp;
    a.m_dwAlarms = b.m_dwAlarms | raised;
    a.m_dwLatchedAlarms = b.m_dwLatchedAlarms;
    a.m_bReverse = b.m_bReverse;
    a.m_nRawFlowRate = pv.m_nFlowRate;
    a.m_nFlowRate = pv.m_nCompFlowRate;
    a.m_nFrequency = pv.m_nFrequency;
    m_AlarmHistory.push_front(a);
    if (int(m_AlarmHistory.size()) > kHistoryRecords)
        m_AlarmHistory.pop_back();
}

void OSimUnit::ResetTotals()
{
    OCurrentBatch& cb = m_Images.m_CurrentBatch;
    // Only the cumulative totals; the current batch's counts stay.
    cb.m_nForwardTotal = cb.m_nForwardCompTotal = 0;
    cb.m_nReverseTotal = cb.m_nReverseCompTotal = 0;
}

void OSimUnit::StartBatchAverages()
{
    m_dBatchSeconds = 0;
    m_dSumFlow = m_dSumCompFlow = m_dSumTemperature = m_dSumViscosity = m_dSumDensity = 0;
}

void OSimUnit::Log(const std::string& line) const
{
    if (m_fnLog)
        m_fnLog(line);
}

// ---- the rest of the interface ------------------------------------------------------------------

int OSimUnit::FirmwareRevision() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_Images.m_Config.m_General.m_nFirmwareRevision;
}

const char* OSimUnit::LevelName(int level)
{
    return level >= 0 && level < kLevels ? kLevelNames[level] : nullptr;
}

bool OSimUnit::SetPassword(int level, const std::string& text)
{
    // Refused before locking; a valid password goes to both the working and the committed image.
    if (level < 0 || level >= kLevels || text.size() > size_t(kPasswordWidth))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    CopyText(PasswordField(m_Images.m_Config, level), 7, text.c_str());
    CopyText(PasswordField(m_CommittedConfig, level), 7, text.c_str());
    return true;
}

std::string OSimUnit::Password(int level) const
{
    if (level < 0 || level >= kLevels)
        return std::string();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The text of the field up to its terminator.
    return PasswordField(m_Images.m_Config, level);
}

void OSimUnit::SetKeySwitch(bool bOn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    m_bKeySwitch = bOn;
    // Refreshes the mask and the weights-and-measures alarm bits at once.
    RefreshInstant(SampleAt(m_dProcessSeconds), m_nLastUpdateMs);
}

bool OSimUnit::KeySwitch() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bKeySwitch;
}

uint16_t OSimUnit::PasswordMask() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return EffectiveMask();
}

void OSimUnit::SetTime(uint32_t seconds, int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    SetCalendarMs(int64_t(seconds) * 1000 + std::clamp(milliseconds, 0, 999));
    // Both clocks: the RTC offset is cleared too.
    m_nRtcOffsetMs = 0;
    RefreshInstant(SampleAt(m_dProcessSeconds), m_nLastUpdateMs);
}

OTimeValue OSimUnit::RtcTime()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    return TimeAt(m_nLastUpdateMs + m_nRtcOffsetMs);
}

OTimeValue OSimUnit::Time()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    return TimeAt(m_nLastUpdateMs);
}

void OSimUnit::SetLineSettings(bool bAscii, int baudIndex, int parity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both images, so a PowerCycle keeps the line settings.
    for (OConfigImage* c : {&m_Images.m_Config, &m_CommittedConfig})
    {
        c->m_Communication.m_nProtocol = bAscii ? 1 : 0;
        // The baud index is clamped to 0..4 and the parity to 0..2.
        c->m_Communication.m_nBaudRate = uint32_t(std::clamp(baudIndex, 0, 4));
        c->m_Communication.m_nParity = uint32_t(std::clamp(parity, 0, 2));
    }
}

void OSimUnit::PowerCycle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    // Unsaved changes are lost and every grant ends.
    m_Images.m_Config = m_CommittedConfig;
    m_nGranted = 0;
    // The system clock starts from the RTC.
    SetCalendarMs(CalendarMs(m_nLastUpdateMs) + m_nRtcOffsetMs);
    m_nRtcOffsetMs = 0;
    OCurrentBatch& cb = m_Images.m_CurrentBatch;
    cb.m_nResetCounts = int16_t(cb.m_nResetCounts + 1);
    m_Images.m_PresentValues.m_nResetSource = 1; // power on
    RefreshInstant(SampleAt(m_dProcessSeconds), m_nLastUpdateMs);
}

OImages OSimUnit::Snapshot()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    return m_Images;
}

double OSimUnit::OutputCurrent(int output)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    const int k = std::clamp(output, 0, 1);
    const OCfgAnalogOutput& out = m_Images.m_Config.m_IO.m_Output[k];
    // A nonzero calibration value drives the output directly in counts; 0 means normal output.
    double counts = out.m_fCalValue;
    if (out.m_fCalValue == 0)
    {
        if (out.m_nMode == 0)
            return 0;
        const double span = double(out.m_fHigh) - double(out.m_fLow);
        const double value = m_Images.m_PresentValues.m_f4To20Output[k];
        // Output 1 at 20 C over -20..60 gives 4 + 16 x 40/80 = 12 mA, held within 4..20.
        const double wanted =
            span != 0 ? std::clamp(4.0 + 16.0 * (value - out.m_fLow) / span, 4.0, 20.0) : 4.0;
        // Gain acts on mA; the offset is in counts and is turned into mA.
        const double corrected = out.m_fGain * wanted + out.m_fOffset / kCountsPerMilliamp;
        counts = (corrected - 4.0) * kCountsPerMilliamp;
    }
    counts = std::clamp(counts, 0.0, 65535.0);
    // Then the uncalibrated circuit: 12 mA on output 1 reads 1.0047 x 12 - 0.048 = 12.008 mA.
    return kOutputSlope[k] * (4.0 + counts / kCountsPerMilliamp) + kOutputBias[k];
}

void OSimUnit::SetInputCurrent(std::optional<double> milliamps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Advance();
    // nullopt returns the input to the simulated wander.
    m_dAppliedInput = milliamps;
    RefreshInstant(SampleAt(m_dProcessSeconds), m_nLastUpdateMs);
}

OConfigImage OSimUnit::CommittedConfig() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_CommittedConfig;
}

int OSimUnit::CommitCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCommitCount;
}

OBatchRecord OSimUnit::BatchRecord(int k) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return RecordAt(m_BatchHistory, k);
}

OAlarmRecord OSimUnit::AlarmRecord(int k) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return RecordAt(m_AlarmHistory, k);
}

void OSimUnit::SetLog(std::function<void(const std::string&)> fnLog)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Log calls it from Write while this mutex is held, so it must not call back into the unit.
    m_fnLog = std::move(fnLog);
}
