// One running instance of a windowed program per user and machine root: the first start holds
// a lock file and listens; a later start finds the lock taken, asks the first to come forward
// and ends. The lock is released by the system when the holder ends, however it ends.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace tsl::ui {

class SingleInstance {
public:
    // `name` is the program's own ("tslAuditWizard"); the lock is "run/ui/<name>-<uid>.lock"
    // in the machine root.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Whether this process holds the lock.
    bool IsFirst() const;
    // For a later start: asks the first instance to come forward; whether it was reached.
    bool ActivateFirst();
    // For the first instance: runs on the GUI thread whenever a later start asks (needs a
    // running Qt event loop to be delivered).
    void OnActivate(std::function<void()> handler);
    // How many requests arrived (for logs and tests).
    int ActivationCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tsl::ui
