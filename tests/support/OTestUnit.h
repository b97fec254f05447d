#pragma once
// The unit the tests talk to on the program's line (g_Modbus): a session of
// the tests' own, addressed at the PC Unit ID the test set in g_CommSettings
// (taken afresh at every call, as a test may change it between two calls).
// The program has no such unit: each of its windows and vornctl's run has a
// session of its own.
#include "comm/OUnitSession.h"

OUnitSession& TestUnit();
