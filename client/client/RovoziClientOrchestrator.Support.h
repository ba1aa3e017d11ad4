#pragma once
// What the facade's command files share: how a blank argument and a reader that finds nothing
// reach the interface.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace Quelvan::Client::Facade {

// A blank id or text counts as none.
inline std::optional<QString> OrNone(const QString &text)
{
    return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A reader that finds nothing answers the empty value (a null text, a record without id).
template <typename T>
QCoro::Task<T> EmptyWhenNone(QCoro::Task<std::optional<T>> reading)
{
    auto task = std::move(reading);
    const std::optional<T> value = co_await std::move(task);
    T out = value.value_or(T{});
    co_return out;
}

} // namespace Quelvan::Client::Facade
