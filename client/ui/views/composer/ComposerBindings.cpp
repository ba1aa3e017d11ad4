#include "client/ui/views/composer/ComposerBindings.h"

#include <QEvent>
#include <QPointer>

namespace Quelvan::Controls::Composer {

namespace {

// Keeps a wanted visibility, also across a change of parent (a widget shown before it has a
// parent would become a window of its own).
class ShownKeeper : public QObject {
public:
    explicit ShownKeeper(QWidget *widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }
    void Want(bool visible)
    {
        m_visible = visible;
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::ParentChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        if (!m_visible)
            m_widget->setVisible(false);
        else if (m_widget->parentWidget())
            m_widget->setVisible(true);
    }

    QWidget *m_widget;
    bool m_visible = false;
};

} // namespace

void Follow(QObject *owner, ViewModels::MainViewModel *viewModel, const QStringList &names,
            std::function<void()> apply)
{
    if (!owner || !viewModel || !apply)
        return;
    apply();
    QObject::connect(viewModel, &Corvanti::ObservableObject::PropertyChanged, owner,
                     [names, apply](const QString &name) {
                         if (names.isEmpty() || names.contains(name))
                             apply();
                     });
}

void ShowWhile(QWidget *widget, ViewModels::MainViewModel *viewModel, const QStringList &names,
               std::function<bool()> shown)
{
    auto *keeper = new ShownKeeper(widget);
    Follow(keeper, viewModel, names, [keeper, shown] { keeper->Want(shown()); });
}

} // namespace Quelvan::Controls::Composer
