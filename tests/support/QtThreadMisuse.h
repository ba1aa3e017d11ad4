#pragma once
// Turns Qt's warnings about objects used from a thread they do not live on into test failures.

namespace Corvanti::Testing {

// Installs a Qt message handler that fails the running test (or aborts the run outside a test) on
// such a warning, and hands every other message to the handler that was installed before.
void failOnQtThreadMisuse();

} // namespace Corvanti::Testing
