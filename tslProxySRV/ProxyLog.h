// The proxy's main log: the common logger with a prefix that shows which connection or which
// thread wrote a line.
#pragma once
#include "tslCommon/LogGuard.h"
#include "tslCommon/Logger.h"

#include <cstdint>

namespace proxy {

// Attached to log entries through CLogContext::tag; every tag the main log sees is one of these.
struct CLogSessionTag {
    std::uint16_t connection = 0;
    std::uint8_t numberSet = 0;
    std::uint32_t context = 0;
    std::uint8_t charSet = 0;
    std::uint32_t clientAddress = 0; // host byte order
    std::uint16_t clientPort = 0;

    void Clear() { *this = CLogSessionTag(); }
    void SetContext(char32_t character)
    {
        context = character;
        charSet = 1;
    }
    void SetClient(std::uint32_t address, std::uint16_t port)
    {
        clientAddress = address;
        clientPort = port;
        charSet = 0;
    }
    void SetConnection(std::uint16_t number)
    {
        connection = number;
        numberSet = 1;
    }
};

class CMyLogger : public ZEL::CLogger {
public:
    CMyLogger() : CLogger(ZEL::LoggerVariant::Master) {}

protected:
    void AppendLinePrefix(std::wstring& line, const ZEL::CLogContext& context) override;
};

// A log context that carries its own tag; not copyable, since the context points at the tag.
class CSessionLogContext {
public:
    CSessionLogContext() { context_.tag = &tag_; }
    explicit CSessionLogContext(const CLogSessionTag& tag) : tag_(tag) { context_.tag = &tag_; }
    CSessionLogContext(const CSessionLogContext&) = delete;
    CSessionLogContext& operator=(const CSessionLogContext&) = delete;

    CLogSessionTag& tag() { return tag_; }
    const CLogSessionTag& tag() const { return tag_; }
    operator const ZEL::CLogContext&() const { return context_; }
    const ZEL::CLogContext& get() const { return context_; }

private:
    CLogSessionTag tag_;
    ZEL::CLogContext context_;
};

// The main log as every thread writes it: no call throws (a file error is reported once, on
// stderr and in the event log, and the line dropped).
using CMainLog = ZEL::CGuardedLogger<CMyLogger>;

// The process-wide main log (never destroyed: detached sessions may log until the end).
CMainLog& MainLog();

} // namespace proxy
