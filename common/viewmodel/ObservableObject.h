#pragma once
// Base of view models: Q_PROPERTYs readable and writable by name, with one
// PropertyChanging/PropertyChanged pair of notices for all of them.
//
//   Q_PROPERTY(QString Title READ Title WRITE setTitle)
//   CORVANTI_OBSERVABLE(QString, Title)

#include <QObject>
#include <QString>
#include <QVariant>

namespace Corvanti {

class ObservableObject : public QObject {
    Q_OBJECT
public:
    explicit ObservableObject(QObject *parent = nullptr) : QObject(parent) {}

    // Reads or writes a declared property through the meta-object; false for an unknown name.
    QVariant GetValue(const QString &name) const;
    bool SetValue(const QString &name, const QVariant &value);
    bool HasProperty(const QString &name) const;

signals:
    void PropertyChanging(const QString &name);
    void PropertyChanged(const QString &name);

protected:
    // Stores the value and notifies; an equal value changes and notifies nothing.
    template <typename T, typename U>
    bool SetProperty(T &field, U &&value, const char *name)
    {
        if (field == value)
            return false;
        const QString n = QString::fromLatin1(name);
        emit PropertyChanging(n);
        field = std::forward<U>(value);
        emit PropertyChanged(n);
        return true;
    }

    // For derived values: announce a change without storing anything.
    void RaisePropertyChanged(const QString &name)
    {
        emit PropertyChanging(name);
        emit PropertyChanged(name);
    }
};

} // namespace Corvanti

// Getter, setter and storage of an observable property; pair it with a Q_PROPERTY line.
#define CORVANTI_OBSERVABLE(Type, Name)                                                                                \
public:                                                                                                                \
    Type Name() const                                                                                                  \
    {                                                                                                                  \
        return m_##Name;                                                                                               \
    }                                                                                                                  \
    void set##Name(const Type &value)                                                                                  \
    {                                                                                                                  \
        SetProperty(m_##Name, value, #Name);                                                                           \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##Name{};                                                                                                   \
                                                                                                                       \
public:
