// Where a router listens: its object document from the central server ("GETF /ROT/<id>"),
// read for the address "RIPAdr" and the control port "RCPort".
#pragma once
#include "tslCommon/tslAccess/CtslAccess.h"

#include <cstdint>
#include <functional>
#include <string>

namespace router {

struct RouterAddress {
    std::string host;
    std::uint16_t port = 0; // 0 when the document names none (the connect then fails)
};

enum class RouterDocumentResult {
    Ok,
    BadRouterId,       // blank or control byte in the id: nothing sent
    ServerUnreachable, // the command could not be sent (the administrator's message 119)
    NoFile,            // the document could not be received or stored (message 120)
    Unreadable,        // not an object document (message 121)
};

struct RouterDocumentFailure {
    std::string text; // the access client's error text, the file, or the reader's message
    int code = 0;     // ReceiveFile's result or the reader's code
};

// The administrator asks for "GETF /ROT/<id> D", the console for "GETF /ROT/<id>.XML D".
// The document goes into a private temporary folder and is deleted on every path.
// `receiving` runs once the command is out, before the document is received (the console
// logs that step).
RouterDocumentResult FetchRouterAddress(ZEL::CtslAccess& server, const std::string& routerId, bool consoleForm,
                                        RouterAddress& out, RouterDocumentFailure* failure = nullptr,
                                        const std::function<void()>& receiving = nullptr);

} // namespace router
