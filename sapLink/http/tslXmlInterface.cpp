/*
 * Talks to the router's XML interface. Each call builds a query path, fetches it through httpGet
 * with the endpoint and the shared session, logs the raw reply at level 5, and reads the wanted
 * elements with pugixml. The login reply can set the session cookie that later requests send.
 * jobsOfGroup asks for every printer and then for each printer's jobs, keeping those whose group
 * matches. Failures give false, an empty list, or an error text.
 */
#include "sapLink/http/tslXmlInterface.h"

#include "sapLink/Connection.h"

#include <pugixml.hpp>

namespace sap {

namespace {

std::string childText(const pugi::xml_node& parent, const char* name)
{
    return parent.child(name).text().get();
}

std::int32_t childNumber(const pugi::xml_node& parent, const char* name)
{
    std::int32_t v = 0;
    // v starts at 0, so the result is 0 unless parseLenientInt stores a value.
    parseLenientInt(childText(parent, name), v);
    return v;
}

// Default options: no DTD is loaded and no outside entity is resolved.
pugi::xpath_node_set select(pugi::xml_document& doc, const std::string& body, const char* xpath)
{
    // The returned nodes point into doc, so the caller must keep doc alive while it uses them.
    doc.load_buffer(body.data(), body.size());
    return doc.select_nodes(xpath);
}

} // namespace

std::vector<std::string> splitAtBlanks(std::string_view text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For example, "A B C" gives "A", "B", "C", and "A  B" gives "A", "", "B". A trailing blank
    // adds no part, and an empty text gives no parts.
    while (start < text.size()) {
        std::size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return parts;
}

std::string tslXmlInterface::get(const std::string& path)
{
    return httpGet(endpoint_.host, endpoint_.port, path, session_, log_, endpoint_.limits);
}

bool tslXmlInterface::login()
{
    errorText_.clear();
    // The id is the MD5 of the user id followed by the MD5 of the pin, 64 hex digits in all.
    std::string reply = get("/login.xml?id=" + md5Hex(endpoint_.userId) + md5Hex(endpoint_.pin));
    log_.log(5, "tslXmlInterface::login():\n%s", reply);
    if (reply == kErrorMarker) {
        // Blanks in these error texts are escaped with a backslash.
        errorText_ = "XMLInterface\\ unavailable";
        return false;
    }
    pugi::xml_document doc;
    auto nodes = select(doc, reply, "//login");
    if (nodes.empty()) {
        errorText_ = "Unable\\ to\\ parse\\ XMLInterface\\ response";
        return false;
    }
    // Only the first login element counts, and only the exact text "1" means accepted.
    if (std::string(nodes.first().node().text().get()) != "1") {
        errorText_ = "Credentials\\ refused\\ by\\ XMLInterface";
        return false;
    }
    return true;
}

std::vector<RouterPrinter> tslXmlInterface::getPrinters()
{
    std::string reply = get("printers.xml");
    log_.log(5, "tslXmlInterface::getPrinters():\n%s", reply);
    std::vector<RouterPrinter> printers;
    // An empty reply or the marker gives an empty list.
    if (reply.empty() || reply == kErrorMarker)
        return printers;
    pugi::xml_document doc;
    for (const auto& n : select(doc, reply, "//printer")) {
        pugi::xml_node p = n.node();
        printers.push_back({childText(p, "printerid"), childText(p, "printername"), childText(p, "printertype")});
    }
    return printers;
}

std::vector<RouterJob> tslXmlInterface::getJobs(const RouterPrinter& printer)
{
    std::string reply = get("jobs.xml?usr=*&que=" + urlEncode(printer.printerid));
    log_.log(5, "tslXmlInterface::getJobs(printerId = %s):\n%s", printer.printerid, reply);
    std::vector<RouterJob> jobs;
    if (reply == kErrorMarker)
        return jobs;
    pugi::xml_document doc;
    for (const auto& n : select(doc, reply, "//job")) {
        pugi::xml_node j = n.node();
        RouterJob job;
        job.printerid = childText(j, "printerid");
        job.printername = childText(j, "printername");
        job.jobid = childText(j, "jobid");
        job.status = childText(j, "status");
        job.time = childText(j, "time");
        job.user = childText(j, "user");
        job.computer = childText(j, "computer");
        job.name = childText(j, "name");
        job.size = childNumber(j, "size");
        job.pages = childNumber(j, "pages");
        job.process = childText(j, "process");
        // A name with a blank is split into group and name: "G1 report.pdf" gives group "G1" and
        // name "report.pdf". Words after the second are dropped, and a one-word name leaves the
        // group empty.
        auto parts = splitAtBlanks(job.name);
        if (parts.size() >= 2) {
            job.group = parts[0];
            job.name = parts[1];
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

bool tslXmlInterface::deleteJob(const RouterJob& job)
{
    std::string reply = get("/delete.xml?jid=" + urlEncode(job.jobid) + "&que=" + urlEncode(job.printerid));
    log_.log(5, "tslXmlInterface::deleteJob():\n%s", reply);
    if (reply.empty() || reply == kErrorMarker)
        return false;
    pugi::xml_document doc;
    auto nodes = select(doc, reply, "//delete");
    // Returns true only when the first delete element's text is exactly "1"; a missing element
    // gives false.
    return !nodes.empty() && std::string(nodes.first().node().text().get()) == "1";
}

std::vector<RouterJob> tslXmlInterface::jobsOfGroup(const std::string& group)
{
    errorText_.clear();
    std::vector<RouterJob> result;
    // There is one request for the printer list and one for each printer's jobs.
    for (const auto& printer : getPrinters())
        for (auto& job : getJobs(printer))
            if (job.group == group)
                result.push_back(std::move(job));
    return result;
}

} // namespace sap
