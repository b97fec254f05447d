// Every test program keeps the change history its changes make out of the
// user's home, and its lines' late-reply files out of /run/lock:
// XDG_STATE_HOME and VORN_LOCK_DIR point at a folder of the program's own, set
// before any test runs and removed at the end. (A forked child must leave
// with _exit, or it would remove the folder under its parent.)
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

class OIsolatedStateFolder
{
public:
    OIsolatedStateFolder()
    {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "vorn-test-state.XXXXXX").string();
        if (ec)
            pattern = "/tmp/vorn-test-state.XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_strPath = pattern;
        // Without a folder of its own a test's records go nowhere, never home.
        ::setenv("XDG_STATE_HOME",
                 m_strPath.empty() ? "/dev/null/vorn-test-state" : m_strPath.c_str(), 1);
        // What a line leaves for the next program on its device stays in it
        // too: tests that run at the same time never wait on each other's.
        ::setenv("VORN_LOCK_DIR",
                 m_strPath.empty() ? "/dev/null/vorn-test-state" : m_strPath.c_str(), 1);
    }
    ~OIsolatedStateFolder()
    {
        std::error_code ec;
        if (!m_strPath.empty())
            std::filesystem::remove_all(m_strPath, ec);
    }

private:
    std::string m_strPath;
};

const OIsolatedStateFolder g_StateFolder;

} // namespace
