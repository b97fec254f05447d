/*
 * Tests the capture file: each call appends one fixed-width, comma-separated row of present values
 * to a file named from the unit ID in the given directory. Three header lines are written first
 * whenever the file does not yet exist. The fixture makes a fresh directory per test with mkdtemp,
 * removes it afterwards, and sets present values whose row text the tests check. A failure returns
 * false and can put the path and reason in an optional error string; a path that is not a regular
 * file is refused and left as it is.
 */
#include "acquisition/OCaptureFile.h"
#include "acquisition/OPresentValues.h"
#include "config/OConfigImage.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class OCaptureFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's in place, so the template must be a writable array rather than
        // a string literal.
        char dir[] = "/tmp/vorn-capture-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_strDir = dir;
        m_config.m_Communication.m_nUnitId = 7;
        m_pv.m_tCurrentTime.m_nSeconds = 951825600; // 02/29/00 12:00:00
        // A flow rate of 12345 shows as 123.45 in the row; a K-factor of 100 with correction 0.5
        // shows as a calculated K-factor of 200.00000; a density of 999.012 shows as 1.000 sg.
        m_pv.m_nFlowRate = 12345;
        m_pv.m_fViscosity = 2.5f;
        m_pv.m_fTemperature = 20.0f;
        m_pv.m_fDensity = 999.012f;
        m_pv.m_fViscosityCorrection = 0.5f;
        m_config.m_Flow.m_fKFactor = 100.0f;
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }
    std::string m_strDir;
    OConfigImage m_config;
    OPresentValues m_pv;
};

TEST_F(OCaptureFileTest, FirstRowCreatesTheFileWithItsHeaders)
{
    // Unit codes 1, 0, 2 and 1 give the bbl/hr, F and sg headers, with 20.0 showing as 68.0;
    // compensation 1 lets the 2.500 viscosity through.
    m_config.m_General.m_nUnitVolume = 1;
    m_config.m_General.m_nUnitTime = 0;
    m_config.m_General.m_nUnitTemperature = 2;
    m_config.m_General.m_nUnitDensity = 1;
    m_config.m_Flow.m_nCompensation = 1;
    // The unit ID 7 is padded to three digits in the name.
    EXPECT_EQ(CaptureFileName(m_config), "meter007.txt");
    ASSERT_TRUE(AppendCaptureRow(m_strDir, m_config, m_pv));
    // The second append finds the file already there and adds only its row.
    ASSERT_TRUE(AppendCaptureRow(m_strDir, m_config, m_pv));
    std::string expected = "      Date,      Time, Flow Rate, Viscosity, Temperature,   Density,"
                           "   Viscosity Correction Factor, Calculated K-Factor\n"
                           "          ,          ,    bbl/hr,       cSt,           F,        sg,"
                           "                              ,                    \n"
                           "----------,----------,----------,----------,------------,----------,"
                           "------------------------------,--------------------\n";
    std::string row = "  02/29/00,  12:00:00,    123.45,     2.500,        68.0,     1.000,"
                      "                       0.50000,           200.00000\n";
    EXPECT_EQ(ReadAll(m_strDir + "/meter007.txt"), expected + row + row);
}

TEST_F(OCaptureFileTest, DeletedFileStartsOverWithHeaders)
{
    ASSERT_TRUE(AppendCaptureRow(m_strDir, m_config, m_pv));
    std::filesystem::remove(m_strDir + "/meter007.txt");
    ASSERT_TRUE(AppendCaptureRow(m_strDir, m_config, m_pv));
    EXPECT_EQ(ReadAll(m_strDir + "/meter007.txt").rfind("      Date,", 0), 0u);
}

TEST_F(OCaptureFileTest, CompensationOffAndZeroFactor)
{
    // Compensation stays off in the fixture, so viscosity prints as 0.000, and a zero correction
    // factor gives a calculated K-factor of 0.00000.
    m_pv.m_fViscosityCorrection = 0.0f;
    std::string row = CaptureRow(m_config, m_pv);
    EXPECT_NE(row.find(",     0.000,"), std::string::npos) << row; // viscosity without compensation
    EXPECT_NE(row.find(",             0.00000\n"), std::string::npos) << row;
}

TEST_F(OCaptureFileTest, UnwritableDirectoryReportsTheError)
{
    std::string error;
    EXPECT_FALSE(AppendCaptureRow("/nonexistent-dir", m_config, m_pv, &error));
    // The error is the full path followed by the system's message for the failure.
    EXPECT_EQ(error, CapturePath("/nonexistent-dir", m_config) + ": No such file or directory");
}

// A named pipe in the capture file's place would hold the polling thread
// until someone read it: it is refused and left as it is.
TEST_F(OCaptureFileTest, APipeInTheFilesPlaceIsRefused)
{
    const std::string path = CapturePath(m_strDir, m_config);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    std::string error;
    EXPECT_FALSE(AppendCaptureRow(m_strDir, m_config, m_pv, &error));
    EXPECT_EQ(error, path + ": not a regular file");
    struct stat st;
    // lstat looks at the path itself, so it confirms the FIFO still stands there untouched.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
