#pragma once
// A native browser pop-up window on a web page (legal pages, help pages).

#include <QString>

class QWidget;

namespace Corvanti::Core {

class CefHelper {
public:
    // Opens a window of its own on the address with the title; it is deleted when closed.
    static QWidget *OpenCefPopup(const QString &address, const QString &title);
};

} // namespace Corvanti::Core
