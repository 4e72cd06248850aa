// The job and device commands as the document sends them: every path is the object's path
// without its trailing "/", a job is addressed as <device path>/<job name>. They go through
// CtslDatabase::SendCommand, so inside a batch they are queued. The model is not changed
// here; it changes when the router's event arrives.
#pragma once
#include "tslRouterClient/RouterClient.h"

namespace router {

// The result of SendCommand; -1 without sending when a name cannot stand in a command
// (blank or control byte; logged).
int MoveJobToDevice(CtslDatabase& db, const CtslDevice& target, const CtslJob& job);
// With an anchor in the job's device: before the anchor ("MOVE BJ"); without one: to the
// end ("MOVE A"). Nothing is sent (0) when the anchor is in another device or the job is
// not in its device's queue.
int MoveJobInQueue(CtslDatabase& db, const CtslJob* anchor, const CtslJob& job);
int SetJobState(CtslDatabase& db, const CtslJob& job, char letter);
int SetDeviceState(CtslDatabase& db, const CtslDevice& device, char letter);

} // namespace router
