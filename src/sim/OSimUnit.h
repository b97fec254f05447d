#pragma once
// One simulated VORN unit at the register level: its own images behind the
// register map, the nine passwords, the key switch and the password mask, the
// live values that move with time, the one-shot command flags, the EEPROM
// copy of the configuration and the 50-record alarm and batch histories.
// Framing, addresses on the line and faults belong to OSimServer.
//
// Dialect. A read or write of `count` addresses from `start` covers the
// variables IndexOf(start)..IndexOf(start + count - 1) of the register map,
// each with all its bytes; variables this unit's firmware lacks are left out
// (ByteCountFor on the unit's own images gives the data length).
//
// Permissions. A write the password mask does not allow is acknowledged but
// not applied, as the real unit does: the PC finds refusals by reading back.
// The rules are those of MayWrite (see the .cpp and vorn-sim --help).
//
// Thread safety: every public operation locks the unit, so the serving thread
// and a test or the desktop program may use it at the same time.
#include "acquisition/OAlarmRecord.h"
#include "acquisition/OBatchRecord.h"
#include "acquisition/OTimeValue.h"
#include "config/OImages.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class OClock;
struct ORegisterDef;

class OSimUnit
{
public:
    static constexpr int kLevels = 9;          // password levels, mask bits 0..8
    static constexpr int kHistoryRecords = 50; // records of each history
    static constexpr int kMaxDataBytes = 250;  // data bytes of one reply (the Modbus limit)
    static constexpr int kDefaultFirmware = 300;

    // Bits of the password mask (register 5111).
    enum : uint16_t
    {
        PM_PARAMETER = 1u << 0,
        PM_SWITCH_OUTPUT = 1u << 1,
        PM_STATUS_INPUT = 1u << 2,
        PM_SECURITY_CODES = 1u << 3,
        PM_DATE_TIME = 1u << 4,
        PM_END_BATCH = 1u << 5,
        PM_RESET_TOTALIZER = 1u << 6,
        PM_WEIGHTS_MEASURES = 1u << 7,
        PM_SUPERVISOR = 1u << 8,
        PM_ALL_INPUTS = 1u << 9,
    };

    // The clock gives the monotonic milliseconds the unit lives by; nullptr
    // means the program's clock service, Clock(), looked up at every use.
    explicit OSimUnit(int nAddress, int nFirmwareRevision = kDefaultFirmware,
                      OClock* pClock = nullptr);
    OSimUnit(const OSimUnit&) = delete;
    OSimUnit& operator=(const OSimUnit&) = delete;

    int Address() const { return m_nAddress; }
    int FirmwareRevision() const;

    // Function 3: the data bytes of the reply. False (no valid reply) for a
    // count below 1 or more than kMaxDataBytes of data.
    bool Read(int start, int count, std::vector<uint8_t>& data);
    // Function 16. True when the data fit the unit's layout (or the layout of
    // a firmware with fewer or more variables) and the request is answered;
    // variables the mask does not allow are left as they are. False when the
    // byte count fits no layout: the request gets no reply.
    bool Write(int start, int count, const uint8_t* data, size_t len);

    // The nine passwords, by level (bit number of the mask). At most 6
    // characters; an empty password can never be logged on with.
    bool SetPassword(int level, const std::string& text);
    std::string Password(int level) const;
    // "Parameter entry" .. "Supervisor"; nullptr outside 0..8.
    static const char* LevelName(int level);
    // The text written to 1040 to log off.
    static constexpr const char* kLogOffWord = "sghdxu";

    // The weights-and-measures key switch: off takes bit 7 out of every mask.
    void SetKeySwitch(bool bOn);
    bool KeySwitch() const;
    uint16_t PasswordMask() const;

    // The unit's calendar clock (the unit's seconds since 1970, its local time).
    // Setting it sets the battery-backed real-time clock too.
    void SetTime(uint32_t seconds, int milliseconds = 0);
    OTimeValue Time();
    // The real-time clock: it keeps running by itself. 5705 sets the system
    // clock alone; 5704 copies the system clock into the RTC, 5703 the RTC
    // into the system clock, and so does a power cycle.
    OTimeValue RtcTime();

    // The unit's line settings as its configuration reports them (set by the
    // server that carries it): framing, baud index 0..4, parity 0..2.
    void SetLineSettings(bool bAscii, int baudIndex, int parity);

    // Switches the unit off and on: the configuration returns to the last
    // copy committed to EEPROM, nobody is logged on, the reset count grows.
    void PowerCycle();
    // A copy of everything the registers show, brought up to date first.
    OImages Snapshot();
    OConfigImage CommittedConfig() const;
    int CommitCount() const;
    // Records of the histories, 1 = the newest (a zero record beyond them).
    OBatchRecord BatchRecord(int k) const;
    OAlarmRecord AlarmRecord(int k) const;

