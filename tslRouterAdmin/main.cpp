// tslRouterAdmin: the router administrator. Ends with 0, or with 9 (777 cut to 8 bits) when
// the router closed the connection.
#include "tslRouterAdmin/ui/AdminApp.h"

int main(int argc, char** argv)
{
    admin::CtslRouterAdminApp app;
    return app.Main(argc, argv);
}
