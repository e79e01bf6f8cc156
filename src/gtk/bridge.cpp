#include "gtk/bridge.h"

#include <string>

namespace pellimo::gtk {

namespace {

// The handler is taken when the script runs, before any script of the page, so later changes to
// window.webkit cannot redirect the calls. WebKit settles the promise with the host's reply.
// The host's messages for the page come as calls of a function the script defines on window,
// which the page cannot replace (see Host::post_page_event).
constexpr const char* kTransport = R"JS(  const handler = window.webkit.messageHandlers.pellimoHost;
  const post = handler.postMessage.bind(handler);
  const listen = (deliver) =>
    Object.defineProperty(window, '__pellimoHostEvent', { value: (message) => deliver(message) });)JS";

// A reply waiting to be sent on the main thread. Created on the main thread, handed to the
// store's worker inside a callback, and released only on the main thread again.
struct PendingReply {
    GRef<WebKitScriptMessageReply> reply;
    GRef<JSCContext> context;
    core::HostAnswer answer;
};

gboolean on_send_reply(gpointer data) {
    auto* p = static_cast<PendingReply*>(data);
    if (!p->answer.ok) {
        webkit_script_message_reply_return_error_message(p->reply.get(), p->answer.error.c_str());
    } else if (p->answer.is_read) {
        // From bytes, because store text may hold NUL characters. The bytes take the text over
        // instead of copying it.
        auto* text = new std::string(std::move(p->answer.text));
        auto bytes = GRef<GBytes>::adopt(g_bytes_new_with_free_func(
            text->data(), text->size(), [](gpointer t) { delete static_cast<std::string*>(t); },
            text));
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

// The string property `key`, or nothing when it is missing or not a string.
std::optional<std::string> string_property(JSCValue* object, std::string_view key) {
    const std::string name(key);
    auto value = GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name.c_str()));
    if (!value || !jsc_value_is_string(value.get())) {
        return std::nullopt;
    }
    auto bytes = GRef<GBytes>::adopt(jsc_value_to_string_as_bytes(value.get()));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
}

// Drops a reference to a JavaScriptCore value on the main thread, where the engine's wrappers of
// the message live.
gboolean on_unref_on_main(gpointer value) {
    g_object_unref(value);
    return G_SOURCE_REMOVE;
}

// A write's text as the engine posted it. The engine's string is turned into UTF-8 bytes only
// when the store carries the write out, on its worker thread: for a large store that is the
// costly step, and a write that a newer one replaced is never converted at all. The engine
// hands over well-formed text (a lone surrogate becomes U+FFFD in the conversion), so the bytes
// are written as they are. The value is released on the main thread.
class EngineText : public WriteText {
  public:
    explicit EngineText(JSCValue* value) : value_(static_cast<JSCValue*>(g_object_ref(value))) {}
    ~EngineText() override {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, on_unref_on_main, value_, nullptr);
    }
    EngineText(const EngineText&) = delete;
    EngineText& operator=(const EngineText&) = delete;
    std::optional<std::string_view> bytes() override {
        if (!bytes_) {
            // JavaScriptCore's API takes the engine's lock for the conversion.
            bytes_ = GRef<GBytes>::adopt(jsc_value_to_string_as_bytes(value_));
            if (!bytes_) {
                return std::nullopt;
            }
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes_.get(), &size));
        return std::string_view(data ? data : "", size);
    }

  private:
    JSCValue* value_;  // one reference, given back on the main thread
    GRef<GBytes> bytes_;
};

// The string property `key` unconverted, or null when it is missing or not a string.
std::shared_ptr<WriteText> text_property(JSCValue* object, std::string_view key) {
    const std::string name(key);
    auto value = GRef<JSCValue>::adopt(jsc_value_object_get_property(object, name.c_str()));
    if (!value || !jsc_value_is_string(value.get())) {
        return nullptr;
    }
    return std::make_shared<EngineText>(value.get());
}

}  // namespace

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
    auto* bridge = static_cast<Bridge*>(self);
    // The references are taken and dropped on the main thread only; the reply function that
    // travels to the store's worker holds a plain pointer and hands it back to the main thread.
    auto* pending = new PendingReply{GRef<WebKitScriptMessageReply>::ref(reply),
                                     GRef<JSCContext>::ref(jsc_value_get_context(message)),
                                     {}};
    core::HostReply send = [pending](core::HostAnswer answer) {
        pending->answer = std::move(answer);
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, on_send_reply, pending,
                                   on_free_reply);
    };
    const bool is_object = jsc_value_is_object(message);
    const core::MessageText text = [message](std::string_view key) {
        return text_property(message, key);
    };
    bridge->handler_(
        is_object, [message](std::string_view key) { return string_property(message, key); },
        std::move(send), text);
    return TRUE;  // answered, now or later
}

Bridge::Bridge(WebKitUserContentManager* manager, Handler handler)
    : manager_(GRef<WebKitUserContentManager>::ref(manager)), handler_(std::move(handler)) {
    const std::string source = core::contract_script(kTransport, /*reports_downloads=*/true,
                                                     kDocumentsSelector, /*prints=*/true);
    const char* const allow[] = {"pellimo://app/*", nullptr};
    auto script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    message_ = SignalConnection(manager, "script-message-with-reply-received::pellimoHost",
                                G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                           nullptr);
}

Bridge::~Bridge() {
    webkit_user_content_manager_unregister_script_message_handler(manager_.get(), kHandlerName,
                                                                  nullptr);
}

}  // namespace pellimo::gtk
