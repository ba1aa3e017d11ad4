#include "shell/controls/ThemedSheet.h"

#include "shell/controls/Styles.h"

#include <QEvent>
#include <QWidget>

namespace Corvanti::Controls {

namespace {

class ThemeFollower : public QObject {
public:
    ThemeFollower(QWidget *widget, QString day, QString night)
        : QObject(widget), m_widget(widget), m_day(std::move(day)), m_night(std::move(night))
    {
        apply();
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A theme change re-styles every widget.
        if (watched == m_widget && event->type() == QEvent::StyleChange && m_applied != Styles::DayInForce())
            apply();
        return false;
    }

private:
    void apply()
    {
        m_applied = Styles::DayInForce();
        m_widget->setStyleSheet(m_applied ? m_day : m_day + QLatin1Char('\n') + m_night);
    }

    QWidget *m_widget;
    QString m_day, m_night;
    bool m_applied = true;
};

} // namespace

void FollowTheme(QWidget *widget, const QString &day, const QString &night)
{
    new ThemeFollower(widget, day, night);
}

} // namespace Corvanti::Controls
