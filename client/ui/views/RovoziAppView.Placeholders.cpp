// The builders of features not built yet: each returns an empty element, shown while its view-model
// flag is true where it has one, and each helper does nothing. A feature that lands removes its
// definition here and defines the member in a source of its own folder.

#include "client/ui/views/RovoziAppView.h"


namespace Quelvan::Controls {

} // namespace Quelvan::Controls
