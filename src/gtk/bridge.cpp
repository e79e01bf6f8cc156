#include "gtk/bridge.h"

#include <string>

#include "gtk/page_scheme.h"

namespace pellimo::gtk {

namespace {

// Runs before any script of the page, in the main frame of our own page only. The handler is
// taken now, so later changes to window.webkit cannot redirect the calls. WebKit rejects a
// reply promise with whatever the host gave; the page is promised an Error.
constexpr const char* kBridgeScriptTemplate = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.pellimoHost;
  const post = handler.postMessage.bind(handler);
  const asError = (reason) => (reason instanceof Error ? reason : new Error(String(reason)));
  const send = (message) => {
    for (const key of Object.keys(message)) {
      if (typeof message[key] !== 'string') {
        return Promise.reject(new TypeError('pellimoHost: ' + key + ' must be a string'));
      }
    }
    return post(message).catch((reason) => { throw asError(reason); });
  };
  const host = Object.freeze({
    readTextFile: (name, dir) => send({ op: 'read', name, dir }).then((text) => String(text)),
    writeTextFile: (name, text, dir) => send({ op: 'write', name, text, dir }).then(() => undefined),
    dirs: Object.freeze({ documents: @DOCUMENTS@ }),
  });
  Object.defineProperty(window, 'pellimoHost', { value: host, enumerable: true });
})();
)JS";

std::string bridge_script() {
    std::string script = kBridgeScriptTemplate;
    const std::string marker = "@DOCUMENTS@";
    // The selector is a plain identifier; quoting it is all JavaScript needs.
    script.replace(script.find(marker), marker.size(), "'" + std::string(kDocumentsSelector) + "'");
    return script;
}

// A reply waiting to be sent on the main thread. Created on the main thread, handed to the
// store's worker inside a callback, and released only on the main thread again.
struct PendingReply {
    GRef<WebKitScriptMessageReply> reply;
    GRef<JSCContext> context;
    bool ok = false;
    bool is_read = false;
    std::string text;
    std::string error;
};

gboolean on_send_reply(gpointer data) {
    auto* p = static_cast<PendingReply*>(data);
    if (!p->ok) {
        webkit_script_message_reply_return_error_message(p->reply.get(), p->error.c_str());
    } else if (p->is_read) {
        // From bytes, because store text may hold NUL characters.
        auto bytes = GRef<GBytes>::adopt(g_bytes_new(p->text.data(), p->text.size()));
        auto value =
            GRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(p->context.get(), bytes.get()));
        webkit_script_message_reply_return_value(p->reply.get(), value.get());
    } else {
        auto value = GRef<JSCValue>::adopt(jsc_value_new_undefined(p->context.get()));
        webkit_script_message_reply_return_value(p->reply.get(), value.get());
    }
    return G_SOURCE_REMOVE;
}

void on_free_reply(gpointer data) {
    delete static_cast<PendingReply*>(data);
}

// Sends the reply from the main thread, whichever thread the store answered on.
void post_reply(PendingReply* p) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, on_send_reply, p, on_free_reply);
}

// The string property `key`, or nothing when it is missing or not a string.
bool string_property(JSCValue* object, const char* key, std::string& out) {
    auto value = GRef<JSCValue>::adopt(jsc_value_object_get_property(object, key));
    if (!value || !jsc_value_is_string(value.get())) {
        return false;
    }
    auto bytes = GRef<GBytes>::adopt(jsc_value_to_string_as_bytes(value.get()));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    out.assign(data ? data : "", size);
    return true;
}

gboolean on_script_message_with_reply(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer data) {
    auto& store = *static_cast<StoreFiles*>(data);
    auto* pending = new PendingReply;
    pending->reply = GRef<WebKitScriptMessageReply>::ref(reply);
    pending->context = GRef<JSCContext>::ref(jsc_value_get_context(message));
    try {
        std::string op, name, dir, text;
        const bool shaped = jsc_value_is_object(message) && string_property(message, "op", op) &&
                            string_property(message, "name", name) &&
                            string_property(message, "dir", dir);
        if (shaped && op == "read") {
            pending->is_read = true;
            store.read(std::move(name), std::move(dir), [pending](ReadResult r) {
                pending->ok = r.ok;
                pending->text = std::move(r.text);
                pending->error = std::move(r.error);
                post_reply(pending);
            });
        } else if (shaped && op == "write" && string_property(message, "text", text)) {
            store.write(std::move(name), std::move(text), std::move(dir), [pending](WriteResult r) {
                pending->ok = r.ok;
                pending->error = std::move(r.error);
                post_reply(pending);
            });
        } else {
            pending->error = "pellimoHost: malformed request";
            post_reply(pending);
        }
    } catch (const std::exception& e) {
        // Nothing may unwind into WebKit; the call fails instead.
        pending->ok = false;
        pending->error = e.what();
        post_reply(pending);
    }
    return TRUE;  // answered, now or later
}

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, StoreFiles& store)
    : manager_(GRef<WebKitUserContentManager>::ref(manager)), store_(store) {
    const std::string source = bridge_script();
    const char* const allow[] = {"pellimo://app/*", nullptr};
    auto script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    message_ = SignalConnection(manager, "script-message-with-reply-received::pellimoHost",
                                G_CALLBACK(on_script_message_with_reply), &store_);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                           nullptr);
}

Bridge::~Bridge() {
    webkit_user_content_manager_unregister_script_message_handler(manager_.get(), kHandlerName,
                                                                  nullptr);
}

}  // namespace pellimo::gtk
