#pragma once
// The composer's private temporary folder: the instance's (PrivateTempFolder) by the data directory
// the settings name; before they are read, by the client's data root.

#include "client/client/files/PrivateTempFolder.h"

namespace Quelvan::Controls::ViewModels {

class MainViewModel;

Client::Files::PrivateTempFolder tempFolderOf(const MainViewModel &vm);

} // namespace Quelvan::Controls::ViewModels
