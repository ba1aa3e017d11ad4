#pragma once
// The program's one installation of the client's real parts into the composition root: the
// credential file, the message database, the REST client and the facade, whose protocol is the
// native library's when it loads, else the built-in one.

namespace Quelvan::Client {

// Call once at start-up, before the first instance is opened; a later call installs the same parts.
void InstallRealComponents();

} // namespace Quelvan::Client
