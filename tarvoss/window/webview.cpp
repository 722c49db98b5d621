#include "window/desktop.h"
#include "webview/page_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

// The advertisement strip. Its page is asked for with Qt Network first, and only a page that
// answers 2xx with HTML gets a browser view: the engine costs several processes and hundreds of
// megabytes, which a strip whose page is away (the usual case) should not pay for a blank band.
namespace {
constexpr int kRetryMs = 60 * 60 * 1000;  // a page that failed is asked for again every hour
constexpr int kProbeTimeoutMs = 30 * 1000;

// The offscreen and minimal platforms have no surface the engine can draw on: it would abort.
bool PlatformCanShowPages() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Quiet by default: the engine's start-up report, a page's console and Chromium's own log lines
// are of no use to someone starting a TV guide. QT_LOGGING_RULES, read after these rules,
// still turns any of them back on.
void QuietenEngine() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.*.info=false\n"
                       "qt.webenginecontext=false\n"
                       "js=false\n"));
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--log-level") && !flags.contains("--enable-logging"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-logging --log-level=3").trimmed());
    }
}

// The browser engine wants one OpenGL context that all its contexts share. A program that links
// it gets one before its QApplication exists (at the price of OpenGL set up at every start); the
// guide loads the engine late, so it makes that context itself, just before.
void ShareOpenGLContext() {
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext;
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {
        QOpenGLContext* shared = qt_gl_global_share_context();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
}

// The browser view's factory from its module: beside the executable (a build's bin/, a
// portable copy), else where an installed guide keeps it. Loaded once and never unloaded;
// nullptr when the module is missing or broken, which leaves the strip blank.
CreatePageViewFunction PageViewFactory() {
    static bool tried = false;
    static CreatePageViewFunction factory = nullptr;
    if (tried)
        return factory;
    tried = true;
    const QString dir = QCoreApplication::applicationDirPath();
    QString path = dir + u'/' + QLatin1String(kPageModuleFile);
    if (!QFileInfo(path).isFile() && QDir(dir).dirName() == QLatin1String("bin"))
        path = QDir::cleanPath(dir + QLatin1String(kInstalledPageModule));
    if (!QFileInfo(path).isFile()) {
        qWarning("tarvoss: the advertisement strip stays blank: %s is missing", kPageModuleFile);
        return nullptr;
    }
    ShareOpenGLContext();
    if (!qt_gl_global_share_context()) {
        qWarning("tarvoss: the advertisement strip stays blank: no OpenGL context for the browser view");
        return nullptr;
    }
    QLibrary module(path);
    factory = reinterpret_cast<CreatePageViewFunction>(module.resolve(kCreatePageViewSymbol));
    if (!factory)
        qWarning("tarvoss: the advertisement strip stays blank: %s", qPrintable(module.errorString()));
    return factory;
}

bool IsHtml(const QNetworkReply* reply) {
    const QByteArray type =
        reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().trimmed().toLower().split(';').first();
    return type.trimmed() == "text/html" || type.trimmed() == "application/xhtml+xml";
}

class AdsStrip : public QWidget {
public:
    AdsStrip(QWidget* parent, const QUrl& url) : QWidget(parent), m_url(url) {
        setObjectName(QStringLiteral("webadsView"));
        setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_retry.setSingleShot(true);
        m_retry.setInterval(kRetryMs);
        connect(&m_retry, &QTimer::timeout, this, &AdsStrip::Ask);
        const QString scheme = m_url.scheme().toLower();
        if (PlatformCanShowPages() && m_url.isValid() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            Ask();
    }

private:
    void Ask() {
        if (m_shown || m_reply)
            return;
        if (!m_net)
            m_net = new QNetworkAccessManager(this);
        QNetworkRequest request(m_url);
        request.setTransferTimeout(kProbeTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        m_reply = m_net->get(request);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { Decide(false); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { Decide(true); });
    }

    void Decide(bool finished) {
        QNetworkReply* reply = m_reply;
        if (!reply)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only a 2xx answer decides at its headers (and is cut short there: the body is the
        // browser's to fetch); a redirect is followed, and an error is reported by the reply itself.
        if (!finished && (status < 200 || status >= 300))
            return;
        const bool ok = status >= 200 && status < 300 && reply->error() == QNetworkReply::NoError && IsHtml(reply);
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        if (ok)
            ShowPage();
        else
            m_retry.start();
    }

    void ShowPage() {
        QuietenEngine();
        // Nothing more to ask with Qt Network, whether the view comes or not: a module that is
        // missing now stays missing while the guide runs.
        delete m_net;
        m_net = nullptr;
        m_shown = true;
        if (const CreatePageViewFunction makeView = PageViewFactory()) {
            QWidget* view = makeView(this, m_url);
            layout()->addWidget(view);
            view->show();
        }
    }

    QUrl m_url;
    QNetworkAccessManager* m_net = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_shown = false;  // the page answered: the view was made (or its module is missing)
    QTimer m_retry;
};
}  // namespace

QWidget* Desktop::CreateWebView(QWidget* parent, const QUrl& url) {
    // TARVOSS_ADS_URL in the environment points the strip elsewhere (a local page, or none).
    const QByteArray other = qgetenv("TARVOSS_ADS_URL");
    return new AdsStrip(parent, other.isNull() ? url : QUrl(QString::fromUtf8(other)));
}

void Desktop::PrepareWebViewHost(QWidget*) {
    // Nothing to ready: the browser view comes in a window of its own, so the host's window is
    // never made anew when it arrives.
}
