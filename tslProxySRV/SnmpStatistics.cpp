/*
 * Runs the statistics receiver. TrapReceiver binds a UDP socket, sets up the CLogSNMP from the
 * Statistic settings and decodes each datagram with ParseTrapPdu. WriteTrapLine then writes one
 * line for the accepted trap numbers. Line writes, periodic checks and the final close go through
 * a CLogGuard, so a failing log is reported and the receiver keeps going. Waits time out after
 * waitMs, so the stop flag is checked at least that often, and each idle wait runs the log's
 * periodic check.
 */
#include "tslProxySRV/SnmpStatistics.h"

#include "platform/net.h"
#include "platform/text.h"
#include "platform/winerror.h"
#include "tslCommon/LogGuard.h"
#include "tslCommon/Paths.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>

namespace proxy {

void CLogSNMP::AppendLinePrefix(std::wstring& line, const ZEL::CLogContext& context)
{
    line += context.mark;
    if (context.tag) {
        const std::uint32_t a = *static_cast<const std::uint32_t*>(context.tag);
        tsl::FormatTo(line, L"\"%d.%d.%d.%d\", ", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    } else {
        // Lines without a tag get fixed placeholder fields in place of an address.
        line += L"\"-\", \"127.0.0.1\", ";
    }
    const std::wstring when = FormatNow(L"%d/%b/%Y:%H:%M:%S", 49);
    // The offset of the entry's own time, in hours and minutes.
    if (IsUtc())
        tsl::FormatTo(line, L"\"%s UTC\", ", when);
    else
        tsl::FormatTo(line, L"\"%s %s\", ", when, ZoneOffset());
}

void ApplyLogFileFormat(ZEL::CLogger& log, tsl::DWORD format, const std::string& stem, const std::string& name)
{
    // Example: format 0x112 gives monthly files, encoding 1 and UTC times. Format 0 gives daily
    // files, encoding 3 and local time.
    switch (format & 0xF) {
    case 1: log.SetFileName(stem + "-%Yw%W.log"); break;
    case 2: log.SetFileName(stem + "-%Y-%m.log"); break;
    case 3: log.SetFileName(name.empty() ? stem + "-%Y-%m-%d.log" : name); break;
    default: log.SetFileName(stem + "-%Y-%m-%d.log"); break;
    }
    switch ((format >> 4) & 0xF) {
    case 1: log.SetEncoding(1); break;
    case 2: log.SetEncoding(2); break;
    case 3: log.SetEncoding(0); break;
    default: log.SetEncoding(3); break;
    }
    log.SetUtc(((format >> 8) & 0xF) == 1);
}

void ConfigureStatisticsLog(CLogSNMP& log, const StatisticSettings& s)
{
    log.SetPath(s.path);
    ApplyLogFileFormat(log, s.format, "statistic", s.name);
    log.SetLevel(6);
    // The size is widened to 64 bits before the multiply, so a large KB count does not overflow 32
    // bits.
    log.SetMaxSize(static_cast<std::int64_t>(s.sizeKb) * 1024);
    log.SetCheckInterval(100);
    log.SetChangeCommand(s.command);
    // Made as the main log's folder is, and made again when it is lost while running.
    log.SetMakeFolder(true);
    // The folder is made here only for paths of three or more characters, and the result is
    // ignored; SetMakeFolder lets the logger make it later.
    if (s.path.size() >= 3)
        ZEL::CreateDirectories(s.path);
}

bool WriteTrapLine(CLogSNMP& log, const snmp::TrapRecord& r)
{
    const std::int32_t specific = r.specificTrap;
    // A trap with any other number still counts as received, but not as written.
    if (specific != 1 && specific != 4 && specific != 6)
        return false;
    const std::uint32_t agent = r.AgentAddress();
    ZEL::CLogContext context;
    context.level = 6;
    context.mark = tsl::Format(L"\"%d\", ", specific);
    // agent lives on this stack frame, so the tag is valid only during the Log call below, where
    // CLogSNMP::AppendLinePrefix reads it.
    context.tag = &agent;
    // The trap's text is the agent's: its control bytes never reach the file raw.
    const std::string second = ZEL::EscapeLogText(r.second.Text());
    // For trap 4 the first value is printed as a number. For traps 1 and 6 it is printed as four
    // dotted bytes.
    if (specific == 4) {
        log.Log(context, 6, "\"%d\", \"%s\"", r.first.AsInt32(), second);
    } else {
        unsigned char b[4];
        r.first.FourBytes(b);
        log.Log(context, 6, "\"%d.%d.%d.%d\", \"%s\"", b[0], b[1], b[2], b[3], second);
    }
    return true;
}

namespace {

constexpr std::size_t kDatagramRoom = 4096;

void Count(std::atomic<std::uint64_t>* counter)
{
    if (counter)
        counter->fetch_add(1, std::memory_order_relaxed);
}

} // namespace

int TrapReceiver(const TrapReceiverSetup& setup)
{
    CLogSNMP& log = *setup.log;
    ZEL::CLogGuard guarded(log, setup.eventSource);
    if (setup.reportLogError)
        guarded.SetReport([&setup](const std::string& text) { setup.reportLogError("Statistics log error: " + text); });
    ConfigureStatisticsLog(log, setup.settings);

    tsl::net::Socket socket;
    if (tsl::DWORD rc = tsl::net::BindUdp(setup.bindAddress, setup.port, socket); rc != 0)
        return static_cast<int>(rc);
    if (const int failed = tsl::net::SetNonBlocking(socket.fd()))
        return static_cast<int>(tsl::WsaErrorFromErrno(failed));
    // Room for bursts: a few thousand datagrams queue while a line is written.
    const int room = 4 << 20;
    // The result is ignored; the socket still works with the default buffer.
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // Reports the port actually bound, which matters when port 0 let the system choose one.
    if (setup.onBound)
        setup.onBound(tsl::net::LocalPort(socket));

    TrapCounters* counters = setup.counters;
    unsigned char buffer[kDatagramRoom];
    snmp::TrapRecord record;
    int result = 0;
    while (setup.stopFlag->load(std::memory_order_acquire) == 0) {
        const int ready = tsl::net::WaitReadable(socket.fd(), setup.waitMs);
        // On a timeout the stop flag is checked again, and the log's periodic check runs while no
        // datagrams arrive.
        if (ready == 0) {
            if (setup.stopFlag->load(std::memory_order_acquire) != 0)
                break;
            guarded([&] { log.PeriodicCheck(); });
            continue;
        }
        if (ready < 0) {
            // A signal that interrupts the wait is not an error.
            if (errno == EINTR)
                continue;
            result = static_cast<int>(tsl::WsaErrorFromErrno(errno));
            break;
        }
        // Every queued datagram before the next wait; MSG_TRUNC gives the true length.
        while (setup.stopFlag->load(std::memory_order_acquire) == 0) {
            // With MSG_TRUNC the returned length is the datagram's full size. An n above 4096
            // therefore marks a datagram that did not fit, and it is dropped instead of parsed
            // truncated.
            const ssize_t n = tsl::net::Receive(socket.fd(), buffer, sizeof buffer, MSG_TRUNC);
            if (n < 0) {
                // EAGAIN means the queue is empty, so the loop goes back to waiting with result
                // still 0.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    result = static_cast<int>(tsl::WsaErrorFromErrno(errno));
                break;
            }
            Count(counters ? &counters->received : nullptr);
            if (n == 0 || static_cast<std::size_t>(n) > sizeof buffer ||
                snmp::ParseTrapPdu(buffer, static_cast<std::size_t>(n), record) != snmp::kParsed) {
                Count(counters ? &counters->dropped : nullptr);
                continue;
            }
            bool written = false;
            guarded([&] { written = WriteTrapLine(log, record); });
            if (written)
                Count(counters ? &counters->written : nullptr);
        }
        // A receive error ends the receiver with its Windows Sockets code.
        if (result != 0)
            break;
    }
    // The file is closed under the guard whenever the loop ends, whether by stop or by error.
    guarded([&] { log.CloseFile(); });
    return result;
}

} // namespace proxy
