// Callback objects for the web engine: each is a COM object with the four slots every WebView2
// handler has (QueryInterface, AddRef, Release, Invoke) and a C++ function behind Invoke.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <utility>

namespace pellimo::win {

// `Interface` is the handler type the engine expects (an opaque struct from webview2.h); `Args`
// are Invoke's parameters after the object itself. The object starts with its vtable pointer,
// which is all the engine looks at.
template <class Interface, class... Args>
class Handler {
  public:
    using Function = std::function<HRESULT(Args...)>;

    // A new handler with one reference, owned by the caller (pass it on, then release()).
    static Handler* create(const GUID& iid, Function function) {
        return new Handler(iid, std::move(function));
    }

    Interface* get() { return reinterpret_cast<Interface*>(this); }
    void release() { Release(this); }

  private:
    struct Vtbl {
        HRESULT(STDMETHODCALLTYPE* QueryInterface)(Handler*, REFIID, void**);
        ULONG(STDMETHODCALLTYPE* AddRef)(Handler*);
        ULONG(STDMETHODCALLTYPE* Release)(Handler*);
        HRESULT(STDMETHODCALLTYPE* Invoke)(Handler*, Args...);
    };

    Handler(const GUID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

    static HRESULT STDMETHODCALLTYPE QueryInterface(Handler* self, REFIID riid, void** out) {
        if (!out) {
            return E_POINTER;
        }
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, self->iid_)) {
            AddRef(self);
            *out = self;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE AddRef(Handler* self) { return ++self->refs_; }
    static ULONG STDMETHODCALLTYPE Release(Handler* self) {
        const ULONG left = --self->refs_;
        if (left == 0) {
            delete self;
        }
        return left;
    }
    static HRESULT STDMETHODCALLTYPE Invoke(Handler* self, Args... args) {
        // No exception may unwind into the engine.
        try {
            return self->function_(args...);
        } catch (const std::exception&) {
            return E_FAIL;
        }
    }

    static constexpr Vtbl kVtbl = {&QueryInterface, &AddRef, &Release, &Invoke};

    const Vtbl* vtbl_ = &kVtbl;  // first: the engine calls through it
    std::atomic<ULONG> refs_{1};
    GUID iid_;
    Function function_;
};

}  // namespace pellimo::win
