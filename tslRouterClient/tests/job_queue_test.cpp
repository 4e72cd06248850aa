// The device's job queue: places, inserts and removals anywhere, and the placement of a new
// job, compared with the walk from the head that defines it.
#include "recorders.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using namespace router;

std::unique_ptr<CtslJob> Job(const std::string& name, const std::string& state, const std::string& time)
{
    auto j = std::make_unique<CtslJob>();
    j->name = name;
    j->state = state;
    j->time = time;
    return j;
}

// Where the walk from the head puts a new job: the rule as it is written, one job at a time.
long WalkPlace(const CtslDevice& d, const CtslJob& job)
{
    const std::size_t n = d.JobCount();
    std::size_t i = 0;
    if (job.IsHeld()) {
        while (i < n && !d.JobAt(i)->IsHeld())
            ++i;
        if (i + 1 >= n)
            return -1;
        for (++i; i < n; ++i)
            if (d.JobAt(i)->time > job.time)
                return long(i);
        return -1;
    }
    for (; i < n; ++i)
        if (d.JobAt(i)->IsHeld() || d.JobAt(i)->time > job.time)
            return long(i);
    return -1;
}

std::string Names(const CtslDevice& d)
{
    std::string out;
    for (std::size_t i = 0; i < d.JobCount(); ++i)
        out += (i ? " " : "") + d.JobAt(i)->name;
    return out;
}

