// The web view: our own secure veltrix:// scheme answering from the embedded table, the bridge
// that lets the page call commands, and the policy that keeps the page on our scheme.
#include <cstring>

#include "app/assets.h"
#include "app/command_table.h"
#include "app/open_url.h"
#include "shell/internal.h"
#include "util/text.h"

namespace veltrix::shell {

namespace {

// Injected into the top frame before any page script. Every call gets exactly one answer.
constexpr const char* kBridgeScript = R"JS(
(() => {
  if (window.__VELTRIX__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veltrix;
  const listeners = new Map();
  let nextId = 1;
  const asText = (e) => (typeof e === 'string' ? e : e && e.message ? e.message : String(e));
  function invoke(name, args) {
    if (!handler) return Promise.reject('Veltrix native bridge is not available');
    let message;
    try {
      message = { name: String(name), args: args === undefined || args === null ? {} : args };
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return handler.postMessage(message).then(
      (answer) => {
        if (answer && Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
        return answer ? answer.ok : null;
      },
      (e) => { throw asText(e); }
    );
  }
  function listen(event, cb) {
    const id = nextId++;
    let group = listeners.get(event);
    if (!group) listeners.set(event, (group = new Map()));
    group.set(id, cb);
    return Promise.resolve(() => { group.delete(id); });
  }
  Object.defineProperty(window, '__VELTRIX_EVENT__', {
    value: (event, payload) => {
      const group = listeners.get(event);
      if (!group) return;
      for (const cb of [...group.values()]) {
        try { cb(payload); } catch (e) { console.error(e); }
      }
    }
  });
  Object.defineProperty(window, '__VELTRIX__', { value: Object.freeze({ invoke, listen }) });
})();
)JS";

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!text::starts_with(uri ? uri : "", std::string(kOrigin) + "/")) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const assets::Asset* asset = assets::lookup(path ? path : "/");
  auto body = asset ? assets::decompress(*asset) : Result<std::string>(make_error("no UI in this build"));
  if (!body.ok()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, body.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* plain = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(plain->data(), plain->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, plain);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string mime(assets::mime_type(asset->key));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  Shell& s = shell();
  webkit_script_message_reply_ref(reply);
  if (!s.view || !is_own_page(s.view)) {
    reply_err(reply, "calls are accepted only from the application's own page");
    return TRUE;
  }
  char* text = jsc_value_to_json(message, 0);
  auto parsed = json::parse(text ? text : "null");
  g_free(text);
  if (!parsed.ok() || !parsed->is_object() || !parsed->contains("name") || !(*parsed)["name"].is_string()) {
    reply_err(reply, "malformed command call");
    return TRUE;
  }
  std::string name = (*parsed)["name"].get<std::string>();
  const json::Json& args = parsed->contains("args") ? (*parsed)["args"] : json::Json::object();
  if (text::starts_with(name, "shell:")) {
    run_shell_service(s, name, args, reply);
    return TRUE;
  }
  if (!args.is_object()) {
    reply_err(reply, "invalid args for command " + name + ": expected an object");
    return TRUE;
  }
  app::Outcome outcome = app::dispatch_command(name, args, s);
  switch (outcome.kind) {
    case app::Outcome::Kind::declined: reply_err(reply, app::unknown_command_text(name)); break;
    case app::Outcome::Kind::ok: reply_ok(reply, outcome.value); break;
    case app::Outcome::Kind::error: reply_err(reply, outcome.error); break;
  }
  return TRUE;
}

bool is_own_uri(const char* uri) { return uri && text::starts_with(uri, std::string(kOrigin) + "/"); }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving our scheme, or a new window: refused. A link the user clicked goes to the
  // system's handler instead, if it is one we open at all.
  bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                 webkit_navigation_action_is_user_gesture(action);
  if (clicked && uri && app::is_openable_external_url(uri)) (void)app::open_url(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page's own window.close() is ignored; an automation session closing its one browsing
// context is the end of the app it started.
void on_view_close(WebKitWebView*, gpointer) {
  if (shell().automation) g_application_quit(G_APPLICATION(shell().gtk_app));
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return shell().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell().context->product_name.c_str());
  const auto& v = shell().context->version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

bool is_own_page(WebKitWebView* view) { return is_own_uri(webkit_web_view_get_uri(view)); }

WebKitWebView* create_web_view(Shell& s) {
  // A fixed data folder keeps localStorage across runs.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "veltrix", "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "veltrix", "webview", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(ctx, "veltrix", serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "veltrix");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "veltrix");

  if (s.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::veltrix", G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "veltrix", nullptr);

  WebKitSettings* settings = webkit_settings_new();
#ifdef VELTRIX_DEVTOOLS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content,
                                            "settings", settings, "is-controlled-by-automation", s.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(ctx);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  return view;
}

namespace {

// Replies are serialised and sent to the web process, so any context can make them; one
// long-lived context on the main thread avoids making a VM per call.
void reply_with(WebKitScriptMessageReply* reply, const json::Json& wrapped) {
  static JSCContext* ctx = jsc_context_new();
  std::string text = json::compact(wrapped);
  JSCValue* v = jsc_value_new_from_json(ctx, text.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(reply);
}

}  // namespace

void reply_ok(WebKitScriptMessageReply* reply, const json::Json& value) {
  json::Json wrapped = json::Json::object();
  wrapped["ok"] = value;
  reply_with(reply, wrapped);
}

void reply_err(WebKitScriptMessageReply* reply, const std::string& text) {
  json::Json wrapped = json::Json::object();
  wrapped["err"] = text;
  reply_with(reply, wrapped);
}

}  // namespace veltrix::shell
