#include "acquisition/OVORNDoc.h"
#include "acquisition/OCaptureFile.h"
#include "app/OAppCore.h"
#include "app/OClock.h"
#include "app/StrUtil.h"
#include "app/Trace.h"
#include "comm/OCommSettings.h"
#include "comm/OModbusMaster.h"
#include "config/OImages.h"
#include "config/ORegisterDef.h"
#include "ui/OUserInteraction.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

ODocumentList g_Documents;

namespace
{
std::mutex s_promptMutex;
OLogonPrompt s_logonPrompt;

std::time_t SystemWallClock()
{
    return std::time(nullptr);
}
std::atomic<OWallClock> s_wallClock{&SystemWallClock};

std::string Text(const char* s, size_t n)
{
    return std::string(s, strnlen(s, n));
}
} // namespace

OWallClock SetWallClock(OWallClock clock)
{
    return s_wallClock.exchange(clock ? clock : &SystemWallClock);
}

void SetLogonPrompt(OLogonPrompt prompt)
{
    std::lock_guard<std::mutex> lock(s_promptMutex);
    s_logonPrompt = std::move(prompt);
}

bool RunLogonPrompt(OUnitSession& unit, const std::string& prompt)
{
    OLogonPrompt hook;
    {
        std::lock_guard<std::mutex> lock(s_promptMutex);
        hook = s_logonPrompt;
    }
    return hook ? hook(unit, prompt) : true;
}

OVORNDoc::OVORNDoc(OModbusMaster* line)
    : OUnitSession(line != nullptr ? line->Settings().m_nUnitId : 1, line)
{
}

OVORNDoc::~OVORNDoc() = default;

bool OVORNDoc::Poll()
{
    bool result = false;
    if (m_nPollState == POLL_POLLING && !g_App.IsPollingSuspended() && m_nConnState == CONN_ONLINE)
    {
        Trace("Upate pv %d = %d\n", m_iPcUnitId.load(), m_nConnState.load());
        // The polling thread owns the session's images while it polls: only
        // this thread writes them, so reading them here needs no lock.
        const bool unitChanged = Images().m_Config.m_Communication.m_nUnitId != m_iPcUnitId;

        m_Health.PollStarted(Clock().NowMs());
        OModbusMaster& line = Line();
        line.EnsureOpen(*this);
        // The cycle's blocks land one by one: until the last one has, a
        // window is shown the values of the last whole cycle, never two
        // cycles side by side (a reading the unit never gave).
        {
            const auto lock = Lock();
            m_CycleStartValues = Images().m_PresentValues;
            m_CycleStartBatch = Images().m_CurrentBatch;
            m_bCycleOpen = true;
        }
        result = line.ReadGroup(*this, RC_PRESENT);
        {
            const auto lock = Lock();
            m_bCycleOpen = false;
        }
        m_Health.PollEnded(Clock().NowMs(), result);
        if (result)
            m_tLastGoodPoll = s_wallClock.load()();

        if (m_nPollState == POLL_POLLING)
        {
            bool changed = false;
            // Another unit's configuration would replace changes not sent
            // yet: they stay until the user has said what becomes of them.
            if (unitChanged && !HasUnsentEdits())
            {
                OWaitCursor wait;
                line.ReadGroup(*this, RC_CONFIG);
                changed = true;
            }
            if (result)
            {
                const auto lock = Lock();
                m_Trend.Push(
                    TrendSampleOf(Clock().NowMs(), Images().m_Config, Images().m_PresentValues));
            }
            Trace("Update Pv %d\n", m_iPcUnitId.load());
            if (changed)
                m_bConfigChanged = 1;
        }

        if (m_bCapture && result && CaptureRowDue())
            AppendCaptureRow();
    }
    if (m_nPollState == POLL_CLOSING)
        m_nPollState = POLL_CLOSED;
    return result;
}

void OVORNDoc::SetUnitConfig(std::unique_ptr<OConfigImage> unitConfig)
{
    m_pUnitConfig = std::move(unitConfig);
    m_bUnsentEdits = m_pUnitConfig ? 1 : 0;
}

std::string OVORNDoc::UnsentSuffix() const
{
    return HasUnsentEdits() ? " (changes not sent)" : std::string();
}

