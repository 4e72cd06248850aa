/*
 * Builds the main log's line prefix, so that each line shows the connection number and a context
 * character after the time. It also makes the process-wide main log on first use, with its event
 * source set.
 */
#include "tslProxySRV/ProxyLog.h"

namespace proxy {

void CMyLogger::AppendLinePrefix(std::wstring& line, const ZEL::CLogContext& context)
{
    // Mark, time and time suffix as the base makes them, without its closing blank.
    const size_t start = line.size();
    CLogger::AppendLinePrefix(line, context);
    if (line.size() > start && line.back() == L' ')
        line.pop_back();
    // Blanks of the same width stand in for an unset number or character, so the text after the
    // prefix stays in one column.
    const auto* tag = static_cast<const CLogSessionTag*>(context.tag);
    if (tag && tag->numberSet)
        tsl::FormatTo(line, L" %04X ", static_cast<unsigned>(tag->connection));
    else
        line += L"      ";
    if (tag && tag->charSet)
        tsl::FormatTo(line, L"%c ", static_cast<wchar_t>(tag->context));
    else
        line += L"  ";
}

CMainLog& MainLog()
{
    static auto* log = [] {
        auto* made = new CMainLog();
        made->Guard().SetEventSource("tslProxy");
        return made;
    }();
    return *log;
}

} // namespace proxy
