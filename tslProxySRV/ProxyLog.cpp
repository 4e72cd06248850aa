#include "tslProxySRV/ProxyLog.h"

std::wstring CMyLogger::GetLinePrefix(const ZEL::CLogContext& context)
{
    std::wstring prefix;
    prefix.reserve(64);
    if (context.mark.empty())
        prefix += MarkOf(context.level);
    else
        prefix += context.mark;
    prefix += TimeStamp();
    prefix += GetTimeSuffix(context);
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
