#pragma once
// The composer's private temporary folder: the instance's (PrivateTempFolder) by the data directory
// the settings name; before they are read, by the client's data root.

#include "platform/PrivateTempFolder.h"

namespace Quelvan::Controls::ViewModels {

class MainViewModel;

Corvanti::Platform::PrivateTempFolder tempFolderOf(const MainViewModel &vm);

} // namespace Quelvan::Controls::ViewModels
