// Owners for GLib-allocated things, so that every path out of a function releases them.
#pragma once

#include <glib-object.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <memory>
#include <utility>

namespace pellimo::gtk {

// How GRef takes and drops a reference; GObject unless a type says otherwise.
template <typename T>
struct GRefTraits {
    // Sinks a floating reference (a new widget) and adds a plain one otherwise.
    static void ref(T* p) { g_object_ref_sink(p); }
    static void unref(T* p) { g_object_unref(p); }
};
template <>
struct GRefTraits<WebKitScriptMessageReply> {
    static void ref(WebKitScriptMessageReply* p) { webkit_script_message_reply_ref(p); }
    static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};
template <>
struct GRefTraits<WebKitScriptDialog> {
    static void ref(WebKitScriptDialog* p) { webkit_script_dialog_ref(p); }
    static void unref(WebKitScriptDialog* p) { webkit_script_dialog_unref(p); }
};
template <>
struct GRefTraits<GBytes> {
    static void ref(GBytes* p) { g_bytes_ref(p); }
    static void unref(GBytes* p) { g_bytes_unref(p); }
};

// One strong reference. adopt() takes over a reference the caller already owns (a "transfer
// full" return); ref() adds one of its own (a borrowed pointer, or a floating widget, whose
// floating reference it sinks).
template <typename T>
class GRef {
  public:
    GRef() = default;
    ~GRef() { reset(); }
    GRef(const GRef& other) : p_(other.p_) {
        if (p_) {
            GRefTraits<T>::ref(p_);
        }
    }
    GRef(GRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    static GRef adopt(T* p) {
        GRef r;
        r.p_ = p;
        return r;
    }
    static GRef ref(T* p) {
        if (p) {
            GRefTraits<T>::ref(p);
        }
        return adopt(p);
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            GRefTraits<T>::unref(p);
        }
    }

  private:
    T* p_ = nullptr;
};

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
// A g_malloc'd string.
using GChars = std::unique_ptr<char, GFree>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// A signal handler that is disconnected when its owner goes, unless the instance went first.
class SignalConnection {
  public:
    SignalConnection() = default;
    template <typename Instance>
    SignalConnection(Instance* instance, const char* signal, GCallback callback, gpointer data)
        : instance_(G_OBJECT(instance)) {
        handler_ = g_signal_connect(instance_, signal, callback, data);
        g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    }
    ~SignalConnection() { disconnect(); }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = other.instance_;
            handler_ = other.handler_;
            if (instance_) {
                g_object_remove_weak_pointer(instance_,
                                             reinterpret_cast<gpointer*>(&other.instance_));
                g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
            }
            other.instance_ = nullptr;
            other.handler_ = 0;
        }
        return *this;
    }
    void disconnect() {
        if (instance_) {
            g_signal_handler_disconnect(instance_, handler_);
            g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
            instance_ = nullptr;
        }
    }

  private:
    GObject* instance_ = nullptr;
    gulong handler_ = 0;
};

}  // namespace pellimo::gtk
