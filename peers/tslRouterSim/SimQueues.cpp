/*
 * Keeps the simulated router's devices and job queues and changes them from command or event
 * fields that are already split. Listing lines are read one at a time, and listingDevice_
 * remembers which device the following job lines belong to. Apply picks a handler by the command
 * word. Each handler finds the device by path, ignoring one trailing slash, and the job by name.
 * It then reorders the queue or edits the job's letters and reports Changed, Unchanged or Refused.
 * Listing and Queue write the model back out in stored order.
 */
#include "peers/tslRouterSim/SimQueues.h"

#include "peers/tslRouterSim/SimWire.h"

#include <algorithm>

namespace routersim::control {

namespace {

// A device path compared without one trailing "/".
std::string_view Bare(std::string_view path)
{
    // Only one slash is dropped and a lone "/" is kept, so "PRT/P1/" matches "PRT/P1" but
    // "PRT/P1//" does not.
    if (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Paths in events may use "\" for "/"; those of added objects may double the "/".
std::string EventPath(std::string_view path, bool collapse)
{
    // Backslashes always become slashes, so "PRT\P1" gives "PRT/P1". Only with collapse is a slash
    // right after another dropped, so "PRT//P1" gives "PRT/P1".
    std::string out;
    for (char c : path) {
        if (c == '\\')
            c = '/';
        if (!(collapse && c == '/' && !out.empty() && out.back() == '/'))
            out.push_back(c);
    }
    return out;
}

struct Address {
    std::string device;
    std::string job;
    bool ok = false;
};

Address SplitAddress(std::string_view field)
{
    Address a;
    // The field is split at the last slash, so "PRT/P1/job7" gives device "PRT/P1" and job "job7".
    // A field with no slash, or one ending in a slash, is not ok.
    const auto slash = field.rfind('/');
    if (slash == std::string_view::npos)
        return a;
    a.device = std::string(field.substr(0, slash));
    a.job = std::string(field.substr(slash + 1));
    a.ok = !a.job.empty();
    return a;
}

std::vector<SimJob>::iterator FindJob(SimDevice& d, std::string_view name)
{
    return std::find_if(d.jobs.begin(), d.jobs.end(), [&](const SimJob& j) { return j.name == name; });
}

void RemoveAll(std::string& text, char c)
{
    std::erase(text, c);
}

std::string DeviceState(char letter)
{
    // Every other letter becomes W, so a SETP with "X" sets the state "W".
    if (letter == 'E' || letter == 'F' || letter == 'H')
        return std::string(1, letter);
    return "W";
}

} // namespace

void ApplyJobLetter(std::string& letters, char letter)
{
    // A is stripped on every call, even for a letter that is then ignored: "AD" with 'X' becomes
    // "D". With 'H', "ADR" becomes "D" and then "DH".
    RemoveAll(letters, 'A');
    switch (letter) {
    case 'A':
    case 'H':
    case 'R':
        RemoveAll(letters, 'H');
        RemoveAll(letters, 'R');
        break;
    case 'D':
    // A D or S is removed before it is appended, so it appears at most once and ends up last: "SD"
    // with 'S' gives "DS".
    case 'S': RemoveAll(letters, letter); break;
    default: return;
    }
    letters.push_back(letter);
}

void SimQueues::Clear()
{
    devices_.clear();
    // listingDevice_ points into devices_, so it must be reset whenever they are cleared.
    listingDevice_ = nullptr;
}

SimDevice* SimQueues::FindDevice(std::string_view path)
{
    // This is a linear search in listing order, and the first match wins.
    for (auto& d : devices_)
        if (Bare(d.path) == Bare(path))
            return &d;
    return nullptr;
}

const SimDevice* SimQueues::FindDevice(std::string_view path) const
{
    return const_cast<SimQueues*>(this)->FindDevice(path);
}

bool SimQueues::ReadListingLine(const std::vector<std::string>& f)
{
    // Callers must pass enough slots: two for a router line, three for a device line and twelve
    // for a job line.
    if (f[0] == "200-") {
        routerPath_ = f[1];
        // Job lines after a router line and before the next device line are dropped.
        listingDevice_ = nullptr;
        return true;
    }
    if (f[0] == "201-") {
        listingDevice_ = FindDevice(f[1]);
        if (!listingDevice_)
            listingDevice_ = &devices_.emplace_back(SimDevice{f[1], {}, {}});
        listingDevice_->state = f[2];
        return true;
    }
    if (f[0] == "202-") {
        // A job before any device, or a second job of one name, is not kept.
        if (listingDevice_ && FindJob(*listingDevice_, f[1]) == listingDevice_->jobs.end()) {
            SimJob job{f[1], {}};
            // The ten slots after the job name fill fields in order, letters first.
            std::copy(f.begin() + 2, f.begin() + 12, job.fields.begin());
            listingDevice_->jobs.push_back(std::move(job));
        }
        return true;
    }
    return false;
}

SimQueues::Outcome SimQueues::Apply(const std::vector<std::string>& f)
{
    const std::string word = Word(f);
    if (word == "MOVE")
        return Move(f);
    if (word == "SETJ")
        return SetJob(f);
    if (word == "SETP")
        return SetDevice(f);
    if (word == "DELJ")
        return DeleteJob(f);
    if (word == "ADDJ")
        return AddJob(f);
    if (word == "ADDO")
        return AddDevice(f);
    return Outcome::Unchanged;
}

// The flags work together. O moves the job to another device, and with J that device is taken from
// a job address. Without O, J moves the job before a named job of the same device. A sends the job
// to the end, and without it the job goes to the front.
SimQueues::Outcome SimQueues::Move(const std::vector<std::string>& f)
{
    const std::string& flags = f[1];
    const bool toEnd = flags.find('A') != std::string::npos;
    const bool byJob = flags.find('J') != std::string::npos;
    const bool toOther = flags.find('O') != std::string::npos;
    const Address source = SplitAddress(EventPath(f[2], false));
    SimDevice* from = source.ok ? FindDevice(source.device) : nullptr;
    if (!from)
        return Outcome::Refused;
    auto moving = FindJob(*from, source.job);
    if (moving == from->jobs.end())
        return Outcome::Refused;

    if (toOther) {
        std::string target = EventPath(f[3], false);
        if (byJob) {
            const Address t = SplitAddress(target);
            if (!t.ok)
                return Outcome::Refused;
            target = t.device;
        }
        SimDevice* to = FindDevice(target);
        if (!to)
            return Outcome::Refused;
        // When to equals from, the job is moved to the front or end of its own queue.
        if (to != from && FindJob(*to, source.job) != to->jobs.end())
            return Outcome::Refused;
        SimJob job = std::move(*moving);
        from->jobs.erase(moving);
        to->jobs.insert(toEnd ? to->jobs.end() : to->jobs.begin(), std::move(job));
        return Outcome::Changed;
    }
    if (byJob) {
        // With queue "a b c", moving c before a erases c first and then finds a again, because
        // erasing invalidated the iterators: the result is "c a b".
        if (FindJob(*from, f[3]) == from->jobs.end())
            return Outcome::Refused;
        if (f[3] == source.job)
            return Outcome::Unchanged;
        SimJob job = std::move(*moving);
        from->jobs.erase(moving);
        from->jobs.insert(FindJob(*from, f[3]), std::move(job));
        return Outcome::Changed;
    }
    SimJob job = std::move(*moving);
    from->jobs.erase(moving);
    from->jobs.insert(toEnd ? from->jobs.end() : from->jobs.begin(), std::move(job));
    return Outcome::Changed;
}

SimQueues::Outcome SimQueues::SetJob(const std::vector<std::string>& f)
{
    const Address a = SplitAddress(EventPath(f[1], false));
    SimDevice* d = a.ok ? FindDevice(a.device) : nullptr;
    if (!d || f[2].empty())
        return Outcome::Refused;
    auto it = FindJob(*d, a.job);
    if (it == d->jobs.end())
        return Outcome::Refused;
    // Letters other than H and R keep the job's place and report Changed, even when the letter is
    // ignored.
    const char letter = f[2][0];
    if (letter != 'H' && letter != 'R') {
        ApplyJobLetter(it->Letters(), letter);
        return Outcome::Changed;
    }
    // H or R already present means Unchanged. For 'R' only an existing R counts.
    if (it->Letters().find(letter) != std::string::npos)
        return Outcome::Unchanged;
    // A released job goes before the first held one, a held job to the end.
    SimJob job = std::move(*it);
    d->jobs.erase(it);
    ApplyJobLetter(job.Letters(), letter);
    auto place = d->jobs.end();
    if (letter == 'R')
        place = std::find_if(d->jobs.begin(), d->jobs.end(), [](const SimJob& j) { return j.Held(); });
    d->jobs.insert(place, std::move(job));
    return Outcome::Changed;
}

SimQueues::Outcome SimQueues::SetDevice(const std::vector<std::string>& f)
{
    const std::string path = EventPath(f[1], false);
    // The path must contain a slash, so a bare container such as "PRT" is refused.
    SimDevice* d = path.find('/') != std::string::npos ? FindDevice(path) : nullptr;
    if (!d || f[2].empty())
        return Outcome::Refused;
    d->state = DeviceState(f[2][0]);
    return Outcome::Changed;
}

SimQueues::Outcome SimQueues::DeleteJob(const std::vector<std::string>& f)
{
    const Address a = SplitAddress(EventPath(f[1], false));
    SimDevice* d = a.ok ? FindDevice(a.device) : nullptr;
    if (!d)
        return Outcome::Refused;
    auto it = FindJob(*d, a.job);
    if (it == d->jobs.end())
        return Outcome::Refused;
    d->jobs.erase(it);
    return Outcome::Changed;
}

SimQueues::Outcome SimQueues::AddJob(const std::vector<std::string>& f)
{
    // Doubled slashes in an added job's path are collapsed before the split.
    const Address a = SplitAddress(EventPath(f[1], true));
    SimDevice* d = a.ok ? FindDevice(a.device) : nullptr;
    if (!d)
        return Outcome::Refused;
    // An existing name leaves the stored fields untouched.
    if (FindJob(*d, a.job) != d->jobs.end())
        return Outcome::Unchanged;
    SimJob job{a.job, {}};
    std::copy(f.begin() + 2, f.begin() + 12, job.fields.begin());
    // Ready jobs go before the held ones in time order, held jobs among the held ones in
    // time order (time texts compared byte by byte).
    auto& jobs = d->jobs;
    auto place = jobs.begin();
    if (!job.Held()) {
        // A ready job passes ready jobs whose time is not later. With times "08" and "12" a new
        // "10" lands between them, and an equal time goes after the existing job.
        while (place != jobs.end() && !place->Held() && !(place->Time() > job.Time()))
            ++place;
    } else {
        place = std::find_if(jobs.begin(), jobs.end(), [](const SimJob& j) { return j.Held(); });
        // If there is no held job, or the first held job is last in the queue, the new held job is
        // appended.
        if (place == jobs.end() || place + 1 == jobs.end()) {
            place = jobs.end();
        } else {
            // The first held job is skipped without comparing its time, so the new held job always
            // comes after it.
            ++place;
            while (place != jobs.end() && !(place->Time() > job.Time()))
                ++place;
        }
    }
    jobs.insert(place, std::move(job));
    return Outcome::Changed;
}

SimQueues::Outcome SimQueues::AddDevice(const std::vector<std::string>& f)
{
    // "PRT/P" passes the test below. "PR/P1" and "PRT/P1/" are refused.
    const std::string path = EventPath(f[1], true);
    // A device lives below a container of three characters and has a name of its own.
    if (path.size() < 5 || path[3] != '/' || path.back() == '/')
        return Outcome::Refused;
    if (FindDevice(path))
        return Outcome::Unchanged;
    // A new device starts with state "W" and no jobs, last in the listing.
    devices_.push_back(SimDevice{path, "W", {}});
    return Outcome::Changed;
}

std::vector<std::string> SimQueues::Listing(std::string_view routerPath) const
{
    std::vector<std::string> lines;
    // Every value is quoted, and each device line is followed by that device's job lines in queue
    // order.
    lines.push_back("200- " + Quote(routerPath));
    for (const auto& d : devices_) {
        lines.push_back("201- " + Quote(d.path) + " " + Quote(d.state));
        for (const auto& j : d.jobs) {
            std::string line = "202- " + Quote(j.name);
            for (const auto& field : j.fields)
                line += " " + Quote(field);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::string SimQueues::Queue(std::string_view devicePath) const
{
    std::string out;
    // An unknown device gives "", the same as a device without jobs.
    if (const SimDevice* d = FindDevice(devicePath))
        for (const auto& j : d->jobs)
            out += (out.empty() ? "" : " ") + j.name;
    return out;
}

} // namespace routersim::control
