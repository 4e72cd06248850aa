// The simulated router's devices and their job queues, changed by the commands it carries
// out and the events it is given, and written out as its listing.
#pragma once
#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace routersim::control {

struct SimJob {
    std::string name;
    // The further fields of a listing job line, in its order: state letters, time, host,
    // user, process id, process text, printed name, file number, pages, bytes.
    std::array<std::string, 10> fields;
    std::string& Letters() { return fields[0]; }
    const std::string& Letters() const { return fields[0]; }
    const std::string& Time() const { return fields[1]; }
    bool Held() const { return Letters().find('H') != std::string::npos; }
};

struct SimDevice {
    std::string path; // as listed
    std::string state;
    std::vector<SimJob> jobs;
};

// A job letter applied to a job's letters: printing ends with every new mark, H and R
// exclude each other, D and S are marks of their own.
void ApplyJobLetter(std::string& letters, char letter);

class SimQueues {
public:
    enum class Outcome {
        Changed,
        Unchanged, // understood, nothing to do
        Refused,   // an unknown device or job, or a move onto a job of the same name
    };

    void Clear();
    // One listing line ("200-", "201-", "202-"), already split; false for any other kind.
    bool ReadListingLine(const std::vector<std::string>& slots);
    // Field 1 of the last router line read.
    const std::string& RouterPath() const { return routerPath_; }

    // An event or command already split: MOVE, SETJ, SETP, DELJ, ADDJ, ADDO.
    Outcome Apply(const std::vector<std::string>& slots);

    // The listing lines without line ends, the router line (with this path) first.
    std::vector<std::string> Listing(std::string_view routerPath) const;
    // Job names of a device in queue order, blank-separated.
    std::string Queue(std::string_view devicePath) const;

private:
    SimDevice* FindDevice(std::string_view path);
    const SimDevice* FindDevice(std::string_view path) const;
    Outcome Move(const std::vector<std::string>& f);
    Outcome SetJob(const std::vector<std::string>& f);
    Outcome SetDevice(const std::vector<std::string>& f);
    Outcome DeleteJob(const std::vector<std::string>& f);
    Outcome AddJob(const std::vector<std::string>& f);
    Outcome AddDevice(const std::vector<std::string>& f);

    std::string routerPath_;
    std::deque<SimDevice> devices_; // listing order; a deque keeps their addresses
    SimDevice* listingDevice_ = nullptr;
};

} // namespace routersim::control
