#pragma once

#include <QVariant>

#include <functional>

namespace Corvanti {

// Turns a view-model value into what a widget shows, and back for two-way bindings.
class IValueConverter {
public:
    virtual ~IValueConverter() = default;
    virtual QVariant Convert(const QVariant &value) const = 0;
    virtual QVariant ConvertBack(const QVariant &value) const { return value; }
};

class FunctionConverter : public IValueConverter {
public:
    using Fn = std::function<QVariant(const QVariant &)>;
    explicit FunctionConverter(Fn convert, Fn convertBack = {})
        : m_convert(std::move(convert)), m_convertBack(std::move(convertBack))
    {}
    QVariant Convert(const QVariant &value) const override { return m_convert(value); }
    QVariant ConvertBack(const QVariant &value) const override { return m_convertBack ? m_convertBack(value) : value; }

private:
    Fn m_convert;
    Fn m_convertBack;
};

class NegateConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant &value) const override { return !value.toBool(); }
    QVariant ConvertBack(const QVariant &value) const override { return !value.toBool(); }
};

// Non-empty text or a non-null value counts as true.
class NotEmptyConverter : public IValueConverter {
public:
    QVariant Convert(const QVariant &value) const override
    {
        if (!value.isValid() || value.isNull())
            return false;
        if (value.typeId() == QMetaType::QString)
            return !value.toString().isEmpty();
        return true;
    }
};

} // namespace Corvanti
