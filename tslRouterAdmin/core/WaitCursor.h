// The administrator's wait cursor: the hourglass stays while any CPersistentWaitCursor lives,
// on any thread. It is one stretch of the application's wait count (platform/uibase), which
// the window layer shows and the main frame asks on every cursor request.
#pragma once
#include "platform/uibase/waitcount.h"

namespace admin {

class CPersistentWaitCursor : public tsl::ui::CWaitCursor {
public:
    CPersistentWaitCursor() = default;
    ~CPersistentWaitCursor() override = default;
};

} // namespace admin
