#include "window/desktop.h"

#include <QOpenGLWidget>
#include <QUrl>
#include <QWebEngineView>

QWidget* Desktop::CreateWebView(QWidget* parent, const QUrl& url) {
    auto* view = new QWebEngineView(parent);
    view->setObjectName(QStringLiteral("webadsView"));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->load(url);
    return view;
}

void Desktop::PrepareWebViewHost(QWidget* host) {
    // The browser view draws through a texture; a window learns that it composes textures
    // only from such a child. This one is never shown and exists only to tell it early.
    auto* marker = new QOpenGLWidget(host);
    marker->setObjectName(QStringLiteral("webadsSurface"));
    marker->hide();
}
