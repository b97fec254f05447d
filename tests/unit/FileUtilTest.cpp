/*
 * Checks the file helpers against a fresh temporary folder that the fixture fills with one entry
 * of each kind: a regular file, a FIFO, links to both, a folder and a bound Unix socket. Only
 * regular files, reached directly or through a link, are opened, with blocking, close-on-exec
 * descriptors; everything else is refused with "path: reason". A whole-file read keeps to its byte
 * limit and leaves errno at ENOENT for a missing file. Paths put into messages have their control
 * characters escaped.
 */
#include "app/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// A folder holding one file of every kind a user may name.
class FileUtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char dir[] = "/tmp/vorn-files-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        std::ofstream(Path("file")) << "line 1\nline 2\n";
        ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0644), 0);
        ASSERT_EQ(::symlink("file", Path("file-link").c_str()), 0);
        ASSERT_EQ(::symlink("pipe", Path("pipe-link").c_str()), 0);
        ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
        // Binding to a path creates the socket entry in the folder; the descriptor stays open
        // until TearDown closes it.
        m_nSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string socketPath = Path("socket");
        // sun_path must also hold the terminating NUL; addr starts zeroed, so copying the
        // characters alone leaves it terminated.
        ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
        socketPath.copy(addr.sun_path, socketPath.size());
        ASSERT_EQ(::bind(m_nSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    void TearDown() override
    {
        ::close(m_nSocket);
        // remove_all deletes the links themselves and never follows them out of the folder.
        std::filesystem::remove_all(m_dir);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
    int m_nSocket = -1;
};

// Only a regular file is opened; anything else is refused at once with the
// path and the reason (a pipe without a writer would block a plain open).
TEST_F(FileUtilTest, OnlyRegularFilesAreOpened)
{
    const struct
    {
        const char* name;
        const char* readReason;   // nullptr: opened
        const char* appendReason; // nullptr: opened (created when missing)
        bool nonRegular;          // what a save must not replace
    } cases[] = {
        {"file", nullptr, nullptr, false},
        {"file-link", nullptr, nullptr, false},
        {"new-file", "No such file or directory", nullptr, false},
        {"pipe", "not a regular file", "not a regular file", true},
        {"pipe-link", "not a regular file", "not a regular file", true},
        {"socket", "not a regular file", "not a regular file", true},
        {"folder", "Is a directory", "Is a directory", true},
        {"/dev/null", "not a regular file", "not a regular file", true},
        {"missing/file", "No such file or directory", "No such file or directory", false},
    };
    for (const auto& c : cases)
    {
        // Absolute names such as /dev/null are used as given; every other name lies inside the
        // fixture folder.
        const std::string path = c.name[0] == '/' ? c.name : Path(c.name);
        SCOPED_TRACE(path);
        std::string error;
        const int in = OpenInputFile(path, error);
        if (c.readReason)
        {
            EXPECT_EQ(in, -1);
            EXPECT_EQ(error, path + ": " + c.readReason);
        }
        else
        {
            ASSERT_GE(in, 0) << error;
            EXPECT_EQ(::fcntl(in, F_GETFL) & O_NONBLOCK, 0); // reads wait as usual
            // FD_CLOEXEC keeps the descriptor from being inherited across exec.
            EXPECT_NE(::fcntl(in, F_GETFD) & FD_CLOEXEC, 0);
            ::close(in);
        }
        error.clear();
        // This runs after the read check, so "new-file" is still missing when it is read and is
        // only created here.
        const int out = OpenAppendFile(path, error);
        if (c.appendReason)
        {
            EXPECT_EQ(out, -1);
            EXPECT_EQ(error, path + ": " + c.appendReason);
        }
        else
        {
            ASSERT_GE(out, 0) << error;
            EXPECT_EQ(::fcntl(out, F_GETFL) & O_NONBLOCK, 0);
            ::close(out);
        }
        // A missing path counts as not non-regular, and so does a link to a regular file: a save
        // may create or replace those.
        EXPECT_EQ(IsNonRegularFile(path), c.nonRegular);
    }
    // After every refused append, the pipe is still a FIFO and was not replaced by a regular file.
    struct stat st;
    ASSERT_EQ(::lstat(Path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileUtilTest, ReadInputFileReadsTheWholeFileUpToItsLimit)
{
    std::string text, error;
    ASSERT_TRUE(ReadInputFile(Path("file"), text, error));
    EXPECT_EQ(text, "line 1\nline 2\n");
    // The file holds 14 bytes (two lines of 7), so a limit of 14 passes and a limit of 13 fails.
    EXPECT_TRUE(ReadInputFile(Path("file"), text, error, 14));
    EXPECT_FALSE(ReadInputFile(Path("file"), text, error, 13));
    EXPECT_EQ(error, Path("file") + ": File too large");
    EXPECT_FALSE(ReadInputFile(Path("pipe"), text, error));
    EXPECT_EQ(error, Path("pipe") + ": not a regular file");
    EXPECT_FALSE(ReadInputFile(Path("missing"), text, error));
    // errno is left as the failed open set it, so a caller can tell a missing file from other
    // refusals.
    EXPECT_EQ(errno, ENOENT); // a first run is told from a refusal
}

// One message stays one line, and the name shown is the name used.
TEST(FileUtil, PathsInMessagesHaveTheirControlCharactersEscaped)
{
    // LF, TAB and CR become letter escapes; other control bytes and DEL become lowercase \xNN; a
    // backslash is doubled; bytes from 0x80 upwards pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/tty\nX", "/dev/tty\\nX"},
        {"a\tb\rc", "a\\tb\\rc"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"/home/j\xc3\xb6rg/a b.mtr", "/home/j\xc3\xb6rg/a b.mtr"}, // UTF-8 and blanks stay
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(PathForMessage(path), shown) << shown;
}

} // namespace
