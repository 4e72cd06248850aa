/*
 * These tests cover the device tree and the job queues. FindOrCreate builds the containers along a
 * path plus one leaf device, asking an IDisplayNames source for the display path of each new node.
 * FindByPath and FindDevice only look things up and never create anything. Other tests check how
 * state letters map to texts for devices and jobs, and that a device's queue keeps job names
 * unique.
 */
#include "tslRouterClient/RouterModel.h"

#include <gtest/gtest.h>

namespace {

using namespace router;

// Display names that show which id they were asked for.
class UpperNames final : public IDisplayNames {
public:
    // GetDisplayPath records each id path it is asked for and returns "Disp-" plus the path in
    // capitals, so "PRT/floor/p1" gives "Disp-PRT/FLOOR/P1".
    std::string GetDisplayPath(const std::string& idPath) override
    {
        asked.push_back(idPath);
        std::string out;
        for (char c : idPath)
            out.push_back(c == '/' ? '/' : char(std::toupper(static_cast<unsigned char>(c))));
        return "Disp-" + out;
    }
    std::vector<std::string> asked;
};

TEST(RouterModel, FindOrCreateBuildsContainersAndOnePrinter)
{
    UpperNames names;
    CtslRouterModel model(&names);
    // One call creates the PRT top container, the floor container below it and the p1 printer.
    CtslDevice* p = model.FindOrCreate("PRT/floor/p1", kTypePrinter);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, kTypePrinter);
    EXPECT_EQ(ObjectPath(*p), "PRT/floor/p1");
    ASSERT_EQ(model.Containers().size(), 1u);
    const auto& top = *model.Containers()[0];
    // For the top container the display path "Disp-PRT" has a single segment, so its display name
    // is the whole string.
    EXPECT_EQ(top.displayName, "Disp-PRT");
    ASSERT_EQ(top.ChildCount(), 1u);
    EXPECT_EQ(top.Children()[0]->type, kTypeContainer);
    // The display name is the last segment of the display path.
    EXPECT_EQ(p->displayName, "P1");
    EXPECT_EQ(names.asked.back(), "PRT/floor/p1");

    const auto before = names.asked.size();
    // Finding an existing device returns the same object, keeps its first type and asks no further
    // names.
    EXPECT_EQ(model.FindOrCreate("PRT/floor/p1", kTypeGateway), p);
    EXPECT_EQ(p->type, kTypePrinter);
    EXPECT_EQ(names.asked.size(), before);
    std::string display;
    p->BuildDisplayPath(display);
    // BuildDisplayPath joins the display names from the top down and puts a slash after each one.
    EXPECT_EQ(display, "Disp-PRT/FLOOR/P1/");
}

TEST(RouterModel, PathsThatNameNoDevice)
{
    CtslRouterModel model;
    // Unknown top segments such as PRTX and PR are refused, and so are an empty or trailing last
    // segment.
    EXPECT_EQ(model.FindOrCreate("PRTX/p1", kTypePrinter), nullptr);
    EXPECT_EQ(model.FindOrCreate("PR/p1", kTypePrinter), nullptr);
    EXPECT_EQ(model.FindOrCreate("PRT/", kTypePrinter), nullptr);
    EXPECT_EQ(model.FindOrCreate("PRT/a/", kTypePrinter), nullptr);
    CtslDevice* p1 = model.FindOrCreate("PRT/p1", kTypePrinter);
    ASSERT_NE(p1, nullptr);
    // Nothing is created below a device.
    EXPECT_EQ(model.FindOrCreate("PRT/p1/x", kTypePrinter), nullptr);
    EXPECT_EQ(p1->ChildCount(), 0u);
    EXPECT_EQ(model.FindByPath("PRT/p1/x"), nullptr);
}

TEST(RouterModel, FindCreatesNothing)
{
    CtslRouterModel model;
    CtslDevice* p = model.FindOrCreate("PRT/a/p1", kTypePrinter);
    EXPECT_EQ(model.FindByPath("PRT/a/p1"), p);
    // A single trailing slash is tolerated on lookup, and containers can be found by their path as
    // well.
    EXPECT_EQ(model.FindByPath("PRT/a/p1/"), p);
    EXPECT_EQ(model.FindByPath("PRT/a"), model.Containers()[0]->Children()[0].get());
    EXPECT_EQ(model.FindByPath("PRT/b/p1"), nullptr);
    EXPECT_EQ(model.FindByPath("GWY/a/p1"), nullptr);
    EXPECT_EQ(model.FindByPath("PRT/"), nullptr);
    // Short device paths are found as well.
    CtslDevice* s = model.FindOrCreate("PRT/x", kTypePrinter);
    // FindDevice returns a device directly under the top container, but returns null for a path
    // that names a container.
    EXPECT_EQ(model.FindDevice("PRT/x"), s);
    EXPECT_EQ(model.FindDevice("PRT/a"), nullptr);
    // Creating PRT/x reuses the existing PRT container instead of adding a second top container.
    EXPECT_EQ(model.Containers().size(), 1u);
}

