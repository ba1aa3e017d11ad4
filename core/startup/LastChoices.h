#pragma once
// What the last user of this machine chose for the windows shown before anyone signs in: the
// interface language and the day or night look. Kept in "last-choices.json" in the data root; the
// signed-in user's own choices stay in that user's settings record.

#include <QString>

#include <optional>

namespace Corvanti::Core {

struct LastChoices {
    QString Culture;             // empty: none chosen on this machine yet
    std::optional<bool> DayMode; // none: none chosen yet

    // What is kept (nothing when the file is missing or unreadable).
    static LastChoices Read();
    // Each keeps its choice beside the other; a failed write is logged, never raised.
    static void KeepCulture(const QString &culture);
    static void KeepDayMode(bool day);
    static QString Path();
};

} // namespace Corvanti::Core
