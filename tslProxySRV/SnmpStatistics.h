// The statistics log written from SNMPv1 traps: its logger, its set-up from the Statistic
// settings, the lines of the traps it records and the UDP receiver that feeds it.
#pragma once
#include "platform/wintypes.h"
#include "tslCommon/Logger.h"
#include "tslProxySRV/SnmpTrap.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace proxy {

// The statistics logger: every line starts with the entry's mark text, the sender's address in
// quotes (the tag, a 32-bit address in host order) and the time with its zone in quotes.
class CLogSNMP : public ZEL::CLogger {
public:
    CLogSNMP() : CLogger(ZEL::LoggerVariant::Master) {}

protected:
    void AppendLinePrefix(std::wstring& line, const ZEL::CLogContext& context) override;
};

struct StatisticSettings {
    std::string path;
    std::string name;
    std::string command;
    tsl::DWORD format = 0;
    tsl::DWORD sizeKb = 0;
};

// File-name pattern and character set from the bits of a LogFormat-style value: bits 0-3 the
// period (1 weekly, 2 monthly, 3 `name`, else daily), bits 4-7 the encoding, bits 8-11 == 1 UTC.
// `stem` names the files ("statistic" gives "statistic-%Y-%m-%d.log").
void ApplyLogFileFormat(ZEL::CLogger& log, tsl::DWORD format, const std::string& stem, const std::string& name);

// Folder, pattern, encoding, time base, all levels, size limit (KB, in 64 bits), a size check
// every 100 lines and the change command; no header lines.
void ConfigureStatisticsLog(CLogSNMP& log, const StatisticSettings& settings);

// Writes the statistics line of a decoded trap: true for specific traps 1, 4 and 6, false (and
// nothing written) for every other. May throw what the logger throws.
bool WriteTrapLine(CLogSNMP& log, const snmp::TrapRecord& record);

// What a receiver counted: datagrams taken, dropped (empty, too long or undecodable), lines
// written.
struct TrapCounters {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> written{0};
};

struct TrapReceiverSetup {
    std::uint16_t port = 0; // 0 takes any free port (tests)
    std::string bindAddress = "0.0.0.0";
    const std::atomic<std::int32_t>* stopFlag = nullptr; // required: ServiceStopFlag
    CLogSNMP* log = nullptr;                             // required
    StatisticSettings settings;
    // Where a failure of the statistics log is reported besides stderr and the event log of
    // `eventSource` (once per failure, see CLogGuard).
    std::function<void(const std::string&)> reportLogError;
    std::string eventSource;
    // Called once the socket is bound, with its port.
    std::function<void(std::uint16_t)> onBound;
    int waitMs = 5000;                // code seam: the wait for a datagram between stop-flag checks
    TrapCounters* counters = nullptr; // optional
};

// Receives traps until the stop flag is set: 0 then, or the Windows Sockets error that ended it.
// Datagrams of 0 bytes or over 4096 bytes, and those that do not decode, are dropped.
int TrapReceiver(const TrapReceiverSetup& setup);

} // namespace proxy
