// The end-to-end binary runs in a network namespace of its own: calls need non-loopback addresses
// (the call engine takes no loopback candidates) and a TURN server whose rules touch nothing else.
// The stand-in keeps listening on 127.0.0.1, which the namespace's lo serves.
#include "tests/support/TestNetworkNamespace.h"

extern "C" void CorvantiTestBeforeThreads(int, char **)
{
    Corvanti::Test::TestNetworkNamespace::EnterBeforeThreads();
}
