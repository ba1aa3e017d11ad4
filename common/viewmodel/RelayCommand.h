#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

namespace Corvanti {

// A command a view invokes: execute, can-execute, and a notice when can-execute may have changed.
class RelayCommand : public QObject {
    Q_OBJECT
public:
    using ExecuteFn = std::function<void(const QVariant &)>;
    using CanExecuteFn = std::function<bool(const QVariant &)>;

    explicit RelayCommand(ExecuteFn execute, CanExecuteFn canExecute = {}, QObject *parent = nullptr)
        : QObject(parent), m_execute(std::move(execute)), m_canExecute(std::move(canExecute))
    {}

    bool CanExecute(const QVariant &parameter = {}) const { return !m_canExecute || m_canExecute(parameter); }

    // Does nothing when the command cannot execute.
    void Execute(const QVariant &parameter = {})
    {
        if (CanExecute(parameter) && m_execute)
            m_execute(parameter);
    }

    void RaiseCanExecuteChanged() { emit CanExecuteChanged(); }

signals:
    void CanExecuteChanged();

private:
    ExecuteFn m_execute;
    CanExecuteFn m_canExecute;
};

} // namespace Corvanti
