// window.pellimoHost: the page's file access, carried over a WebKit script message handler.
#pragma once

#include <webkit/webkit.h>

#include "gtk/gref.h"
#include "store_files.h"

namespace pellimo::gtk {

class Bridge {
  public:
    // Installs the script that defines window.pellimoHost and the handler that answers it.
    // `store` must outlive the bridge.
    Bridge(WebKitUserContentManager* manager, StoreFiles& store);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The name of the message handler, window.webkit.messageHandlers.<name>.
    static constexpr const char* kHandlerName = "pellimoHost";

  private:
    GRef<WebKitUserContentManager> manager_;
    StoreFiles& store_;
    SignalConnection message_;
};

}  // namespace pellimo::gtk
