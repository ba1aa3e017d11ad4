// The builders of features not built yet: each returns an empty element, shown while its view-model
// flag is true where it has one, and each helper does nothing. A feature that lands removes its
// definition here and defines the member in a source of its own folder.

#include "client/ui/views/RovoziAppView.h"


namespace Quelvan::Controls {

// ---- privacy page ----

QWidget *RovoziAppView::BuildPrivacySettingsPage()
{
    return placeholder("PrivacySettingsPage", QStringLiteral("IsSettingsPrivacy"));
}

// ---- chat overlays ----

QWidget *RovoziAppView::BuildPollComposerOverlay()
{
    return placeholder("PollComposerOverlay", QStringLiteral("IsPollComposerOpen"));
}

QWidget *RovoziAppView::BuildContactShareOverlay()
{
    return placeholder("ContactShareOverlay", QStringLiteral("IsContactSharePickerOpen"));
}

// ---- attach popup and emoji picker ----

void RovoziAppView::EnsureAttachPopup() {}

void RovoziAppView::EnsureEmojiPopup() {}

void RovoziAppView::SyncAttachPopup(bool) {}

void RovoziAppView::SyncEmojiPopup(bool) {}

void RovoziAppView::RefreshEmojiGrid() {}

void RovoziAppView::RefreshEmojiTabs() {}

void RovoziAppView::RefreshEmojiTabBodies() {}

void RovoziAppView::RefreshStickerGrid() {}

void RovoziAppView::RefreshGifGrid() {}

void RovoziAppView::RefreshEmojiCategoryButtons() {}


} // namespace Quelvan::Controls
