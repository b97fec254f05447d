#pragma once
// Shared pieces of vornctl's commands.
#include <cstdio>
#include <deque>
#include <string>

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The comparing commands' statuses, as diff's: 1 the two differ, 2 trouble
// (a usage error, a file or unit that cannot be read).
constexpr int kExitDiffer = 1;
constexpr int kExitTrouble = 2;

// The words of the command line not yet consumed, in order.
struct OCliArgs
{
    std::deque<std::string> m_items;

    bool Empty() const { return m_items.empty(); }
    std::string Take()
    {
        std::string s = m_items.front();
        m_items.pop_front();
        return s;
    }
    // Removes a flag wherever it stands; true when it was there.
    bool TakeFlag(const std::string& flag)
    {
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (*it == flag)
            {
                m_items.erase(it);
                return true;
            }
        return false;
    }
    // The first word that starts with '-' and is not "-" alone, or "".
    std::string FirstOption() const
    {
        for (const std::string& s : m_items)
            if (s.size() > 1 && s[0] == '-')
                return s;
        return std::string();
    }
};

// Writes text to standard output. A failed write leaves the stream's error
// set, and the exit status reports it once, at the end (FinishOutput).
inline void WriteOut(const std::string& text)
{
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

// A message of the configuration sheet or a dialog on one line: each run of
// line breaks becomes one blank.
inline std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
        {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        }
        else
            out += c;
    }
    return out;
}

// Prints the message and a line naming the running command's --help to
// standard error; returns 2.
int UsageError(const std::string& message);
// Prints "vornctl: message" to standard error; returns 1.
int Fail(const std::string& message);

class OConfigImage;
// Loads and screens a configuration file as the program does before using
// it; a file that cannot be opened (missing, unreadable, a folder) gives the
// system's reason, one whose contents are bad the invalid-file message.
bool LoadConfigFile(const std::string& path, OConfigImage& image, std::string& error);
// Whether a configuration may be saved at path: nothing there yet, or a
// regular file (a link to one included).
bool CheckSaveTarget(const std::string& path, std::string& error);
// Saves a configuration file; refuses to replace anything that is not a
// regular file (a device, a pipe, a folder, a link to one).
bool SaveConfigFile(const std::string& path, OConfigImage& image, std::string& error);

class OConfigComparison;
// Prints the differences, one line (or JSON object) each; returns
// kExitSuccess when there are none, kExitDiffer otherwise.
int PrintDifferences(const OConfigComparison& comparison, const std::string& nameA,
                     const std::string& nameB, bool json);

int RunMtrCommand(OCliArgs& args);
int RunRegistersCommand(OCliArgs& args);
int RunDetectCommand(OCliArgs& args);
int RunReadCommand(OCliArgs& args);
int RunWriteCommand(OCliArgs& args);
int RunLogonCommand(OCliArgs& args);
int RunDownloadCommand(OCliArgs& args);
int RunUploadCommand(OCliArgs& args);
int RunDiffCommand(OCliArgs& args);
int RunPollCommand(OCliArgs& args);
int RunReportCommand(OCliArgs& args);
