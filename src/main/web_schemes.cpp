/*
 * Registers the filmwick and diary-image schemes with WebKit and answers their requests. Each
 * handler takes plain text from WebKit's request, gets a WebAnswer from answer_page_asset or
 * serve_poster, and passes it to finish, which completes the request. Only the poster handler uses
 * the diary, through the SharedDiary given at registration.
 */
#include "main/web_schemes.h"

#include "main/page_assets.h"
#include "main/poster.h"

namespace filmwick {

namespace {

void finish(WebKitURISchemeRequest* request, WebAnswer answer) {
    gsize size = answer.body.size();
    // The body moves to the heap so that GBytes can use its characters without a copy; it is
    // deleted when the last reference to the bytes goes. The size is taken before the move, which
    // may empty answer.body.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, [](gpointer data) {
        delete static_cast<std::string*>(data);
    }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    if (!answer.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    if (!answer.headers.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The response takes over the headers, so they are not freed here.
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// A string_view must not be built from a null pointer, so null becomes empty.
std::string_view text_or_empty(const gchar* text) { return text ? std::string_view(text) : std::string_view(); }

void serve_page_asset(WebKitURISchemeRequest* request, gpointer) {
    std::string host;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
        // Copied into host, because the text belongs to the GUri freed next. A URI that fails to
        // parse leaves host empty.
        host = text_or_empty(g_uri_get_host(uri));
        g_uri_unref(uri);
    }
    finish(request, answer_page_asset(host, text_or_empty(webkit_uri_scheme_request_get_path(request))));
}

void serve_poster_request(WebKitURISchemeRequest* request, gpointer shared) {
    finish(request, serve_poster(*static_cast<SharedDiary*>(shared),
                                 text_or_empty(webkit_uri_scheme_request_get_path(request))));
}

}  // namespace

void register_web_schemes(WebKitWebContext* context, SharedDiary& shared) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that the page is a secure context (the clipboard needs one)
    // and its posters are no mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, "filmwick");
    webkit_security_manager_register_uri_scheme_as_secure(security, "diary-image");
    webkit_web_context_register_uri_scheme(context, "filmwick", serve_page_asset, nullptr, nullptr);
    // The address of shared comes back to serve_poster_request untyped, so the cast there must
    // name the same type.
    webkit_web_context_register_uri_scheme(context, "diary-image", serve_poster_request, &shared, nullptr);
}

}  // namespace filmwick
