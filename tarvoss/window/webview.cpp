#include "desktop.h"

#include <QUrl>
#include <QWebEngineView>

QWidget* Desktop::CreateWebView(QWidget* parent, const QUrl& url) {
    auto* view = new QWebEngineView(parent);
    view->setObjectName(QStringLiteral("webadsView"));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->load(url);
    return view;
}
