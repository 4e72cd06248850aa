// The connect command without its dialog: the router's object document from the central
// server, its address and control port, the login and the listing. Every failure is one
// message for the user; the program stays running and not connected.
#pragma once
#include "tslRouterAdmin/core/AdminDoc.h"
#include "tslRouterAdmin/core/WaitCursor.h"

#include "tslCommon/tslAccess/CtslAccess.h"

#include <cstdint>
#include <functional>
#include <string>

namespace admin {

// The values of the connect dialog, used for this connection only.
struct ConnectValues {
    std::string routerObjId;
    std::string routerName;
    std::string user;
    std::string password;
};

struct ConnectOutcome {
    int message = 0;    // 0 connected and loaded; else the message string to show (119 to 122)
    std::string file;   // 120: the temporary file
    int error = 0;      // 120: the receive result; 122: the database's last error
    int step = 0;       // 122: Connect's negative result
    bool opened = true; // false: no connection object could be made (nothing shown)
};

// The command is offered only with a server name and no connected router.
bool CanConnect(const std::string& serverName, const CtslDoc& doc);

// `serve`, when given, is called between slices of the router's reply waits (login and
// listing), so that the window thread that connects keeps its windows alive.
ConnectOutcome ConnectRouter(CtslDoc& doc, const std::string& serverName, std::uint16_t serverPort,
                             const ConnectValues& values, const ZEL::AccessOptions& access,
                             const std::function<void()>& serve = {});

} // namespace admin
