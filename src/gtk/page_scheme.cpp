/*
 * Answers the web view's requests for the custom page scheme from one HTML page compiled into the
 * program as a GResource. The bundle must be registered before the first request, or the lookup
 * finds nothing and the load ends in an error. Each request passes an exact address check, then
 * finishes once, with either the page bytes or a not-found error.
 */
#include "gtk/page_scheme.h"

#include <gio/gio.h>

#include <cstring>

#include "gtk/gref.h"

extern "C" void pellimo_register_resource(void);

namespace pellimo::gtk {

namespace {

// Under the resource path of the application id (the build passes it).
constexpr const char* kPageResource = PELLIMO_RESOURCE_PREFIX "/page/index.html";

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    // Only the one page: the host part, the path and no query. A fragment never reaches here.
    GErrorPtr parse_error;
    GError* raw = nullptr;
    // An address that does not parse leaves uri null, which makes is_page false and takes the same
    // not-found path.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, &raw);
    parse_error.reset(raw);
    // Absent parts come back as null, or -1 for the port, so app/index.html?x=1 and
    // app:80/index.html are both refused. The getters return strings owned by uri, so the
    // comparisons must finish before the unref.
    const bool is_page = uri && g_strcmp0(g_uri_get_host(uri), "app") == 0 &&
                         g_strcmp0(g_uri_get_path(uri), "/index.html") == 0 &&
                         g_uri_get_query(uri) == nullptr && g_uri_get_userinfo(uri) == nullptr &&
                         g_uri_get_port(uri) == -1;
    if (uri) {
        g_uri_unref(uri);
    }
    if (!is_page) {
        fail(request, G_IO_ERROR_NOT_FOUND, "not found");
        return;
    }
    GError* lookup_raw = nullptr;
    GRef<GBytes> page = GRef<GBytes>::adopt(
        g_resources_lookup_data(kPageResource, G_RESOURCE_LOOKUP_FLAGS_NONE, &lookup_raw));
    GErrorPtr lookup_error(lookup_raw);
    if (!page) {
        fail(request, G_IO_ERROR_NOT_FOUND, lookup_error ? lookup_error->message : "no page");
        return;
    }
    const auto size = static_cast<gint64>(g_bytes_get_size(page.get()));
    // The stream holds its own reference to the bytes, so they outlive this function while WebKit
    // is still reading.
    auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(page.get()));
    auto response =
        GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), "text/html; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_resources() {
    // The static initializer runs once per process, so constructing a second Host does not
    // register the bundle again.
    static const bool once = [] {
        pellimo_register_resource();
        return true;
    }();
    (void)once;
}

void register_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace pellimo::gtk
