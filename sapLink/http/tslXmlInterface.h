// Client of the router's XML interface: login, printers, jobs, deletion.
#pragma once
#include "sapLink/http/Http.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sap {

struct RouterPrinter {
    std::string printerid, printername, printertype;
};

struct RouterJob {
    std::string printerid, printername, jobid, status, time, user, computer;
    std::string name; // the SAP spool id once the group is split off
    std::int32_t size = 0, pages = 0;
    std::string process;
    std::string group; // the reply message group
};

// Where the router's XML interface is and who logs in.
struct XmlEndpoint {
    std::string host;
    int port = 0;
    std::string userId;
    std::string pin;
    HttpLimits limits;
};

class tslXmlInterface {
public:
    tslXmlInterface(const XmlEndpoint& endpoint, RouterSession& session, SapLog& log)
        : endpoint_(endpoint), session_(session), log_(log)
    {
    }

    bool login();
    std::vector<RouterPrinter> getPrinters();
    std::vector<RouterJob> getJobs(const RouterPrinter& printer);
    bool deleteJob(const RouterJob& job);
    std::vector<RouterJob> jobsOfGroup(const std::string& group);

    const std::string& errorText() const { return errorText_; }

private:
    std::string get(const std::string& path);

    const XmlEndpoint& endpoint_;
    RouterSession& session_;
    SapLog& log_;
    std::string errorText_;
};

// Splits a text at every single blank (two blanks make an empty part; one trailing blank adds
// none), as the request header and the router's job names are split.
std::vector<std::string> splitAtBlanks(std::string_view text);

} // namespace sap
