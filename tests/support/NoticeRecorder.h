#pragma once
// Records a view model's PropertyChanging/PropertyChanged notices in order.

#include "common/viewmodel/ObservableObject.h"

#include <QStringList>

namespace Corvanti::Testing {

class NoticeRecorder {
public:
    explicit NoticeRecorder(ObservableObject *vm)
    {
        QObject::connect(vm, &ObservableObject::PropertyChanging, &m_guard,
                         [this](const QString &n) { m_notices << QStringLiteral("changing:") + n; });
        QObject::connect(vm, &ObservableObject::PropertyChanged, &m_guard,
                         [this](const QString &n) { m_notices << QStringLiteral("changed:") + n; });
    }
    // "changing:Name" and "changed:Name" entries in the order they came.
    const QStringList &notices() const { return m_notices; }
    // Only the names of "changed" notices.
    QStringList changed() const
    {
        QStringList out;
        for (const auto &n : m_notices)
            if (n.startsWith(QLatin1String("changed:")))
                out << n.mid(8);
        return out;
    }
    int count(const QString &name) const { return changed().count(name); }
    void clear() { m_notices.clear(); }

private:
    QObject m_guard;
    QStringList m_notices;
};

} // namespace Corvanti::Testing
