// The central server's listings through the access client: one connection per listing, as
// the server protocol has it.
#pragma once
#include "tslRouterClient/NameCache.h"

#include "tslCommon/tslAccess/CtslAccess.h"

#include <cstdint>
#include <string>

namespace router {

class CAccessNameSource final : public INameSource {
public:
    CAccessNameSource(std::string host, std::uint16_t port, ZEL::AccessOptions options)
        : host_(std::move(host)), port_(port), options_(options)
    {
    }
    // Sends the command and hands every reply line to onLine until the server ends the
    // conversation (or a wait runs out); false when it could not be sent.
    bool List(const std::string& command, const std::function<bool(const std::string&)>& onLine) override;

private:
    std::string host_;
    std::uint16_t port_;
    ZEL::AccessOptions options_;
};

} // namespace router