TEST(JobQueue, PlacesAndRemovalsAnywhere)
{
    CtslDevice d(kTypePrinter);
    EXPECT_EQ(d.JobAt(0), nullptr);
    EXPECT_EQ(d.FirstHeldIndex(), -1);
    EXPECT_EQ(d.FirstLaterIndex(0, ""), -1);
    ASSERT_TRUE(d.InsertJob(Job("b", "R", "2")));
    ASSERT_TRUE(d.InsertJobAtHead(Job("a", "R", "1")));
    ASSERT_TRUE(d.InsertJob(Job("d", "H", "4")));
    ASSERT_TRUE(d.InsertJob(Job("c", "R", "3"), d.FindJob("d")));
    EXPECT_FALSE(d.InsertJob(Job("c", "R", "9")));
    EXPECT_EQ(Names(d), "a b c d");
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_EQ(d.JobAt(std::size_t(d.IndexOf(d.FindJob(name))))->name, name);
    EXPECT_EQ(d.FirstHeldIndex(), 3);
    EXPECT_EQ(d.FirstLaterIndex(0, "2"), 2);
    EXPECT_EQ(d.FirstLaterIndex(3, "2"), 3);
    EXPECT_EQ(d.FirstLaterIndex(0, "4"), -1);

    auto b = d.TakeJob(d.FindJob("b"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(d.IndexOf(b.get()), -1);
    EXPECT_EQ(d.FindJob("b"), nullptr);
    EXPECT_EQ(Names(d), "a c d");
    EXPECT_EQ(d.TakeJob(b.get()), nullptr);

    // A state changed in place reaches the search.
    CtslJob* d4 = d.FindJob("d");
    d4->SetState('A');
    d.JobStateChanged(*d4);
    EXPECT_EQ(d.FirstHeldIndex(), -1);
    CtslJob* a = d.FindJob("a");
    a->SetState('H');
    d.JobStateChanged(*a);
    EXPECT_EQ(d.FirstHeldIndex(), 0);
}

struct PlaceCase {
    const char* queue; // name:state:time, blank-separated
    const char* state;
    const char* time;
    long expected; // the place the new job takes, -1 at the end
};

TEST(JobQueue, NewJobTakesThePlaceOfTheWalk)
{
    const PlaceCase cases[] = {
        {"", "R", "10", -1},
        {"a:H:05", "R", "10", 0},               // the only job is held: first
        {"a:R:01 b:R:02", "R", "10", -1},       // all ready and earlier: last
        {"a:R:01 b:R:20", "R", "10", 1},        // before the first later one
        {"a:R:01 b:H:02 c:R:30", "R", "10", 1}, // before the held group
        {"a:R:01 b:H:02", "H", "10", -1},       // the first held job is the last one
        {"a:R:01 b:H:02 c:H:05 d:H:20", "H", "10", 3},
        {"a:R:01 b:H:02 c:H:05", "H", "10", -1},
        {"a:R:50 b:H:02 c:R:60", "H", "10", 2}, // held: only what follows the first held counts
        {"a:R:10 b:R:10", "R", "10", -1},       // equal times are not later
        {"a:R:1B b:R:1b", "R", "1a", 1},        // byte order: "1B" < "1a" < "1b"
        {"a:R:\xfc b:R:z", "R", "\x7f", 0},     // bytes above 0x7F sort after ASCII
    };
    for (const auto& c : cases) {
        CtslDevice d(kTypePrinter);
        std::istringstream in(c.queue);
        std::string entry; // "<name>:<state>:<time>"
        while (in >> entry) {
            const auto p1 = entry.find(':'), p2 = entry.find(':', p1 + 1);
            d.InsertJob(Job(entry.substr(0, p1), entry.substr(p1 + 1, p2 - p1 - 1), entry.substr(p2 + 1)));
        }
        const auto job = Job("new", c.state, c.time);
        EXPECT_EQ(WalkPlace(d, *job), c.expected) << c.queue;
        RecordingLog log;
        CtslRouterModel model(nullptr, &log);
        CtslDevice* m = model.FindOrCreate("PRT/P1", kTypePrinter);
        for (std::size_t i = 0; i < d.JobCount(); ++i) {
            const CtslJob* j = d.JobAt(i);
            m->InsertJob(Job(j->name, j->state, j->time));
        }
        std::string line = std::string("ADDJ PRT/P1/new ") + c.state + " \"" + c.time + "\"\r\n";
        ASSERT_EQ(ApplyRouterEvent(model, line), EventOutcome::Applied) << c.queue;
        const long at = m->IndexOf(m->FindJob("new"));
        EXPECT_EQ(at, c.expected < 0 ? long(m->JobCount()) - 1 : c.expected) << c.queue;
    }
}

TEST(JobQueue, RandomQueuesAgreeWithTheWalk)
{
    std::mt19937 rng(20240611);
    RecordingLog log;
    for (int round = 0; round < 20; ++round) {
        CtslRouterModel model(nullptr, &log);
        CtslDevice* d = model.FindOrCreate("PRT/P1", kTypePrinter);
        int next = 0;
        for (int step = 0; step < 300; ++step) {
            const int what = int(rng() % 10);
            const std::string time(1, char('a' + rng() % 6));
            const char* state = rng() % 3 == 0 ? "H" : "R";
            if (what < 6 || d->JobCount() == 0) {
                const auto probe = Job("p", state, time);
                const long walk = WalkPlace(*d, *probe);
                const std::string name = std::to_string(next++);
                ApplyRouterEvent(model, "ADDJ PRT/P1/" + name + " " + state + " " + time + "\r\n");
                const long at = d->IndexOf(d->FindJob(name));
                ASSERT_EQ(at, walk < 0 ? long(d->JobCount()) - 1 : walk) << "round " << round << " step " << step;
            } else {
                // Reorder and change states as the router's other events do.
                const CtslJob* j = d->JobAt(rng() % d->JobCount());
                const std::string path = "PRT/P1/" + j->name;
                const char* events[] = {"MOVE A ", "MOVE - ", "SETJ ", "SETJ ", "DELJ "};
                std::string e = events[what - 6];
                e += path;
                if (e.rfind("SETJ", 0) == 0)
                    e += rng() % 2 ? " H" : rng() % 2 ? " R" : " A";
                ApplyRouterEvent(model, e + "\r\n");
            }
            // Every job's place is where the queue shows it.
            for (std::size_t i = 0; i < d->JobCount(); ++i)
                ASSERT_EQ(d->IndexOf(d->JobAt(i)), long(i));
        }
    }
}

} // namespace
