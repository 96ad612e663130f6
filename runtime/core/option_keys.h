#pragma once
// The keys of the runtime options that the runtime itself writes or reads, with who writes each
// and how it is read; the one place their spelling lives. Included by the facade, the player and
// every reader of RuntimeOptions.

namespace velto::option_keys {

// Entry URL: from startGame, a reload with a URL, or the local index page in mode 2. Text.
inline constexpr char kEntry[] = "Entry";
// fpsLogTime of the launch configuration, decimal; handed to the FPS board's log panel. Text.
inline constexpr char kFpsLogTime[] = "fps.logTime";
// "YES" unless the host disabled the native renderer. Bool, default false.
inline constexpr char kNativeRender[] = "nativeRender";
// "YES" when the host enabled the GLBatch command stream. Bool, default false.
inline constexpr char kNativeGLBatch[] = "nativeGLBatch";
// Entry-page time-out in milliseconds, decimal. Integer, default 0.
inline constexpr char kLoadingTimeout[] = "loadingTimeout";
// Folder of preloaded resources for the resource cache. Text.
inline constexpr char kPreloadPath[] = "preloadPath";
// "1" or "0"; only 1 makes the view transparent. Integer, default 0.
inline constexpr char kTransparent[] = "transparent";

// Written by the player from the application bundle at start; read by scripts. Text.
inline constexpr char kAppName[] = "app.name";
inline constexpr char kAppId[] = "app.id";
inline constexpr char kAppVerName[] = "app.verName";
inline constexpr char kAppVerCode[] = "app.verCode";

// Written by the host.
inline constexpr char kEncKey[] = "encKey";                // package key; text, empty
inline constexpr char kRuntimeMode[] = "runtime.mode";     // integer, 0
inline constexpr char kCachePath[] = "cachePath";          // replaces Library as root; text
inline constexpr char kJsConsole[] = "jsConsole";          // bool, false
inline constexpr char kJsConsoleNoLogcat[] = "jsConsole.noLogcat";  // bool, false
inline constexpr char kLogToFile[] = "logToFile";          // only the exact text "true" counts
inline constexpr char kDefaultTimeout[] = "defaultTimeout";  // integer, 0
// The bound of the HTTP cache folder in MiB; integer, 0 or less: 256.
inline constexpr char kCacheLimitMB[] = "cacheLimitMB";
// The bound of an HTTP body held whole in memory (XMLHttpRequest, the entry page, script
// requests that answer with the body) in MiB; integer, 0 or less: 48. Bodies read from their
// file (sound, video, archives, downloads) take the download bound instead.
inline constexpr char kBodyInMemoryLimitMB[] = "bodyInMemoryLimitMB";
inline constexpr char kAssetsRoot[] = "assetsRoot";        // text, kAssetsRootDefault
inline constexpr char kAssetsRootDefault[] = "game/";
inline constexpr char kLocalStorageDb[] = "localStorageDb";  // text
inline constexpr char kWxIdentification[] = "wx.identification";  // text
inline constexpr char kSystemLanguage[] = "systemLanguage";  // text
inline constexpr char kDefaultOrientation[] = "defaultOrientation";  // integer, 0
inline constexpr char kWxGameId[] = "wx.gameId";            // text
inline constexpr char kWxPackHost[] = "wx.packHost";        // also written by the launch configuration; text
inline constexpr char kWxPluginPath[] = "wx.pluginPath";    // text
// Sub-packages may come over plain http (a test's loopback server); otherwise https only. Bool,
// default false.
inline constexpr char kWxPackAllowHttp[] = "wx.packAllowHttp";
inline constexpr char kFrameworkVersion[] = "velto.frameworkVersion";  // text
inline constexpr char kLogo[] = "velto.logo";               // integer, 0: no splash

// Keys of the facade's option dictionary that configure the view and are never stored as
// runtime options.
inline constexpr char kFacadeJsConsoleView[] = "jsConsole.view";
inline constexpr char kFacadeChildView[] = "view.childView";

}  // namespace velto::option_keys
