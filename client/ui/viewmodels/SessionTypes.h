#pragma once
// The seams the main view model's session is built with: the UI-loop post, the clock, the wait,
// the shell's opener and the file dialog. Each defaults to the system's own; a test sets its own.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

namespace Quelvan::Controls::ViewModels {

// Runs a step on a later turn of the UI loop.
using PostFunction = std::function<void(std::function<void()>)>;
// Unix milliseconds.
using ClockFunction = std::function<qint64()>;
// Opens an address with the system shell; false and the reason when it could not.
using OpenUrlFunction = std::function<bool(const QUrl &, QString &reason)>;
// Waits ms milliseconds, or less when ct stops it; the health bound and the typing clear use it.
using DelayFunction = std::function<QCoro::Task<void>(int ms, std::stop_token ct)>;
// The file dialog the own avatar and a story's picture come from: a title and (label, patterns)
// filters; none when cancelled.
using PickFileFunction = std::function<std::optional<QString>(const QString &title,
                                                              const QList<std::pair<QString, QString>> &filter)>;

} // namespace Quelvan::Controls::ViewModels
