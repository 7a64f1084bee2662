// The web view: our own secure veltrix:// scheme answering from the embedded table, the bridge
// that lets the page call commands, and the policy that keeps the page on our scheme.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/assets.h"
#include "core/call.h"
#include "core/open_url.h"
#include "shell/internal.h"
#include "util/json.h"
#include "util/serial_worker.h"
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
      (text) => {
        const answer = typeof text === 'string' ? JSON.parse(text) : text;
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

// Bench seam only: once the Overview's three counters show a project's figures, the frame that
// paints them is reported (two animation frames on, as the page reports its first paint) as the
// "counters" mark with "specs/changes/archived".
constexpr const char* kBenchCountersScript = R"JS(
(() => {
  const value = (stat) => {
    const el = document.querySelector(`[data-stat="${stat}"] .stat-value`);
    return el ? el.textContent.trim() : '';
  };
  const observer = new MutationObserver(() => {
    const figures = ['specs', 'changes', 'archived'].map(value);
    if (!figures.every((v) => v !== '' && v !== '0')) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() =>
      window.__VELTRIX__.invoke('shell:first_paint', { mark: 'counters', detail: figures.join('/') }).catch(() => {})));
  });
  observer.observe(document, { subtree: true, childList: true, characterData: true });
})();
)JS";

void serve_asset_now(WebKitURISchemeRequest* request) {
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
  GBytes* bytes = g_bytes_new_with_free_func(
      plain->data(), plain->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, plain);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string mime(assets::mime_type(asset->key));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  try {
    serve_asset_now(request);
  } catch (const std::exception& e) {
    log_callback_exception("serving an asset", &e);
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

struct Call {
  std::string name;
  json::Json args;
};

// The call's name and arguments, or the text it is refused with.
Result<Call> read_call(JSCValue* message) {
  Shell& s = shell();
  if (!s.view || !is_own_page(s.view)) return make_error("calls are accepted only from the application's own page");
  char* text = jsc_value_to_json(message, 0);
  auto parsed = json::parse(text ? text : "null");
  g_free(text);
  if (!parsed.ok() || !parsed->is_object() || !parsed->contains("name") || !(*parsed)["name"].is_string())
    return make_error("malformed command call");
  Call call{(*parsed)["name"].get<std::string>(), json::Json::object()};
  if (parsed->contains("args")) call.args = std::move((*parsed)["args"]);
  if (!text::starts_with(call.name, "shell:") && !call.args.is_object())
    return make_error("invalid args for command " + call.name + ": expected an object");
  return call;
}

Result<Call> read_call_guarded(JSCValue* message) {
  try {
    return read_call(message);
  } catch (const std::exception& e) {
    log_callback_exception("reading a bridge call", &e);
    return make_error(std::string("could not read the call: ") + e.what());
  } catch (...) {
    log_callback_exception("reading a bridge call", nullptr);
    return make_error("could not read the call");
  }
}

// One bridge call waiting for its answer: WebKit's reply and the script context the call arrived
// in. The answer is built in that context, never in an engine of our own, whose values WebKit's
// serialiser does not expect (that crashed the process after about a megabyte of answers).
// Main thread only; answer_page answers it once and frees it.
struct PageReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// {"ok": value} or {"err": text}, sent as JSON text that the page's bridge parses.
void answer_page(PageReply* page, const Result<json::Json>& answer) {
  json::Json wrapped = json::Json::object();
  if (answer.ok()) wrapped["ok"] = answer.value();
  else wrapped["err"] = answer.error();
  std::string text = json::compact(wrapped);
  JSCValue* v = jsc_value_new_string(page->context, text.c_str());
  webkit_script_message_reply_return_value(page->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(page->reply);
  g_object_unref(page->context);
  delete page;
}

// The call's Reply: it may be answered on any thread, and the answer hops to the main loop, the
// only place WebKit's reply may be touched (at once when it is answered there).
core::Reply page_reply(std::string name, PageReply* page) {
  return core::Reply(std::move(name), [page](Result<json::Json> answer) {
    post_to_main([page, answer = std::move(answer)] { answer_page(page, answer); });
  });
}

// Commands that only ask an outside program about itself: they read and write no project
// state, and a login shell can take seconds to answer, so they run beside the command thread
// instead of holding back every call the page makes after them.
bool is_outside_probe(std::string_view name) { return name == "detect_openspec_cli"; }

// Commands run on the command thread so a slow one never holds the window.
void run_command(Call call, core::Reply reply) {
  const bool probe = is_outside_probe(call.name);
  // A queued job must be copyable; its reply is shared by the copies and answers, if the job is
  // dropped unrun at exit, as it goes.
  auto held = std::make_shared<core::Reply>(std::move(reply));
  auto job = [call = std::move(call), held] { shell().run_command(call.name, call.args, shell(), std::move(*held)); };
  if (probe) post_probe(std::move(job));
  else post_command(std::move(job));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* webkit_reply,
                           gpointer) {
  auto* page = new PageReply{webkit_script_message_reply_ref(webkit_reply),
                             JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  Result<Call> call = read_call_guarded(message);
  // From here on every path answers: the reply answers the internal error itself if it is
  // dropped or an exception unwinds past it.
  core::Reply reply = page_reply(call.ok() ? call->name : std::string(), page);
  if (!call.ok()) {
    reply.err(call.error());
    return TRUE;
  }
  // The reply goes with the call; an exception that leaves the runner has made it answer already.
  try {
    Shell& s = shell();
    if (text::starts_with(call->name, "shell:")) s.run_service(call->name, call->args, s, std::move(reply));
    else run_command(std::move(*call), std::move(reply));
  } catch (const std::exception& e) {
    log_callback_exception("a bridge call", &e);
  } catch (...) {
    log_callback_exception("a bridge call", nullptr);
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
  if (clicked && uri && core::is_openable_external_url(uri)) (void)core::open_url(uri);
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
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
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
  if (const char* bench = std::getenv("VELTRIX_BENCH_PAINT_FILE"); bench && *bench) {
    script = webkit_user_script_new(kBenchCountersScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  g_signal_connect(content, "script-message-with-reply-received::veltrix", G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "veltrix", nullptr);

  WebKitSettings* settings = webkit_settings_new();
#ifdef VELTRIX_DEVTOOLS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content,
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

util::SerialWorker*& command_worker() {
  static util::SerialWorker* worker = nullptr;
  return worker;
}

util::SerialWorker*& probe_worker() {
  static util::SerialWorker* worker = nullptr;
  return worker;
}

}  // namespace

void post_command(std::function<void()> job) {
  // Made on the main thread at the first call; only the main thread posts and stops.
  auto*& worker = command_worker();
  if (!worker) worker = new util::SerialWorker();
  worker->post(std::move(job));
}

void post_probe(std::function<void()> job) {
  auto*& worker = probe_worker();
  if (!worker) worker = new util::SerialWorker();
  worker->post(std::move(job));
}

void stop_commands() {
  if (auto*& worker = command_worker()) worker->stop();
  // A probe writes nothing, but it is let finish too: its time limit bounds the wait.
  if (auto*& worker = probe_worker()) worker->stop();
}

void log_callback_exception(const char* where, const std::exception* e) {
  g_printerr("veltrix: %s failed: %s\n", where, e ? e->what() : "unknown exception");
}

}  // namespace veltrix::shell
