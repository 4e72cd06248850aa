// The common library's seams: each setter gives back the value it replaced (the empty value for
// the library's own), so that a guard can put the first one back.
#include "tslCommon/CrashReport.h"
#include "tslCommon/Logger.h"
#include "tslCommon/SignatureKeys.h"
#include "testing/seam.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace ZEL;

namespace {

// Builds "[a,b]" with no blanks, so the empty list reads "[]". `out.size() > 1` puts a comma
// before every folder except the first, because only "[" has been written before that one.
std::string Joined(const std::vector<std::string>& folders)
{
    std::string out = "[";
    for (const std::string& f : folders)
        out += (out.size() > 1 ? "," : "") + f;
    return out + "]";
}

TEST(CommonSeams, EachSetterGivesBackTheValueItReplaced)
{
    struct Case {
        const char* seam;
        // Sets a first value, then a second, then the empty one; each call's answer as text.
        std::function<std::string()> walk;
        std::string answers;
    };
    // Each walk sets a first value, a second value and then the empty one, and writes down what
    // every call hands back. The expected text therefore starts with the library's own value and
    // then repeats the two values the walk set. In each walk a SeamGuard puts the first value back
    // at the end of its scope.
    const Case cases[] = {
        {"crash-report base folders",
         [] {
             tsltest::SeamGuard<std::vector<std::string>> held(SetCrashReportBaseFolders);
             std::string out = Joined(SetCrashReportBaseFolders({"/a", "/b"}));
             out += " " + Joined(SetCrashReportBaseFolders({"/c"}));
             return out + " " + Joined(SetCrashReportBaseFolders({}));
         },
         "[] [/a,/b] [/c]"},
        {"signature setting reader",
         [] {
             // Prints "none" for an empty reader, the reader's text otherwise, and "(nothing)"
             // when the optional is empty. So "none one (nothing)" means no reader at first, then
             // the "one" reader, then the reader that returns nothing.
             auto text = [](const tslsig::SettingReader& r) { return r ? r().value_or("(nothing)") : "none"; };
             tsltest::SeamGuard<tslsig::SettingReader> held(tslsig::SetSettingReader);
             std::string out = text(tslsig::SetSettingReader([] { return std::optional<std::string>("one"); }));
             out += " " + text(tslsig::SetSettingReader([] { return std::optional<std::string>(); }));
             return out + " " + text(tslsig::SetSettingReader({}));
         },
         "none one (nothing)"},
        {"logger clock",
         [] {
             ZEL::CLogger log;
             auto seconds = [](const ZEL::LogClock& c) { return c ? std::to_string(c().seconds) : "none"; };
             // The logger's first clock is its own, and the test recognises it only by a seconds
             // count above 1000000000. Setting nullptr hands back the 22 clock, and a second
             // nullptr hands back a clock that again reads "system", so nullptr installs the
             // logger's own clock.
             const ZEL::LogClock system = log.SetClock([] { return ZEL::LogTime{11, 0}; });
             std::string out = system && system().seconds > 1000000000 ? "system" : "other";
             out += " " + seconds(log.SetClock([] { return ZEL::LogTime{22, 0}; }));
             out += " " + seconds(log.SetClock(nullptr));
             const ZEL::LogClock back = log.SetClock(nullptr);
             return out + (back && back().seconds > 1000000000 ? " system" : " other");
         },
         "system 11 22 system"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.walk(), c.answers) << c.seam;
}

} // namespace
