#include "core/startup/LoginStandIn.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Corvanti::Core {

LoginStandIn::LoginStandIn(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Login"));
    setWindowTitle(QStringLiteral("Corvanti"));
    setMinimumSize(360, 160);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Corvanti"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

} // namespace Corvanti::Core