TEST(RouterModel, DeviceStates)
{
    CtslDevice d(kTypePrinter);
    // A new device reads "Ready". Setting R later reads back as "W", and each new letter replaces
    // the one before.
    EXPECT_EQ(d.GetStateText(UiLanguage::English), "Ready");
    d.SetState('H');
    d.SetState('E');
    EXPECT_EQ(d.GetState(), "E");
    EXPECT_EQ(d.GetStateText(UiLanguage::German), "Fehler");
    d.SetState('F');
    EXPECT_EQ(d.GetStateText(UiLanguage::English), "Fatal error");
    d.SetState('R');
    EXPECT_EQ(d.GetState(), "W");
    EXPECT_EQ(d.GetStateText(UiLanguage::German), "Bereit");
    d.SetState('H');
    EXPECT_EQ(d.GetStateText(UiLanguage::English), "Hold");
}

TEST(RouterModel, JobStateLetters)
{
    struct Case {
        const char* start;
        char letter;
        const char* letters;
        const char* german;
    };
    // Each row lists a start state, a letter and the expected result. S survives R and A, R or H
    // replace each other, and '-' drops A. D outranks everything in the text, and an unknown
    // letter leaves an empty state, which reads "Bereit".
    const Case cases[] = {
        {"HS", 'R', "SR", "Bereit/Gesichert"},
        {"SR", 'A', "SA", "Druckt"},
        {"HS", '-', "HS", "Angehalten/Gesichert"},
        {"AD", '-', "D", "Gel\xC3\xB6scht"},
        {"R", 'H', "H", "Angehalten"},
        {"H", 'H', "H", "Angehalten"},
        {"DS", 'D', "SD", "Gel\xC3\xB6scht"},
        {"", 'S', "S", "Bereit/Gesichert"},
        {"", 'x', "", "Bereit"},
    };
    for (const auto& c : cases) {
        CtslJob job;
        job.state = c.start;
        job.SetState(c.letter);
        EXPECT_EQ(job.state, c.letters) << c.start << " + " << c.letter;
        EXPECT_EQ(job.GetStateText(UiLanguage::German), c.german) << c.start << " + " << c.letter;
    }
    CtslJob printingAndDeleted;
    printingAndDeleted.state = "AD";
    // A job that is both printing and deleted reads as "Deleted".
    EXPECT_EQ(printingAndDeleted.GetStateText(UiLanguage::English), "Deleted");
}

TEST(RouterModel, JobQueueKeepsNamesUnique)
{
    CtslDevice d(kTypePrinter);
    auto make = [](const char* name) {
        auto j = std::make_unique<CtslJob>();
        j->name = name;
        return j;
    };
    // InsertJob appends, or inserts before the job given as its second argument, while
    // InsertJobAtHead puts the job first. A name already in the queue is refused.
    EXPECT_TRUE(d.InsertJob(make("1")));
    EXPECT_TRUE(d.InsertJob(make("3")));
    EXPECT_TRUE(d.InsertJob(make("2"), d.FindJob("3")));
    EXPECT_TRUE(d.InsertJobAtHead(make("0")));
    EXPECT_FALSE(d.InsertJob(make("2")));
    ASSERT_EQ(d.JobCount(), 4u);
    EXPECT_EQ(d.JobAt(0)->name, "0");
    EXPECT_EQ(d.JobAt(2)->name, "2");
    // TakeJob hands the job back to the caller and clears its parent.
    auto taken = d.TakeJob(d.FindJob("2"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->parent, nullptr);
    EXPECT_EQ(d.FindJob("2"), nullptr);
    EXPECT_EQ(d.IndexOf(d.FindJob("3")), 2);
    // A device without a parent gives an empty prefix, so the job's path is "/" followed by its
    // name.
    EXPECT_EQ(ObjectPath(*d.FindJob("3")), "/3");
}

} // namespace
