/*
 * Carries console errors and warnings from the web page to the program's log. An injected script
 * wraps the console functions and listens for error events, then posts one string per event, the
 * level word first. The message signal brings that string to the native side, which splits off the
 * level, shortens the text and logs it under the page's own target. Both sides must agree on the
 * handler name and on the "error " and "warn " prefixes.
 */
#include "page_console.h"

#include <webkit2/webkit2.h>

namespace brelmor::shell {
namespace {

constexpr const char* log_target = "brelmor::page";
// The same name is spelled out in the script and in the signal detail; change all three together,
// or messages stop arriving.
constexpr const char* handler_name = "brelmorConsole";
// Counted in bytes of UTF-8, whereas the script's own limit of 4000 counts UTF-16 units.
constexpr size_t max_text = 2000;

// Runs in every page before its own scripts: it keeps the console as it is
// and passes a copy of each error and warning on to the program.
constexpr const char* bridge_script = R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brelmorConsole;
  if (!handler) return;
  const text = (part) => {
    if (part instanceof Error) return part.stack ? `${part}\n${part.stack}` : String(part);
    if (part !== null && typeof part === 'object') {
      try { return JSON.stringify(part); } catch (e) { return String(part); }
    }
    return String(part);
  };
  const post = (level, parts) => {
    try { handler.postMessage(`${level} ${parts.map(text).join(' ')}`.slice(0, 4000)); } catch (e) {}
  };
  for (const level of ['error', 'warn']) {
    const original = console[level];
    console[level] = function (...args) { post(level, args); return original.apply(this, args); };
  }
  addEventListener('error', (e) => {
    const el = e.target;
    if (el && el !== window) post('error', [`Chargement impossible : ${el.currentSrc || el.src || el.href || el.tagName}`]);
    else post('error', [`${e.message} (${e.filename}:${e.lineno}:${e.colno})`]);
  }, true);
  addEventListener('unhandledrejection', (e) => post('error', ['Promesse rejetée sans traitement :', e.reason]));
  document.addEventListener('securitypolicyviolation', (e) =>
    post('error', [`Contenu refusé : ${e.blockedURI} (${e.violatedDirective})`]));
})();)js";

void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;
  // The string is newly allocated and ours to free; page_console_line copies what it keeps, so
  // freeing it before logging is fine.
  gchar* text = jsc_value_to_string(value);
  PageConsoleLine line = page_console_line(text ? text : "");
  g_free(text);
  if (log::enabled(line.level, log_target)) log::emit(line.level, log_target, "Console de la page : " + line.text);
}

}  // namespace

PageConsoleLine page_console_line(std::string_view message) {
  PageConsoleLine out{log::Level::warn, {}};
  if (message.starts_with("error ")) {
    out.level = log::Level::error;
    message.remove_prefix(6);
  } else if (message.starts_with("warn ")) {
    message.remove_prefix(5);
  }
  if (message.size() > max_text) {
    // Cut on a character boundary: never in the middle of a UTF-8 sequence.
    size_t cut = max_text;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    // With a two-byte character at bytes 1999 and 2000, the cut steps back from 2000 to 1999 and
    // drops that character whole. The ellipsis adds three bytes, so the result may slightly exceed
    // max_text.
    out.text = std::string(message.substr(0, cut)) + "…";
  } else {
    out.text = std::string(message);
  }
  return out;
}

void bridge_page_console(WebKitWebView* view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // Connected before the handler is registered, so that no message can arrive without a listener.
  g_signal_connect(manager, "script-message-received::brelmorConsole", G_CALLBACK(on_console_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, handler_name);
  // Injected in the top frame only: the console of an embedded frame is not forwarded.
  WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace brelmor::shell