void OVORNDoc::Snapshot(OConfigImage& config, OPresentValues& pv, OCurrentBatch& batch) const
{
    const auto lock = Lock();
    config = Images().m_Config;
    pv = m_bCycleOpen ? m_CycleStartValues : Images().m_PresentValues;
    batch = m_bCycleOpen ? m_CycleStartBatch : Images().m_CurrentBatch;
}

void OVORNDoc::ResetFlowDirection()
{
    const auto lock = Lock();
    Images().m_CurrentBatch.m_Batch.m_bReverse = 0;
}

void OVORNDoc::AppendCaptureRow()
{
    std::string error;
    OConfigImage config;
    OPresentValues pv;
    OCurrentBatch batch;
    Snapshot(config, pv, batch);
    if (::AppendCaptureRow(m_strCaptureDir, config, pv, &error))
    {
        m_bCaptureFailed = false;
        return;
    }
    if (!m_bCaptureFailed)
    {
        m_bCaptureFailed = true;
        UI().SetStatusText("Cannot write the capture file " + error);
    }
}

bool OVORNDoc::CaptureRowDue()
{
    // One row for each second of the unit's clock, so that no two rows
    // share a time stamp (a fast line polls several times a second); a unit
    // whose clock stands still still gets a row every two seconds.
    const uint32_t unitSeconds = Images().m_PresentValues.m_tCurrentTime.m_nSeconds;
    const int64_t nowMs = Clock().NowMs();
    if (m_nCaptureAtMs >= 0 && unitSeconds == m_nCaptureSeconds &&
        nowMs - m_nCaptureAtMs < kCaptureStandstillMs)
        return false;
    m_nCaptureSeconds = unitSeconds;
    m_nCaptureAtMs = nowMs;
    return true;
}

std::string OVORNDoc::CapturePath() const
{
    const auto lock = Lock();
    return ::CapturePath(m_strCaptureDir, Images().m_Config);
}

bool OVORNDoc::PromptLogon()
{
    // A password is asked for a unit that answers: the line and the unit
    // are proved first (with the connection-failed dialog and its choices),
    // so nobody types a password for a port with no unit behind it.
    if (!IsOnline())
        g_App.Connect(*this);
    if (!IsOnline())
        return false;
    if (!RunLogonPrompt(*this, "\n Please enter password:"))
    {
        // No log-on: the window stays offline, as it would have.
        m_nConnState = CONN_OFFLINE;
        return false;
    }
    m_nConnState = CONN_ONLINE;
    return true;
}

bool OVORNDoc::OnNewDocument()
{
    OCommSettings& settings = Line().Settings();
    int online = g_Documents.CountOnlineDocuments(&Line());
    if (online == 0)
        return true; // others exist, none online: stay offline with the initial images
    if (online == -1)
    {
        const auto lock = Lock();
        Images().m_Config = OConfigImage();
    }
    else if (OVORNDoc* other = g_Documents.FindOnlineDocument(&Line()); other && other != this)
    {
        {
            // The other document may be polled meanwhile.
            const OConfigImage config = [other]
            {
                const auto lock = other->Lock();
                return other->Images().m_Config;
            }();
            const auto lock = Lock();
            Images().m_Config = config;
        }
        settings.m_nUnitId = other->m_iPcUnitId;
        m_iPcUnitId = other->m_iPcUnitId.load();
    }
    if (g_App.AutoLogon() || online > 0)
        PromptLogon();
    m_iPcUnitId = settings.m_nUnitId;
    return true;
}

bool OVORNDoc::OnNewDocument(int unit)
{
    Line().Settings().m_nUnitId = unit;
    m_iPcUnitId = unit;
    // Without the password prompt the unit is still proved: the window was
    // opened to watch it.
    if (g_App.AutoLogon() || g_Documents.CountOnlineDocuments(&Line()) > 0)
        PromptLogon();
    else
        g_App.Connect(*this);
    return true;
}

