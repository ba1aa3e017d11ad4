#pragma once
// The colour pair on which the initials of a person or conversation without a photo are drawn,
// derived from a text key and the theme in force.

#include "common/viewmodel/ValueConverter.h"

#include <QString>

#include <array>
#include <cstdint>

namespace Quelvan::Controls::Rendering {

struct AvatarColours {
    QString Background;
    QString Foreground;

    friend bool operator==(const AvatarColours &, const AvatarColours &) = default;
};

class AvatarPalette {
public:
    struct Pair {
        const char16_t *Background;
        const char16_t *Foreground;
    };
    static const std::array<Pair, 8> Light;
    static const std::array<Pair, 8> Dark;

    // A null or empty key gets the last pair.
    static AvatarColours Pick(const QString &key);
    static QString BackgroundFor(const QString &key);
    static QString ForegroundFor(const QString &key);

    // The table position of a key: 17, then hash × 31 + each UTF-16 unit, wrapping in 32 bits, the sign
    // bit cleared, modulo 8. Unsigned arithmetic, so that the wrap is defined.
    static int IndexOf(const QString &key);
};

// For bindings: a bound text gives its avatar background (or foreground); anything else counts as no key.
class AvatarBackgroundConverter : public Corvanti::IValueConverter {
public:
    QVariant Convert(const QVariant &value) const override;
};
class AvatarForegroundConverter : public Corvanti::IValueConverter {
public:
    QVariant Convert(const QVariant &value) const override;
};

} // namespace Quelvan::Controls::Rendering
