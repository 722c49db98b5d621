#include "webview/page_module.h"

#include <QEvent>
#include <QOpenGLWidget>
#include <type_traits>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

namespace {
// The view draws through a texture, and a window that first meets such a child must be made
// anew by the platform (it vanishes and comes back before the user's eyes). So the view lives
// in a window of its own, embedded in the strip as a native child: the guide's window stays
// the very one that was shown.
class PageHolder : public QWidget {
public:
    PageHolder(QWidget* parent, const QUrl& url) : QWidget(parent) {
        setObjectName(QStringLiteral("webadsHolder"));
        setFocusPolicy(Qt::NoFocus);
        m_page = new QWidget;
        m_page->setObjectName(QStringLiteral("webadsPageWindow"));
        auto* pageLayout = new QVBoxLayout(m_page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        auto* view = new QWebEngineView(m_page);
        view->setObjectName(QStringLiteral("webadsPage"));
        view->setContextMenuPolicy(Qt::NoContextMenu);
        pageLayout->addWidget(view);
        // The view's texture child arrives only once the engine draws; a hidden marker of the
        // same kind makes the page's window right for it from the start, so the window the
        // container embeds is never replaced.
        (new QOpenGLWidget(m_page))->hide();
        m_page->resize(parent ? parent->size() : QSize(1, 1));
        m_page->winId();
        m_container = QWidget::createWindowContainer(m_page->windowHandle(), this);
        m_container->setFocusPolicy(Qt::NoFocus);
        // The page's window is no child of the strip: named here, so the strip's keys reach it too.
        setProperty("stripPage", QVariant::fromValue(static_cast<QObject*>(m_page.data())));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_container);
        // The embedded window's widget is not resized with its window by itself.
        m_container->installEventFilter(this);
        view->load(url);
    }

    // The page's widget goes first: its window is the container's, which must not delete it
    // from under the widget.
    ~PageHolder() override { delete m_page; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_container && event->type() == QEvent::Resize && m_page)
            m_page->resize(m_container->size());
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_page;
    QWidget* m_container = nullptr;
};
}  // namespace

extern "C" Q_DECL_EXPORT QWidget* TarvossCreatePageView(QWidget* parent, const QUrl& url) {
    return new PageHolder(parent, url);
}
static_assert(std::is_same_v<decltype(&TarvossCreatePageView), CreatePageViewFunction>);
