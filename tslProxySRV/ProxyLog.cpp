#include "tslProxySRV/ProxyLog.h"

std::wstring CMyLogger::GetLinePrefix(const ZEL::CLogContext& context)
{
    // Mark, time and time suffix as the base makes them, without its closing blank.
    std::wstring prefix = CLogger::GetLinePrefix(context);
    if (!prefix.empty() && prefix.back() == L' ')
        prefix.pop_back();
    const auto* tag = static_cast<const CLogSessionTag*>(context.tag);
    if (tag && tag->numberSet)
        prefix += tsl::Format(L" %04X ", static_cast<unsigned>(tag->connection));
    else
        prefix += L"      ";
    if (tag && tag->charSet)
        prefix += tsl::Format(L"%c ", static_cast<wchar_t>(tag->context));
    else
        prefix += L"  ";
    return prefix;
}

CMyLogger& MainLog()
{
    static auto* log = new CMyLogger();
    return *log;
}
