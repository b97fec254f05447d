#pragma once
// The line and the unit the tests talk to: a line of the tests' own
// (TestLine(), its settings TestSettings(), its host asking the scripted
// user), not started, so its calls run on the test's thread as a program's
// would on the line's; and a session on it, addressed at the PC Unit ID the
// test set in TestSettings() (taken afresh at every call, as a test may
// change it between two calls). The program has no such line or unit: each
// of its windows and vornctl's run has a line and a session of its own.
#include "comm/OCommSettings.h"
#include "comm/OUnitSession.h"

class OLine;
class OModbusMaster;
class OLineHost;

OLine& TestLineObject();
OModbusMaster& TestLine();
OCommSettings& TestSettings();
OLineHost& TestHost();
OUnitSession& TestUnit();
// Gives a unit a values job on the tests' line (which never runs it: the
// line has no thread), so its polling can be seen paused; and takes it away.
void PollOnTestLine(OUnitSession& unit);
void StopPollingOnTestLine(OUnitSession& unit);
