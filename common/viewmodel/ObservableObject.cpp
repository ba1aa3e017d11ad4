#include "common/viewmodel/ObservableObject.h"

#include <QMetaProperty>

namespace Corvanti {

bool ObservableObject::HasProperty(const QString &name) const
{
    return metaObject()->indexOfProperty(name.toLatin1().constData()) >= 0;
}

QVariant ObservableObject::GetValue(const QString &name) const
{
    const int index = metaObject()->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
        return {};
    return metaObject()->property(index).read(this);
}

bool ObservableObject::SetValue(const QString &name, const QVariant &value)
{
    const int index = metaObject()->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
        return false;
    return metaObject()->property(index).write(this, value);
}

} // namespace Corvanti
