#pragma once
// Binds a widget (or any QObject) property to a view-model property by name.

#include "common/viewmodel/ObservableObject.h"
#include "common/viewmodel/RelayCommand.h"
#include "common/viewmodel/ValueConverter.h"

#include <QPointer>

#include <memory>

class QAbstractButton;

namespace Corvanti {

enum class BindingMode {
    OneWay, // view model -> target
    TwoWay, // both ways; the target must have a NOTIFY signal for its property
};

class Binding : public QObject {
    Q_OBJECT
public:
    // The binding lives as a child of the target. The target takes the view model's value at once.
    static Binding *bind(QObject *target, const char *targetProperty, ObservableObject *source,
                         const QString &sourceProperty, BindingMode mode = BindingMode::OneWay,
                         std::shared_ptr<const IValueConverter> converter = {});

    // Clicking runs the command; the button is enabled while the command can execute.
    static void bindCommand(QAbstractButton *button, RelayCommand *command, QVariant parameter = {});

    void updateTarget();

private slots:
    void onSourceChanged(const QString &name);
    void onTargetChanged();

private:
    Binding(QObject *target, QByteArray targetProperty, ObservableObject *source, QString sourceProperty,
            std::shared_ptr<const IValueConverter> converter);

    QPointer<QObject> m_target;
    QByteArray m_targetProperty;
    QPointer<ObservableObject> m_source;
    QString m_sourceProperty;
    std::shared_ptr<const IValueConverter> m_converter;
    bool m_updating = false; // breaks the target -> source -> target loop
};

} // namespace Corvanti
