/*
 * Turns job and device actions into router commands built by the Make functions and passes them to
 * SendCommand. When no command can be made because a name cannot be sent, the object's path is
 * logged and -1 is returned.
 */
#include "tslRouterClient/RouterCommands.h"

#include "tslRouterClient/RouterProtocol.h"

namespace router {

namespace {

// A null job logs an empty path.
int Send(CtslDatabase& db, const std::optional<std::string>& command, const CtslJob* job)
{
    if (!command) {
        db.Log().Log(1, "Command refused, name not usable: '%s'", job ? ObjectPath(*job) : std::string());
        return -1;
    }
    return db.SendCommand(*command);
}

} // namespace

int MoveJobToDevice(CtslDatabase& db, const CtslDevice& target, const CtslJob& job)
{
    // A job without a device sends nothing and returns 0.
    if (!job.parent)
        return 0;
    return Send(db, MakeMoveToDevice(ObjectPath(*job.parent), job.name, ObjectPath(target)), &job);
}

int MoveJobInQueue(CtslDatabase& db, const CtslJob* anchor, const CtslJob& job)
{
    const CtslDevice* device = job.Device();
    // The job must still be found in its device's queue; otherwise 0 is returned without sending.
    if (!device || device->IndexOf(&job) < 0)
        return 0;
    if (anchor) {
        if (anchor->parent != device)
            return 0;
        return Send(db, MakeMoveBefore(ObjectPath(*device), job.name, anchor->name), &job);
    }
    return Send(db, MakeMoveToEnd(ObjectPath(*device), job.name), &job);
}

int SetJobState(CtslDatabase& db, const CtslJob& job, char letter)
{
    if (!job.parent)
        return 0;
    return Send(db, MakeSetJob(ObjectPath(*job.parent), job.name, std::string(1, letter)), &job);
}

// Same as Send, but logs the device's path, since no job is involved.
int SetDeviceState(CtslDatabase& db, const CtslDevice& device, char letter)
{
    const auto command = MakeSetDevice(ObjectPath(device), letter);
    if (!command) {
        db.Log().Log(1, "Command refused, name not usable: '%s'", ObjectPath(device));
        return -1;
    }
    return db.SendCommand(*command);
}

} // namespace router
