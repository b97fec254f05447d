#pragma once
// Serial devices present on this machine, for the PC settings' device list:
// stable /dev/serial/by-id names first, then USB, ACM and on-board ports.
#include <string>
#include <vector>

std::vector<std::string> ListSerialDevices();
