// The counted wait cursor: the count itself is the Qt-free base's (platform/uibase/waitcount.h);
// the layer listens to it and switches the cursor on the GUI thread (directly there, by a
// queued call from elsewhere) whenever the count crosses 0.
#pragma once
#include "platform/uibase/waitcount.h"
