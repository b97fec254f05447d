// Placeholder until the .mtr file form lands.
#include "config/OConfigImage.h"
bool OCfgSecurity::Serialize(OArchive&) { return false; }
bool OCfgGeneral::Serialize(OArchive&) { return false; }
bool OCfgFlow::Serialize(OArchive&) { return false; }
bool OCfgProfile::Serialize(OArchive&) { return false; }
bool OCfgAnalogOutput::Serialize(OArchive&) { return false; }
bool OCfgAnalogInput::Serialize(OArchive&) { return false; }
bool OCfgIO::Serialize(OArchive&) { return false; }
bool OCfgViscometer::Serialize(OArchive&) { return false; }
bool OCfgTemperature::Serialize(OArchive&) { return false; }
bool OCfgAlarmLimits::Serialize(OArchive&) { return false; }
bool OCfgCommunication::Serialize(OArchive&) { return false; }
bool OConfigImage::Serialize(OArchive&) { return false; }
