// The calling tests run in a network namespace of their own: the ICE agent takes no loopback
// candidates, and coturn, nftables rules and captures must not touch the machine's network.
#include "tests/support/TestNetworkNamespace.h"

extern "C" void CorvantiTestBeforeThreads(int, char **)
{
    Corvanti::Test::TestNetworkNamespace::EnterBeforeThreads();
}
