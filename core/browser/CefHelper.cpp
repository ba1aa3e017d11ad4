#include "core/browser/CefHelper.h"

#include <QUrl>
#include <QWebEngineView>

namespace Corvanti::Core {

namespace {
constexpr QSize PopupSize(1000, 720);
}

QWidget *CefHelper::OpenCefPopup(const QString &address, const QString &title)
{
    auto *view = new QWebEngineView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(title);
    view->resize(PopupSize);
    view->setUrl(QUrl(address));
    view->show();
    return view;
}

} // namespace Corvanti::Core
