#pragma once
// The layout constants the client's views share, in unscaled pixels.

namespace Quelvan::Controls {

struct UiMetrics {
    static constexpr float WindowDefaultWidth = 1100;
    static constexpr float WindowDefaultHeight = 720;
    static constexpr float WindowMinWidth = 760;
    static constexpr float WindowMinHeight = 520;
    static constexpr float NavRailWidth = 56;
    static constexpr float NavButtonSize = 40;
    static constexpr float ConversationColumnWidth = 280;
    static constexpr float ToolbarHeight = 52;
    static constexpr float SearchAreaHeight = 48;
    static constexpr float ConversationRowHeight = 64;
    static constexpr float ConversationAvatarSize = 44;
    static constexpr float HeaderAvatarSize = 32;
    static constexpr float ComposerActionSize = 32;
    static constexpr float ComposerInputHeight = 32;
    static constexpr float MessageBubbleMaxWidth = 400;
    static constexpr float RadiusSmall = 6;
    static constexpr float RadiusMedium = 8;
    static constexpr float RadiusLarge = 12;
    static constexpr float RadiusBubble = 16;
};

} // namespace Quelvan::Controls
