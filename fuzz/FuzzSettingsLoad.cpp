// libFuzzer target: the settings file (OIniSettingsStore) and the settings
// read from it (LoadSettings) on arbitrary bytes.
//
// The bytes are the file's contents. Invariants checked (abort on violation):
// - a file that exists loads (only an unreadable file may fail);
// - what LoadSettings gives keeps to its rules: one stop bit, data bits in
//   one byte, every number with a range inside it, no port left without a
//   device path;
// - the store writes a file that reads back to the same store: saving that
//   again gives the same bytes, and the settings read from it are the same;
// - settings saved by the program (SaveSettings, then the file) read back as
//   they were, including the device paths and the values SaveSettings does
//   not write (the trace switch and file stay in the store untouched).
#include "app/OAppSettings.h"
#include "app/OIniSettingsStore.h"
#include "comm/OCommSettings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What LoadSettings made of a store. The settings are compared as SaveSettings
// writes them, so a setting added to the table is covered without naming it
// here; the trace switch and file, which SaveSettings leaves alone, by name.
struct OLoaded
{
    OCommSettings m_Comm;
    OAppSettings m_App;
    OMemorySettingsStore m_Written;

    bool operator==(const OLoaded& o) const
    {
        return m_Written.m_values == o.m_Written.m_values && m_App.m_bTrace == o.m_App.m_bTrace &&
               m_App.m_strTraceFile == o.m_App.m_strTraceFile;
    }
};

// The device paths are process-wide; every load starts from the defaults so
// one input's paths never leak into the next, nor one load's into another.
void ResetPortPaths()
{
    for (int i = 0; i < kComPorts; ++i)
        SetPortDevicePath(i, "/dev/ttyS" + std::to_string(i));
}

OLoaded Load(const OSettingsStore& store)
{
    ResetPortPaths();
    OLoaded out;
    LoadSettings(store, out.m_Comm, out.m_App);
    SaveSettings(out.m_Written, out.m_Comm, out.m_App);
    return out;
}

bool ReadFile(const std::string& path, std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    text.clear();
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, got);
    std::fclose(f);
    return true;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string s_strDir;

void RemoveDir()
{
    ::unlink((s_strDir + "/VORN.conf").c_str());
    ::rmdir(s_strDir.c_str());
}

// One directory for the whole run, in memory when /dev/shm is there: Save
// syncs the file, which on a disk would cost more than the parsing.
const std::string& FilePath()
{
    static const std::string path = []
    {
        std::string base = "/tmp";
        struct stat st;
        if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
            base = tmp;
        std::string dir = base + "/vorn-fuzz-settings-XXXXXX";
        if (!::mkdtemp(dir.data()))
        {
            std::perror("FuzzSettingsLoad: mkdtemp");
            std::abort();
        }
        s_strDir = dir;
        std::atexit(RemoveDir);
        return dir + "/VORN.conf";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FilePath();
    if (!WriteFile(path, data, size))
        std::abort(); // the fuzzer's own file; nothing to do with the input

    OIniSettingsStore store(path);
    if (!store.Load())
        std::abort(); // an existing, readable file must load
    const OLoaded first = Load(store);
    if (!(first.m_Comm.m_nStopBits == OCommSettings().m_nStopBits))
        std::abort(); // one stop bit, whatever the file says
    if (first.m_Comm.m_nDataBits < 0 || first.m_Comm.m_nDataBits > 0xFF)
        std::abort();
    for (int i = 0; i < kComPorts; ++i)
        if (PortDevicePath(i).empty())
            std::abort();
    for (const auto& [key, value] : first.m_Written.m_values)
        if (const OStoredRange* row = FindStoredRange(key.first, key.second))
            if (const int n = std::atoi(value.c_str()); n < row->m_nMin || n > row->m_nMax)
                std::abort(); // nothing out of range reaches the program

    // The store's own file reads back to the same store.
    if (!store.Save())
        std::abort();
    std::string saved;
    if (!ReadFile(path, saved))
        std::abort();
    OIniSettingsStore again(path);
    if (!again.Load())
        std::abort();
    if (!(Load(again) == first))
        std::abort();
    if (!again.Save())
        std::abort();
    std::string savedAgain;
    if (!ReadFile(path, savedAgain) || savedAgain != saved)
        std::abort();

    // Settings the program saves come back as they were.
    SaveSettings(again, first.m_Comm, first.m_App);
    if (!again.Save())
        std::abort();
    OIniSettingsStore third(path);
    if (!third.Load())
        std::abort();
    if (!(Load(third) == first))
        std::abort();
    return 0;
}
