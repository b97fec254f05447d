// Placeholder until the configuration report lands.
#include "config/OConfigImage.h"
void OCfgGeneral::Report(ORptReport&, const OConfigImage&) const {}
void OCfgFlow::Report(ORptReport&, const OConfigImage&) const {}
void OCfgProfile::Report(ORptReport&, int, const OConfigImage&) const {}
void OCfgProfile::ReportFitPoints(ORptReport&, int, const OConfigImage&) const {}
void OCfgIO::Report(ORptReport&, const OConfigImage&) const {}
void OCfgViscometer::Report(ORptReport&, const OConfigImage&) const {}
void OCfgTemperature::Report(ORptReport&, const OConfigImage&) const {}
void OCfgAlarmLimits::Report(ORptReport&, const OConfigImage&) const {}
void OCfgCommunication::Report(ORptReport&, const OConfigImage&) const {}
void OConfigImage::Report(ORptReport&) const {}
