/*
 * Opens a new access connection for each call and sends the command. Reply lines then go to onLine
 * while Receive3 answers 1 and onLine keeps returning true.
 */
#include "tslRouterClient/AccessNameSource.h"

namespace router {

bool CAccessNameSource::List(const std::string& command, const std::function<bool(const std::string&)>& onLine)
{
    ZEL::CtslAccess access(host_, port_, options_);
    if (access.SendCommand(command) != 0)
        return false;
    std::string line;
    while (access.Receive3(line) == 1)
        if (!onLine(line))
            break;
    return true;
}

} // namespace router
