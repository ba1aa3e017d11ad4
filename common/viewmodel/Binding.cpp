#include "common/viewmodel/Binding.h"

#include <QAbstractButton>
#include <QMetaMethod>
#include <QMetaProperty>

#include <stdexcept>

namespace Corvanti {

Binding::Binding(QObject *target, QByteArray targetProperty, ObservableObject *source, QString sourceProperty,
                 std::shared_ptr<const IValueConverter> converter)
    : QObject(target),
      m_target(target),
      m_targetProperty(std::move(targetProperty)),
      m_source(source),
      m_sourceProperty(std::move(sourceProperty)),
      m_converter(std::move(converter))
{}

Binding *Binding::bind(QObject *target, const char *targetProperty, ObservableObject *source,
                       const QString &sourceProperty, BindingMode mode,
                       std::shared_ptr<const IValueConverter> converter)
{
    if (!target || !source)
        throw std::invalid_argument("binding needs a target and a source");
    if (!source->HasProperty(sourceProperty))
        throw std::invalid_argument("no view-model property " + sourceProperty.toStdString());
    const int index = target->metaObject()->indexOfProperty(targetProperty);
    if (index < 0)
        throw std::invalid_argument(std::string("no target property ") + targetProperty);

    auto *b = new Binding(target, targetProperty, source, sourceProperty, std::move(converter));
    connect(source, &ObservableObject::PropertyChanged, b, &Binding::onSourceChanged);
    connect(source, &QObject::destroyed, b, &QObject::deleteLater);
    if (mode == BindingMode::TwoWay) {
        const QMetaProperty prop = target->metaObject()->property(index);
        if (!prop.hasNotifySignal())
            throw std::invalid_argument(std::string("target property has no change signal: ") + targetProperty);
        const QMetaMethod slot = b->metaObject()->method(b->metaObject()->indexOfSlot("onTargetChanged()"));
        connect(target, prop.notifySignal(), b, slot);
    }
    b->updateTarget();
    return b;
}

void Binding::bindCommand(QAbstractButton *button, RelayCommand *command, QVariant parameter)
{
    button->setEnabled(command->CanExecute(parameter));
    connect(button, &QAbstractButton::clicked, command, [command, parameter] { command->Execute(parameter); });
    connect(command, &RelayCommand::CanExecuteChanged, button,
            [button, command, parameter] { button->setEnabled(command->CanExecute(parameter)); });
}

void Binding::updateTarget()
{
    if (!m_target || !m_source || m_updating)
        return;
    QVariant value = m_source->GetValue(m_sourceProperty);
    if (m_converter)
        value = m_converter->Convert(value);
    if (m_target->property(m_targetProperty.constData()) == value)
        return;
    m_updating = true;
    m_target->setProperty(m_targetProperty.constData(), value);
    m_updating = false;
}

void Binding::onSourceChanged(const QString &name)
{
    if (name == m_sourceProperty)
        updateTarget();
}

void Binding::onTargetChanged()
{
    if (!m_target || !m_source || m_updating)
        return;
    QVariant value = m_target->property(m_targetProperty.constData());
    if (m_converter)
        value = m_converter->ConvertBack(value);
    m_updating = true;
    m_source->SetValue(m_sourceProperty, value);
    m_updating = false;
}

} // namespace Corvanti
