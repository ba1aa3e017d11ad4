#pragma once
// The built-in AI prompt presets, rewritten in the local store on every start: 12 translation
// personas between Chinese and one language each. Their rules cover register, slang and forms of
// address only, so every preset translates faithfully.

#include <QList>
#include <QString>

namespace Corvanti::Core {

struct BuiltInPreset {
    QString Name;
    QString Prompts;
};

class BuiltInPresets {
public:
    // The lock password of the presets: CORVANTI_PRESET_LOCK_KEY, this default when it is unset.
    static constexpr const char *DefaultKey = "Brevanto";
    static QString Key();
    static constexpr const char *Model = "GPT-5 mini";

    // In table order.
    static const QList<BuiltInPreset> &All();
};

} // namespace Corvanti::Core
