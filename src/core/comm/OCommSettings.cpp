#include "comm/OCommSettings.h"

OCommSettings g_CommSettings;
