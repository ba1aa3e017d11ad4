// The binary enters its network namespace before any thread starts (a thread keeps the namespace it
// was made in). The service stand-in keeps listening on 127.0.0.1, which the namespace's lo serves.
#include "tests/support/TestNetworkNamespace.h"

extern "C" void CorvantiTestBeforeThreads(int, char **)
{
    Corvanti::Test::TestNetworkNamespace::EnterBeforeThreads();
}
