#pragma once
// Replies on their way outlive the program that asked for them: a unit may
// answer up to 5 seconds after a request, and RTU or ASCII replies carry no
// transaction number, so a reply to a request of a program that has left
// looks like the answer to the next program's request. A line therefore
// leaves, per device, the time until which replies to its requests may still
// come, in a small file beside the line's lock (VORN_LOCK_DIR, else
// /run/lock). It is written before a request goes out (so a program that is
// killed leaves it too), exact when the line closes, and removed when
// nothing is on its way. The next program to open the device waits until
// then before its first request and throws away what comes meanwhile.
//
// The time is kept on the system's monotonic clock (the same for every
// process); what a program waits goes through its clock service. A file's
// word is never taken for more than kMaxWaitMs, so a stale or forged file
// costs seconds at most. A pseudo-terminal that closed is gone for good: a
// new one under the same name does not inherit the old one's file.
#include <cstdint>
#include <string>

class OLateReplyFile
{
public:
    // The longest wait a file can impose: a unit's 5-second window, its
    // slack and the margin a request's file is written with.
    static constexpr int kMaxWaitMs = 8000;

    // The file for the device a line opened ("tcp://HOST:PORT" or a device
    // path; links are followed, so one device has one file). "" binds none.
    void Bind(const std::string& device);
    bool IsBound() const { return !m_strPath.empty(); }
    const std::string& Path() const { return m_strPath; }

    // What a file says: replies to how many requests may still come, and
    // until when (from now).
    struct OWord
    {
        int m_nRemainingMs = 0; // 0: none, or no word that applies
        int m_nReplies = 0;     // 0: not known
    };
    static constexpr int kMaxReplies = 16;
    // The word left for this device. A file whose time has passed is removed.
    OWord Read();
    // Records that replies to `replies` requests may come for `remainingMs`
    // from now (a unit answers queued requests in turn: each may take its
    // time after the one before).
    void Write(int remainingMs, int replies);
    // Nothing is on its way any more.
    void Remove();

    // The folder the files are kept in.
    static std::string Folder();
    // The file's name for a device ("vorn-late.dev_ttyUSB0").
    static std::string FileNameFor(const std::string& device);

private:
    // What names the device's instance: a pseudo-terminal's creation time
    // ("" for anything else, which keeps its file across a replug).
    std::string Identity() const;

    std::string m_strPath;
    std::string m_strDevice; // as resolved
};
