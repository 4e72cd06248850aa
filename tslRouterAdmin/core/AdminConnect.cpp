/*
 * Connects the document to a router in a fixed order: a fresh connection object, the router's
 * address fetched from the central server, the login, then the listing. The first step that fails
 * ends the command and leaves its message number and details in the ConnectOutcome. Only a fully
 * loaded router gets a title and its views filled.
 */
#include "tslRouterAdmin/core/AdminConnect.h"

#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterClient/RouterDocument.h"

namespace admin {

using namespace router;

bool CanConnect(const std::string& serverName, const CtslDoc& doc)
{
    // Offered when there is a server name and the document has no database yet or one that is not
    // connected.
    return !serverName.empty() && !(doc.Database() && doc.Database()->IsConnected());
}

ConnectOutcome ConnectRouter(CtslDoc& doc, const std::string& serverName, std::uint16_t serverPort,
                             const ConnectValues& values, const ZEL::AccessOptions& access,
                             const std::function<void()>& serve)
{
    ConnectOutcome out;
    // Without a connection object nothing is shown: message -1 and opened false tell the caller to
    // stay silent.
    if (!doc.OnOpenDocument(values.routerName)) {
        out.opened = false;
        out.message = -1;
        return out;
    }
    CPersistentWaitCursor wait;
    ZEL::CtslAccess server(serverName, serverPort, access);
    RouterAddress address;
    RouterDocumentFailure failure;
    // Each fetch result maps to one message; only Ok goes on to the login.
    switch (FetchRouterAddress(server, values.routerObjId, false, address, &failure)) {
    case RouterDocumentResult::Ok: break;
    case RouterDocumentResult::ServerUnreachable: out.message = admin::kStrNoServer; return out;
    case RouterDocumentResult::NoFile:
        out.message = admin::kStrTempFile;
        out.file = failure.text;
        out.error = failure.code;
        return out;
    case RouterDocumentResult::BadRouterId:
    case RouterDocumentResult::Unreadable: out.message = admin::kStrRouterUnreadable; return out;
    }
    CtslDatabase& db = *doc.Database();
    // Only this command's waits are served; later commands wait as before.
    struct Served {
        CtslDatabase& db;
        ~Served() { db.ServeWhileWaiting(nullptr); }
    } served{db};
    if (serve)
        db.ServeWhileWaiting(serve);
    if (const int c = db.Connect(address.host, address.port, values.user, values.password); c < 0) {
        out.message = admin::kStrConnectFailed;
        out.error = db.GetLastError();
        out.step = c;
        return out;
    }
    // A listing that never comes (or breaks off) is a failed connection like the others;
    // the router's name is then unknown, so the title is left as it is.
    if (const int c = db.Load(); c < 0) {
        out.message = admin::kStrConnectFailed;
        out.error = db.GetLastError();
        out.step = c;
        return out;
    }
    // The title and views change only after Load succeeded, so a failed connect leaves the old
    // title in place.
    doc.SetTitle(db.GetRouterName());
    doc.ShowDevicesAndTree();
    return out;
}

} // namespace admin
