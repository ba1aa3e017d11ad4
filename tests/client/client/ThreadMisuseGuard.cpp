// Every test of this binary fails on a Qt object used from a thread it does not live on.
#include "tests/support/QtThreadMisuse.h"

namespace {
const bool installed = (Corvanti::Testing::failOnQtThreadMisuse(), true);
} // namespace
