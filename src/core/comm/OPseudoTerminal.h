#pragma once
// A pseudo-terminal pair: the program opens the slave path as if it were a
// serial device; the simulated unit (or a test) owns the master side.
#include <string>
#include <termios.h>

class OPseudoTerminal
{
public:
    OPseudoTerminal() = default;
    ~OPseudoTerminal();
    OPseudoTerminal(const OPseudoTerminal&) = delete;
    OPseudoTerminal& operator=(const OPseudoTerminal&) = delete;

    // Creates the pair; false with errno set on failure.
    bool Create();
    void Close();

    int MasterFd() const { return m_nMasterFd; }
    const std::string& SlavePath() const { return m_strSlavePath; }
    // The line settings the program last set on the slave side (speed, data
    // bits, parity), as the master sees them.
    bool LineSettings(termios& tio) const;

private:
    int m_nMasterFd = -1;
    int m_nSlaveKeepFd = -1; // keeps the slave side alive between the program's opens
    std::string m_strSlavePath;
};
