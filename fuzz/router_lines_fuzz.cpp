// Listing and event lines of the router and listing lines of the central server, as peers
// could send them: the model must stay consistent (every job's parent is its device, names
// unique per device) whatever comes.
#include "tslRouterClient/RouterEvents.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace router;

// A central server that answers every listing with the same lines.
class FixedListing final : public INameSource {
public:
    bool List(const std::string&, const std::function<bool(const std::string&)>& onLine) override
    {
        for (const auto& l : lines)
            if (!onLine(l))
                break;
        return true;
    }
    std::vector<std::string> lines;
};

void CheckItem(const CtslItem& item)
{
    for (const auto& child : item.Children()) {
        if (child->parent != &item)
            std::abort();
        if (const auto* device = dynamic_cast<const CtslDevice*>(child.get())) {
            for (std::size_t i = 0; i < device->JobCount(); ++i) {
                const CtslJob* job = device->JobAt(i);
                if (job->parent != device || device->FindJob(job->name) != job)
                    std::abort();
            }
        } else if (const auto* sub = dynamic_cast<const CtslItem*>(child.get())) {
            CheckItem(*sub);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lines that begin with 'N' are the central server's listing, for display names.
    FixedListing server;
    CNameCache names(server, NameCacheStyle::Console());
    CtslRouterModel model(&names);
    CListingReader listing(model);
    // A fixed start so that events find devices and jobs to work on.
    for (const char* line : {"200- ROT/RT01", "201- PRT/P1 W", "202- 1 R 10:00", "202- 2 H 10:01", "201- PRT/P2 H",
                             "202- 3 R 09:00", "201- GWY/G1 W"})
        listing.Feed(line);
    // First byte picks the kind of every line: listing or event.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = input.substr(start, end - start + (end < input.size() ? 1 : 0));
        if (!line.empty() && line[0] == 'N')
            server.lines.emplace_back(line.substr(1));
        else if (!line.empty() && static_cast<unsigned char>(line[0]) < '5')
            listing.Feed(line.substr(1));
        else
            ApplyRouterEvent(model, line);
        start = end + 1;
    }
    for (const auto& c : model.Containers()) {
        if (c->parent != nullptr)
            std::abort();
        CheckItem(*c);
    }
    return 0;
}
