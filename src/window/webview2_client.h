// The installed WebView2 runtime's client library, EmbeddedBrowserWebView.dll, which creates
// web view environments. Found and called directly, the way Microsoft's loader library does
// it, so that the setup program stays one executable without WebView2Loader.dll beside it.
#pragma once
#include "core/error.h"
#include "window/webview2_api.h"

namespace zelvar {

struct WebView2Client {
    wv2::CreateEnvironmentInternal create_environment = nullptr;
};

// Loads the first of client_library_candidates() that exists (and keeps it loaded for the
// rest of the process).
Result<WebView2Client> load_webview2_client();

}  // namespace zelvar
