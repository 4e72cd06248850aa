// Setting a seam for the length of a test. Every seam of the suite is one setter that takes the
// new value (a hook, a backend, a clock, a source) and returns the one it replaced; the guard
// sets it and gives the previous value back when it goes out of scope, also when an assertion
// leaves the test early.
//
//   tsltest::SeamGuard modal(SetModalHook, [&](CDialog& d) { ... });
//
// A seam that is a member of a process-wide object takes a lambda without captures as its
// setter: tsltest::SeamGuard<LogClock> clock([](LogClock c) { return MainLog().SetClock(c); }, fixed);
#pragma once
#include <utility>

namespace tsltest {

template <class Value>
class SeamGuard {
public:
    using Setter = Value (*)(Value);

    // Holds the seam at its empty value (null, 0), for a fixture whose tests set it.
    explicit SeamGuard(Setter set) : set_(set), previous_(set(Value{})) {}

    template <class Arg>
    SeamGuard(Setter set, Arg&& value) : set_(set), previous_(set(Value(std::forward<Arg>(value))))
    {
    }
    ~SeamGuard() { set_(std::move(previous_)); }

    SeamGuard(const SeamGuard&) = delete;
    SeamGuard& operator=(const SeamGuard&) = delete;

    // Sets another value while the guard stands; the one restored at the end stays the first.
    void Set(Value value) { set_(std::move(value)); }

private:
    Setter set_;
    Value previous_;
};

template <class Value, class Arg>
SeamGuard(Value (*)(Value), Arg&&) -> SeamGuard<Value>;

} // namespace tsltest
