#pragma once
// A frame log: what a protocol analyser on the line would show, written to a
// file as it happens. One line per frame:
//
//       15230 TX  01 03 04 4D 00 01 D5 15
//       31870 RX  01 03 02 01 2C B8 09
//     5046880 TO  # no answer in 5015 ms
//     5047310 RX! 01 03 02 01 2D 79 C9  # check error: CRC
//     5047500 RX- 7F  # discarded: noise before the frame
//
// The time is in microseconds since the log was opened; TX is a request, RX
// a reply (a refusal included, with its exception as the note), RX! bytes
// that made no good reply, RX- bytes thrown away (noise, a late reply, a
// purge) and TO a wait that ended without a byte. A frame of Modbus ASCII
// text (':' ... CR LF) shows its text after the bytes. Lines starting with
// '#' say when and where the log began.
//
// The file is appended to (a regular file only, never a pipe or a device),
// and each line reaches it in one write, so a crash keeps what was seen. A
// write that fails ends the logging; WriteError says why.
#include "comm/OModbusFraming.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class OFrameLog : public OFrameObserver
{
public:
    // Microseconds of a monotonic clock (tests give their own).
    using OMicroClock = std::function<int64_t()>;

    explicit OFrameLog(OMicroClock clock = nullptr);
    ~OFrameLog() override;
    OFrameLog(const OFrameLog&) = delete;
    OFrameLog& operator=(const OFrameLog&) = delete;

    // Opens path to append to and writes the header lines (each given line
    // gets "# " in front); the times count from now. False with
    // error "PATH: reason".
    bool Open(const std::string& path, const std::string& header, std::string& error);
    void Close();
    bool IsOpen() const;
    const std::string& Path() const { return m_strPath; }
    // Why writing stopped ("" while it goes on).
    std::string WriteError() const;
    // Frame lines written since Open.
    uint64_t Lines() const;

    void OnFrame(OKind kind, const uint8_t* bytes, size_t count, const std::string& note) override;

    // One frame's line, without its line end.
    static std::string FormatLine(int64_t micros, OKind kind, const uint8_t* bytes, size_t count,
                                  const std::string& note);

private:
    bool WriteLine(const std::string& line);

    OMicroClock m_fnClock;
    mutable std::mutex m_mutex;
    int m_nFd = -1;
    std::string m_strPath;
    std::string m_strWriteError;
    int64_t m_nStartMicros = 0;
    uint64_t m_nLines = 0;
};