bool OVORNDoc::OnOpenDocument(const std::string& path)
{
    OConfigImage loaded;
    OCommSettings& settings = Line().Settings();
    std::optional<OPollingPause> pause(std::in_place, *this);
    bool ok = loaded.LoadFile(path) && loaded.IsValid();
    if (ok)
    {
        Images().m_Config = loaded;
        settings.m_nUnitId = loaded.m_Communication.m_nUnitId;
        m_iPcUnitId = loaded.m_Communication.m_nUnitId;
        Trace("m_iPcUnitId = %d\n", m_iPcUnitId.load());
        settings.m_nStopBits = OStopBits::One;

        const OCfgCommunication& c = loaded.m_Communication;
        if (static_cast<uint32_t>(ToInt(settings.m_nModbusType)) == c.m_nProtocol &&
            static_cast<uint32_t>(settings.m_nBaudIndex) == c.m_nBaudRate &&
            static_cast<uint32_t>(ToInt(settings.m_nParity)) == c.m_nParity)
        {
            PromptLogon();
        }
        else if (UI().MessageBox("Do you wish to set the PC communication settings the same as "
                                 "the settings saved in this file",
                                 "VORN", MB_YESNO | MB_ICONQUESTION) == IDYES)
        {
            // The window's line takes the file's settings (closed first:
            // they apply when it opens).
            Line().Disconnect();
            settings.m_nModbusType = FramingFromInt(static_cast<int>(c.m_nProtocol));
            settings.m_nBaudIndex = static_cast<int32_t>(c.m_nBaudRate);
            settings.m_nParity = ParityFromInt(static_cast<int>(c.m_nParity));
            g_App.Connect(*this);
            if (IsOnline())
                PromptLogon();
        }
        m_strPathName = path;
    }
    else
    {
        UI().MessageBox(kInvalidConfigMessage, "VORN", MB_OK | MB_ICONERROR);
    }
    pause.reset();
    Trace("m_iPcUnitId = %d, cfg id = %d\n", m_iPcUnitId.load(),
          Images().m_Config.m_Communication.m_nUnitId);
    return ok;
}

std::string OVORNDoc::TitleFor(const OConfigImage& config)
{
    // The program's own defaults: no unit or file gave them.
    if (config.IsEqual(OConfigImage()))
        return "New configuration";
    const OCfgGeneral& g = config.m_General;
    const std::string company = Text(g.m_szCompanyName, sizeof g.m_szCompanyName);
    const std::string location = Text(g.m_szMeterLocation, sizeof g.m_szMeterLocation);
    if (company.empty() && location.empty())
        return TitleForUnit(config.m_Communication.m_nUnitId);
    std::string title = StrPrintf("%d :", config.m_Communication.m_nUnitId);
    if (!company.empty())
        title += " " + company;
    if (!location.empty())
        title += " <" + location + ">";
    return title;
}

std::string OVORNDoc::TitleForUnit(int unitId)
{
    return StrPrintf("Unit %d", unitId);
}

std::string OVORNDoc::FileName() const
{
    return m_strPathName.substr(m_strPathName.find_last_of('/') + 1);
}

std::string OVORNDoc::StaleSuffix() const
{
    const std::time_t last = m_tLastGoodPoll.load();
    if (m_nConnState == CONN_ONLINE)
        return std::string();
    if (last == 0)
        return " (not connected)";
    std::tm local{};
    localtime_r(&last, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return StrPrintf(" (offline, last values %s)", text);
}

void ODocumentList::Add(OVORNDoc* doc)
{
    if (std::find(m_docs.begin(), m_docs.end(), doc) == m_docs.end())
        m_docs.push_back(doc);
}

void ODocumentList::Remove(OVORNDoc* doc)
{
    m_docs.erase(std::remove(m_docs.begin(), m_docs.end(), doc), m_docs.end());
}

int ODocumentList::CountOnlineDocuments(const OModbusMaster* line) const
{
    int all = 0, online = 0;
    for (OVORNDoc* d : m_docs)
    {
        if (line != nullptr && &d->Line() != line)
            continue;
        ++all;
        if (d->m_nConnState == CONN_ONLINE)
            ++online;
    }
    if (all == 1 && online == 0)
        return -1;
    return online;
}

OVORNDoc* ODocumentList::FindOnlineDocument(const OModbusMaster* line) const
{
    for (OVORNDoc* d : m_docs)
        if (d->m_nConnState == CONN_ONLINE && (line == nullptr || &d->Line() == line))
            return d;
    return nullptr;
}

void ODocumentList::PollAll()
{
    for (OVORNDoc* d : m_docs)
        d->Poll();
}
