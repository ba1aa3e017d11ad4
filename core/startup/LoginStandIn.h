#pragma once
// Stand-in for the sign-in window, which comes with the sign-in subsystem: a plain window titled as
// the program so the start-up has its first window. Replace it with `Login` once that window exists.

#include <QWidget>

namespace Corvanti::Core {

class LoginStandIn : public QWidget {
    Q_OBJECT
public:
    explicit LoginStandIn(QWidget *parent = nullptr);
};

} // namespace Corvanti::Core
