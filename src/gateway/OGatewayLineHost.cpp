#include "gateway/OGatewayLineHost.h"

#include "gateway/OGatewayLog.h"

#include <cerrno>
#include <cstring>

OConnectChoice OGatewayLineHost::LineFailed(const OLineFailure& failure)
{
    // The dialog's second sentence offers a retry to a person; the gateway retries on its own.
    std::string text = failure.m_strMessage;
    if (const size_t nl = text.find('\n'); nl != std::string::npos)
        text.erase(nl);
    // A unit that did not answer is said by the line's result ("no answer").
    if (failure.m_nLastError != 0 && failure.m_nLastError != ETIMEDOUT)
        text += std::string(" (") + std::strerror(failure.m_nLastError) + ")";
    m_strFailure = OneLine(text);
    return CONNECT_OFFLINE;
}

std::string OGatewayLineHost::TakeFailure()
{
    std::string text;
    text.swap(m_strFailure);
    return text;
}
