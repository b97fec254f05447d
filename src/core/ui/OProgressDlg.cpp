/*
 * Keeps a mutex-guarded, process-wide factory for progress windows and creates each window through
 * it, falling back to a plain OProgressDlg.
 */
#include "ui/OProgressDlg.h"

#include <mutex>
#include <utility>

namespace
{
std::mutex s_factoryMutex;
std::function<std::unique_ptr<OProgressDlg>()> s_factory;
} // namespace

std::unique_ptr<OProgressDlg> CreateProgressDlg()
{
    std::function<std::unique_ptr<OProgressDlg>()> factory;
    {
        std::lock_guard<std::mutex> lock(s_factoryMutex);
        // Copied under the lock and called outside it, so the factory may itself call
        // SetProgressDlgFactory.
        factory = s_factory;
    }
    std::unique_ptr<OProgressDlg> dlg;
    if (factory)
        dlg = factory();
    if (!dlg)
        dlg = std::make_unique<OProgressDlg>();
    return dlg;
}

std::function<std::unique_ptr<OProgressDlg>()>
SetProgressDlgFactory(std::function<std::unique_ptr<OProgressDlg>()> factory)
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    std::swap(s_factory, factory);
    return factory;
}
