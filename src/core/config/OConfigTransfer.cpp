#include "config/OConfigTransfer.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "comm/OModbusMaster.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "ui/OUserInteraction.h"

namespace
{
constexpr int kPauseMs = 100;

void PrepareProgress(OProgress* pProgress, int mask)
{
    if (!pProgress)
        return;
    pProgress->Show();
    pProgress->SetRange(0, ORegisterMap::CountInCategory(static_cast<uint8_t>(mask)) - 1);
}
} // namespace

int DownloadConfiguration(int mask, OProgress* pProgress)
{
    g_Modbus.EnsureOpen();
    if (g_App.ConnState() == CONN_OFFLINE)
        return 0;
    PrepareProgress(pProgress, mask);
    g_Modbus.ReadGroup(mask, pProgress);
    return 1;
}

int UploadConfiguration(int mask, OProgress* pProgress)
{
    g_Modbus.EnsureOpen();
    if (g_App.ConnState() != CONN_ONLINE)
        return 0;
    PrepareProgress(pProgress, mask);
    g_Modbus.WriteGroup(mask, pProgress);
    return 1;
}

bool CommitToEeprom()
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(kEepromRegister);
    if (!def)
        return false;
    *static_cast<uint32_t*>(ORegisterMap::Field(*def, g_Images)) = 1;
    Clock().SleepMs(kPauseMs);
    return g_Modbus.WriteRegisters(kEepromRegister, 1);
}
