// Rewrites a job's PJL header so that the router files it: JOBID (reply group and spool id),
// PRINTER (the router's id of SAP's printer), SAVE=YES; quoted SET lines of the header stay in
// effect, the header ends with ENTER LANGUAGE = PCL and the job with the UEL.
#pragma once
#include "sapLink/SapLog.h"

#include <functional>
#include <string>
#include <vector>

namespace sap {

class BcXomCommand;
struct RouterPrinter;

class PJLInjector {
public:
    using PrinterSource = std::function<std::vector<RouterPrinter>()>;

    // printers: asks the router for its printers (the connection's logged-in XML interface).
    PJLInjector(SapLog& log, PrinterSource printers) : log_(log), printers_(std::move(printers)) {}
    virtual ~PJLInjector() = default;

    // Rewrites the job in place.
    void inject(const BcXomCommand& command, std::string& job);
    // Rewrites the job held in buffer from start on. A new header that fits into the room before
    // the job's remaining bytes is written there (start moves back): only the header's bytes are
    // written, the job's are not moved.
    void inject(const BcXomCommand& command, std::string& buffer, std::size_t& start);

private:
    SapLog& log_;
    PrinterSource printers_;
};

} // namespace sap
