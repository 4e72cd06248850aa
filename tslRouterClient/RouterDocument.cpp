/*
 * Fetches a router's object document from the central server: the GETF command goes out, and the
 * file is received into a fresh private temporary folder. The file is read as an instance, and its
 * RIPAdr and RCPort properties become the address. Each failure fills the optional failure record
 * and returns its result, and the folder with the file is removed when the function returns.
 */
#include "tslRouterClient/RouterDocument.h"

#include "tslRouterClient/RouterProtocol.h"

#include "platform/machine.h"
#include "tslCommon/InstIO.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace router {

namespace {

// A folder only this user can enter, removed with what it holds when the scope ends.
class PrivateFolder {
public:
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; on failure path_
    // stays empty.
    PrivateFolder()
    {
        std::string pattern = (tsl::TempFolder() / "tslrot-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    // remove_all with an error_code does not throw in the destructor, and its errors are ignored.
    ~PrivateFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Fills the failure record only when one was given, and passes the result through.
RouterDocumentResult Fail(RouterDocumentResult result, RouterDocumentFailure* failure, std::string text, int code)
{
    if (failure) {
        failure->text = std::move(text);
        failure->code = code;
    }
    return result;
}

} // namespace

RouterDocumentResult FetchRouterAddress(ZEL::CtslAccess& server, const std::string& routerId, bool consoleForm,
                                        RouterAddress& out, RouterDocumentFailure* failure,
                                        const std::function<void()>& receiving)
{
    out = RouterAddress{};
    if (!IsCommandToken(routerId))
        return Fail(RouterDocumentResult::BadRouterId, failure, routerId, 0);
    // For example, id R7 gives "GETF /ROT/R7 D \r\n", or "GETF /ROT/R7.XML D \r\n" for the
    // console.
    const std::string command = "GETF /ROT/" + routerId + (consoleForm ? ".XML" : "") + " D \r\n";
    if (server.SendCommand(command) != 0)
        return Fail(RouterDocumentResult::ServerUnreachable, failure, server.GetErrorText(), server.GetErrorCode());
    if (receiving)
        receiving();

    PrivateFolder folder;
    if (folder.path().empty())
        return Fail(RouterDocumentResult::NoFile, failure, tsl::TempFolder().string(), 2);
    const std::filesystem::path file = folder.path() / "rot.xml";
    if (int r = server.ReceiveFile(file.string()))
        return Fail(RouterDocumentResult::NoFile, failure, file.string(), r);
    server.Close();

    ZEL::CInstance router;
    try {
        // Only the address is read: the signature is not examined.
        router.Load(folder.path().string() + "/", "rot.xml", false);
    } catch (const ZEL::CTSLError& e) {
        return Fail(RouterDocumentResult::Unreadable, failure, e.Text(), e.Code());
    }
    out.host = router.GetProperty("RIPAdr");
    const std::string port = router.GetProperty("RCPort");
    char* end = nullptr;
    const unsigned long n = std::strtoul(port.c_str(), &end, 10);
    // The port is accepted only when the whole text is a number up to 65535: "8080" gives 8080,
    // while "", "80x" or "70000" give 0.
    out.port = (!port.empty() && *end == '\0' && n <= 65535) ? std::uint16_t(n) : 0;
    return RouterDocumentResult::Ok;
}

} // namespace router
