/*
 * Moves a configuration between a connected unit and its images over the unit's line: downloads
 * read a register group, uploads write one, and a write to the EEPROM register commits it.
 * PrepareUpload loads a file's configuration into the unit's images and returns the file's
 * firmware revision. UploadConfiguration and RefusedSettings take that revision, so only registers
 * both revisions support are sent or checked. RefusedSettings compares what was sent with what was
 * read back, register by register, in wire form.
 */
#include "config/OConfigTransfer.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "comm/OModbusMaster.h"
#include "comm/OUnitSession.h"
#include "config/OImages.h"
#include "config/ORegisterMap.h"
#include "ui/OUserInteraction.h"

#include <cstring>
#include <memory>

namespace
{
constexpr int kPauseMs = 100;
// Any variable's bytes fit: its size is 8 bits.
constexpr size_t kWireBytes = 256;

void PrepareProgress(OProgress* pProgress, int mask)
{
    if (!pProgress)
        return;
    pProgress->Show();
    // One progress step per register in the mask's categories: 40 registers give the range 0..39.
    pProgress->SetRange(0, ORegisterMap::CountInCategory(static_cast<uint8_t>(mask)) - 1);
}
} // namespace

int DownloadConfiguration(OUnitSession& unit, int mask, OProgress* pProgress)
{
    unit.Line().EnsureOpen(unit);
    if (unit.m_nConnState == CONN_OFFLINE)
        return 0;
    PrepareProgress(pProgress, mask);
    unit.Line().ReadGroup(unit, mask, pProgress);
    return 1;
}

int PrepareUpload(OUnitSession& unit, const OConfigImage& config)
{
    OImages& images = unit.Images();
    const int16_t unitRevision = images.m_Config.m_General.m_nFirmwareRevision;
    const int fileRevision = config.m_General.m_nFirmwareRevision;
    // What the unit holds and the configuration's revision lacks is not
    // sent: the image keeps the unit's value there, not the file's default.
    OImages held;
    held.m_Config = images.m_Config;
    images.m_Config.CopyFrom(config);
    // CopyFrom brought the file's revision in; restoring the unit's keeps the image describing the
    // unit.
    images.m_Config.m_General.m_nFirmwareRevision = unitRevision;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        // Only registers the unit has and the file's revision lacks pass, such as one added after
        // the file's revision; those get the unit's old value back.
        if ((def.m_nCategory & RC_CONFIG) == 0 || !ORegisterMap::IsSupported(def, unitRevision) ||
            ORegisterMap::IsSupported(def, fileRevision))
            continue;
        uint8_t wire[kWireBytes] = {};
        ORegisterMap::Convert(def, held, wire, false);
        // false copies the value from held into wire, true puts those wire bytes into images.
        ORegisterMap::Convert(def, images, wire, true);
    }
    return fileRevision;
}

int UploadConfiguration(OUnitSession& unit, int mask, int fileRevision, OProgress* pProgress)
{
    unit.Line().EnsureOpen(unit);
    if (!unit.IsOnline())
        return 0;
    PrepareProgress(pProgress, mask);
    unit.Line().WriteGroup(unit, mask, pProgress, fileRevision);
    return 1;
}

bool UploadSends(const ORegisterDef& def, int unitRevision, int fileRevision)
{
    return (def.m_nCategory & RC_CONFIG) != 0 && def.m_nAccess != RA_READ_ONLY &&
           ORegisterMap::IsSupported(def, unitRevision) &&
           ORegisterMap::IsSupported(def, fileRevision);
}

std::vector<const ORegisterDef*> RefusedSettings(int mask, const OConfigImage& sent,
                                                 const OConfigImage& readBack, int fileRevision)
{
    // Compared as they go on the wire; the converters clamp in place, so
    // they work on copies.
    auto a = std::make_unique<OImages>();
    auto b = std::make_unique<OImages>();
    a->m_Config = sent;
    b->m_Config = readBack;
    std::vector<const ORegisterDef*> refused;
    for (int i = 0; i < ORegisterMap::GetCount(); ++i)
    {
        const ORegisterDef& def = ORegisterMap::Entry(i);
        // The read-back image's revision stands in for the unit's in UploadSends.
        if ((def.m_nCategory & mask) == 0 ||
            !UploadSends(def, b->m_Config.m_General.m_nFirmwareRevision, fileRevision))
            continue;
        uint8_t wa[kWireBytes] = {}, wb[kWireBytes] = {};
        ORegisterMap::Convert(def, *a, wa, false);
        ORegisterMap::Convert(def, *b, wb, false);
        // Only the register's m_nSize bytes are compared; both buffers start zeroed.
        if (std::memcmp(wa, wb, def.m_nSize) != 0)
            refused.push_back(&def);
    }
    return refused;
}

bool CommitToEeprom(OUnitSession& unit)
{
    const ORegisterDef* def = ORegisterMap::FindByAddress(kEepromRegister);
    if (!def)
        return false;
    *static_cast<uint32_t*>(ORegisterMap::Field(*def, unit.Images())) = 1;
    // The pause falls after the field is set to 1 and before the one-register write that sends it.
    Clock().SleepMs(kPauseMs);
    return unit.Line().WriteRegisters(unit, kEepromRegister, 1);
}
