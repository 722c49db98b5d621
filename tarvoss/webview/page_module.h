#pragma once

class QUrl;
class QWidget;

// The advertisement strip's browser view lives in a module of its own, loaded only once its page
// has answered: merely linking the browser engine sets up OpenGL at start, which a guide whose
// page is away (the usual case) should not pay for.
inline constexpr char kPageModuleFile[] = "tarvoss_webview.so";
// Where an installed guide's module is, relative to the folder of the guide's executable.
inline constexpr char kInstalledPageModule[] = "/../libexec/tarvoss/tarvoss_webview.so";
// The module's one entry point: a widget inside `parent` that shows `url`, loading it once.
inline constexpr char kCreatePageViewSymbol[] = "TarvossCreatePageView";
using CreatePageViewFunction = QWidget* (*)(QWidget* parent, const QUrl& url);
