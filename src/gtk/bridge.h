// window.pellimoHost carried over a WebKit script message handler with reply. The script and the
// requests are the core's (core/contract.h); this is the channel only.
#pragma once

#include <webkit/webkit.h>

#include "core/contract.h"
#include "gtk/gref.h"

namespace pellimo::gtk {

class Bridge {
  public:
    // Receives one posted message: whether it is an object, its string fields, the reply, and a
    // write's text unconverted (made into bytes on the store's worker thread).
    using Handler = std::function<void(bool is_object, const core::MessageField&, core::HostReply,
                                       const core::MessageText&)>;

    // Installs the script that defines window.pellimoHost and the handler that answers it.
    Bridge(WebKitUserContentManager* manager, Handler handler);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The name of the message handler, window.webkit.messageHandlers.<name>.
    static constexpr const char* kHandlerName = "pellimoHost";

  private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);

    GRef<WebKitUserContentManager> manager_;
    Handler handler_;
    SignalConnection message_;
};

}  // namespace pellimo::gtk