    // The 4-20 mA loops as a technician's meter sees them. An output drives
    // its mode's value scaled to 4..20 mA and corrected by its gain and
    // offset (counts), or, while its "Calibration Value" is not 0, that raw
    // value; the unit's circuits are not ideal, so the current measured
    // differs a little from the one asked for until the gain and offset
    // correct it. A disabled output drives 0 mA.
    double OutputCurrent(int output);
    // The current applied to the input terminals, in mA; none: the
    // simulated process's own signal. In calibration mode (1288) the unit
    // reports its uncorrected reading of it at 5325, otherwise (generic
    // mode) gain x reading + offset.
    void SetInputCurrent(std::optional<double> milliamps);

    // Ends the batch on its own every `ms` of the unit's time from now, as
    // if a loading rack finished a truck each time: the same as writing end
    // batch (5702), without a password. 0 stops it.
    void SetBatchEvery(int64_t ms);
    // Raises an alarm on its own every `ms` of the unit's time from now (a
    // flow above its maximum for a moment): latched, and filed in the alarm
    // history, with no batch ending. 0 stops it.
    void SetAlarmEvery(int64_t ms);

    // Receives one line per refused write; called with the unit locked.
    void SetLog(std::function<void(const std::string&)> fnLog);

private:
    // The process behind the live values, in base units.
    struct OSample
    {
        double m_dFlow = 0;        // barrels per hour
        double m_dTemperature = 0; // degrees C
        double m_dViscosity = 0;   // cSt
        double m_dDensity = 0;     // kg/m3
    };

    void SetDefaultConfiguration(int nFirmwareRevision);
    void FillHistories();

    int64_t NowMs() const;
    int64_t CalendarMs(int64_t monoMs) const;
    OTimeValue TimeAt(int64_t monoMs) const;
    void SetCalendarMs(int64_t calendarMs);

    // Brings the live values up to now, in steps of at most a second.
    void Advance();
    void Step(double dSeconds, int64_t monoEndMs);
    OSample SampleAt(double dProcessSeconds) const;
    double CorrectionFactor(const OSample& s) const;
    double FrequencyHz(const OSample& s) const;
    double DisplayFlow(double dFlowBase) const;
    uint32_t AlarmBits(const OSample& s) const;
    void RefreshInstant(const OSample& s, int64_t monoMs);
    void RefreshMask();

    uint16_t EffectiveMask() const;
    uint16_t Grant(int level) const;
    bool MayWrite(const ORegisterDef& def) const;
    bool Accept(const ORegisterDef& def, const uint8_t* wire) const;
    void Act(int address);
    void LogOn(const char* pszText);
    void EndBatch();
    // Files the current batch's state as an alarm record, with `raised`
    // (bits of a condition that came and went) among its alarms and latched.
    void FileAlarm(uint32_t raised);
    void ResetTotals();
    void StartBatchAverages();
    void Log(const std::string& line) const;

    mutable std::mutex m_mutex;
    const int m_nAddress;
    OClock* m_pClock;
    OImages m_Images;
    OConfigImage m_CommittedConfig;
    int m_nCommitCount = 0;

    uint16_t m_nGranted = 0; // levels of the password logged on with, before the key switch
    bool m_bKeySwitch = true;

    int64_t m_nCalendarBaseMs = 0; // unit time at m_nMonoBaseMs
    int64_t m_nRtcOffsetMs = 0;    // the real-time clock ahead of the system clock by this
    int64_t m_nMonoBaseMs = 0;
    int64_t m_nLastUpdateMs = 0;  // monotonic time the live values stand at
    double m_dProcessSeconds = 0; // time the simulated process has run
    double m_dPhase = 0;          // per-unit offset of the process waves

    double m_dRawCarry = 0; // pulse fractions not yet counted
    double m_dCompCarry = 0;
    double m_dBatchSeconds = 0;
    double m_dSumFlow = 0, m_dSumCompFlow = 0, m_dSumTemperature = 0, m_dSumViscosity = 0,
           m_dSumDensity = 0;
    double m_dBatchEndUntil = -1; // the "Batch End" bit stands until this process time
    int64_t m_nBatchEveryMs = 0;  // 0: batches end only when the PC says so
    int64_t m_nNextBatchMs = 0;   // monotonic time of the next batch the unit ends itself
    int64_t m_nAlarmEveryMs = 0;  // 0: alarms come only from the live values
    int64_t m_nNextAlarmMs = 0;

    std::deque<OBatchRecord> m_BatchHistory; // front: the newest
    std::deque<OAlarmRecord> m_AlarmHistory;

    std::function<void(const std::string&)> m_fnLog;
    std::optional<double> m_dAppliedInput; // mA at the input terminals
};
