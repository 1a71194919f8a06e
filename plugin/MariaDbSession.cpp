#include "ConnectionLines.h"
#include "Session.h"

std::unique_ptr<Session> openMariaDbSession(const ConnectionSettings &, std::string &message)
{
    message = "this driver is not built in yet";
    return nullptr;
}
