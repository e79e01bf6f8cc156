/*
 * Connects the page's script to the store. contract_script builds the script that defines
 * window.pellimoHost; the messages it posts come back through parse_host_request, which reads them
 * by callback and so needs no engine's value type, and serve_host_request passes the resulting
 * HostRequest to a StoreFiles and the result to the reply. page_event_json builds messages for the
 * other direction, which the script dispatches as events. Both sides agree by field names,
 * operation names and two exact error texts, so a change on one side has to be matched on the
 * other.
 */
#include "core/contract.h"

#include "core/json_text.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace pellimo::core {

namespace {

// `post` and `listen` are bound by the transport before this runs, so later changes to the page's
// globals cannot redirect the calls. Engines reject a reply promise with whatever the host gave
// (WebKit with a plain string); the page is promised an Error.
constexpr std::string_view kContractTemplate = R"JS((() => {
  'use strict';
@TRANSPORT@
  const asError = (reason) => (reason instanceof Error ? reason : new Error(String(reason)));
  const send = (message) => {
    for (const key of Object.keys(message)) {
      if (typeof message[key] !== 'string') {
        return Promise.reject(new TypeError('pellimoHost: ' + key + ' must be a string'));
      }
    }
    return post(message).catch((reason) => { throw asError(reason); });
  };
  // A lone surrogate has no UTF-8 form: the engine's conversion of the posted string for the
  // host stops at it, and the file would be cut short there. It becomes U+FFFD first.
  const wellFormed = (text) =>
    typeof text === 'string' && typeof text.isWellFormed === 'function' && !text.isWellFormed()
      ? text.toWellFormed()
      : text;
  const notesFields = ['base', 'generation', 'order', 'keys', 'removed', 'text'];
  const outOfStep = @OUT_OF_STEP@;
  const changedOutside = @CHANGED_OUTSIDE@;
  // A write refused because another program changed the file since this run read it.
  const marked = (error) =>
    error.message === changedOutside ? Object.assign(new Error(changedOutside), { changedOutside: true }) : error;
  const writeNotes = (name, patch, dir) => {
    const message = { op: 'writeNotes', name, dir };
    if (patch !== null && typeof patch === 'object') {
      for (const key of notesFields) {
        if (patch[key] !== undefined) message[key] = key === 'text' ? wellFormed(patch[key]) : patch[key];
      }
    }
    return send(message).then(
      () => undefined,
      (error) => {
        throw error.message === outOfStep ? Object.assign(new Error(outOfStep), { outOfStep: true }) : marked(error);
      });
  };
  // The host's own messages: an object with a string `type` and string fields, dispatched to
  // the page's listeners as an event of that type whose detail holds the fields.
  const events = new EventTarget();
  listen((message) => {
    if (message === null || typeof message !== 'object' || typeof message.type !== 'string') return;
    const detail = {};
    for (const key of Object.keys(message)) {
      if (typeof message[key] === 'string') detail[key] = message[key];
    }
    events.dispatchEvent(new CustomEvent(message.type, { detail: Object.freeze(detail) }));
  });
  // A read's answer is the text, or U+0001, 'L' for a file that was not well-formed UTF-8 (its
  // ill-formed bytes became U+FFFD) or '-', and the text (read_answer_text). A lossy read is
  // announced before it resolves, so that the page keeps the file aside as it is on disk.
  const readText = (name, dir, answer) => {
    const text = String(answer);
    if (text.charCodeAt(0) !== 1) return text;
    if (text.charAt(1) === 'L') {
      events.dispatchEvent(new CustomEvent('lossyread', { detail: Object.freeze({ name, dir }) }));
    }
    return text.slice(2);
  };
  const host = Object.freeze({
    readTextFile: (name, dir) =>
      send({ op: 'read', name, dir }).then((answer) => readText(name, dir, answer)),
    writeTextFile: (name, text, dir) =>
      send({ op: 'write', name, text: wellFormed(text), dir }).then(
        () => undefined,
        (error) => {
          throw marked(error);
        }),
    writeNotes,
    keepAside: (name, dir) => send({ op: 'keepAside', name, dir }).then((kept) => String(kept)),
    conflictCopies: (dir) =>
      send({ op: 'conflictCopies', name: '', dir }).then((names) => String(names).split('\n').filter(Boolean)),
    setAside: (name, dir) => send({ op: 'setAside', name, dir }).then((moved) => String(moved)),
    notifySaving: () => send({ op: 'saving' }).then(() => undefined),
    notifySaved: () => send({ op: 'saved' }).then(() => undefined),@DOWNLOADS@@PRINT@
    addEventListener: (type, listener) => events.addEventListener(type, listener),
    removeEventListener: (type, listener) => events.removeEventListener(type, listener),
    dirs: Object.freeze({ documents: @DOCUMENTS@, own: @OWN@ }),
  });
  Object.defineProperty(window, 'pellimoHost', { value: host, enumerable: true });
})();
)JS";

// Replaces the first occurrence only. The marker has to be present: otherwise find gives npos, and
// std::string::replace throws std::out_of_range for it.
void replace_marker(std::string& text, std::string_view marker, std::string_view with) {
    const auto at = text.find(marker);
    text.replace(at, marker.size(), with);
}

// The answer is the saved name, a line feed and the folder; a saved name has no line feed.
constexpr std::string_view kWatchDownload = R"JS(
    watchDownload: (url) =>
      send({ op: 'download', url }).then((answer) => {
        const text = String(answer);
        const cut = text.indexOf('\n');
        return Object.freeze({ name: text.slice(0, cut), folder: text.slice(cut + 1) });
      }),)JS";

// The host opens its print dialog for the page as it stands (its print styles show the open note);
// the promise settles once the dialog is up, not when anything is printed.
constexpr std::string_view kPrint = R"JS(
    print: () => send({ op: 'print' }).then(() => undefined),)JS";

}  // namespace

// Builds one flat JSON object, type first: type "copied" with a field name = a gives
// {"type":"copied","name":"a"}. The values are strings because the script's listener copies only
// string fields into the event's detail. A field called type would write that key twice.
std::string page_event_json(std::string_view type,
                            const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "{\"type\":" + json_string(type);
    for (const auto& [key, value] : fields) {
        out += ',' + json_string(key) + ':' + json_string(value);
    }
    out += '}';
    return out;
}

// transport is JavaScript source placed inside the script's function; it has to define
// post(message), which returns a promise, and listen(handler). documents reaches the page as
// dirs.documents, for use as a dir argument.
std::string contract_script(std::string_view transport, bool reports_downloads,
                            std::string_view documents, bool prints) {
    std::string script(kContractTemplate);
    // Without the feature the marker becomes nothing, so the host object has no such method and
    // the page can test for it; print is handled the same way.
    replace_marker(script, "@DOWNLOADS@", reports_downloads ? kWatchDownload : "");
    replace_marker(script, "@PRINT@", prints ? kPrint : "");
    // The selector is a plain identifier; quoting it is all JavaScript needs.
    replace_marker(script, "@DOCUMENTS@", "'" + std::string(documents) + "'");
    replace_marker(script, "@OWN@", "'" + std::string(kOwnCopySelector) + "'");
    // The script tells these two refusals from other errors by comparing the whole message, so the
    // host's error text has to equal the constant exactly. Nothing is escaped here: a single
    // quote, backslash or line break in a constant would break the script's literal.
    replace_marker(script, "@OUT_OF_STEP@", "'" + std::string(kNotesOutOfStep) + "'");
    replace_marker(script, "@CHANGED_OUTSIDE@", "'" + std::string(kChangedOutside) + "'");
    // Filled in last because it lands near the top of the script: the later calls would search it
    // too, and a marker name inside the transport would be replaced instead of the template's own.
    replace_marker(script, "@TRANSPORT@", transport);
    return script;
}

// Gives nullopt when a required field is missing or the op is unknown, which serve_host_request
// answers as malformed. text_field, when not null, fetches the text as a ready write body instead
// of through field. The ops without a file are settled first, as the others need name and dir.
std::optional<HostRequest> parse_host_request(bool is_object, const MessageField& field,
                                              const MessageText* text_field) {
    if (!is_object) {
        return std::nullopt;
    }
    auto op = field("op");
    if (!op) {
        return std::nullopt;
    }
    HostRequest request;
    if (*op == "saving" || *op == "saved") {
        request.op = *op == "saving" ? HostRequest::Op::Saving : HostRequest::Op::Saved;
        return request;
    }
    if (*op == "print") {
        request.op = HostRequest::Op::Print;
        return request;
    }
    if (*op == "download") {
        auto url = field("url");
        if (!url) {
            return std::nullopt;
        }
        request.op = HostRequest::Op::Download;
        request.name = std::move(*url);
        return request;
    }
    auto name = field("name");
    auto dir = field("dir");
    // Presence is asked for, not content: for conflictCopies the script sends an empty name, which
    // passes here and is not used when the request is served.
    if (!name || !dir) {
        return std::nullopt;
    }
    request.name = std::move(*name);
    request.dir = std::move(*dir);
    if (*op == "read") {
        request.op = HostRequest::Op::Read;
        return request;
    }
    if (*op == "keepAside") {
        request.op = HostRequest::Op::KeepAside;
        return request;
    }
    if (*op == "conflictCopies") {
        request.op = HostRequest::Op::ListCopies;
        return request;
    }
    if (*op == "setAside") {
        request.op = HostRequest::Op::SetAside;
        return request;
    }
    if (*op == "writeNotes") {
        request.op = HostRequest::Op::WriteNotes;
        auto base = field("base");
        auto generation = field("generation");
        auto keys = field("keys");
        // A patch needs these three; order and removed may be missing, since the script leaves out
        // undefined patch fields, and are passed on as they are.
        if (!base || !generation || !keys) {
            return std::nullopt;
        }
        request.notes = NotesPatch{std::move(*base), std::move(*generation), field("order"),
                                   std::move(*keys), field("removed")};
        // Notes are served with their text from body alone, so a plain text field is wrapped here,
        // whereas a write keeps it in request.text.
        if (text_field) {
            request.body = (*text_field)("text");
        } else if (auto text = field("text")) {
            request.body = make_write_text(std::move(*text));
        }
        if (!request.body) {
            return std::nullopt;
        }
        return request;
    }
    if (*op == "write") {
        request.op = HostRequest::Op::Write;
        // Either body or text is filled, and serve_host_request chooses the store's write overload
        // by whether body is set. When text_field is given and finds nothing, the message is
        // refused without trying field.
        if (text_field) {
            request.body = (*text_field)("text");
            if (!request.body) {
                return std::nullopt;
            }
            return request;
        }
        auto text = field("text");
        if (!text) {
            return std::nullopt;
        }
        request.text = std::move(*text);
        return request;
    }
    return std::nullopt;
}

namespace {

// The reply, shared between the store's callback and the error path, and answered only once
// whichever of them comes first.
class OnceReply {
  public:
    explicit OnceReply(HostReply reply) : reply_(std::move(reply)) {}
    void operator()(HostAnswer answer) {
        // test_and_set returns the earlier value, so just the first caller sees false, even if two
        // threads answer at once. The flag is set before reply_ runs: should reply_ throw inside
        // serve_host_request's try block, the second answer from its handler is dropped.
        if (!answered_.test_and_set()) {
            reply_(std::move(answer));
        }
    }

  private:
    HostReply reply_;
    std::atomic_flag answered_;
};

}  // namespace

// Marks a text only where the page needs it. A lossy "ab" becomes U+0001, L, ab. A well-formed
// text that itself begins with U+0001 gets U+0001 and a dash in front; readText drops those two
// characters and has the original again, while without them it would cut into the text.
std::string read_answer_text(std::string text, bool lossy) {
    if (!lossy && (text.empty() || text[0] != '\x01')) {
        return text;
    }
    // A hex escape takes in every hex digit after it, so the mark that follows \x01 must not be
    // one; L and the dash end it.
    text.insert(0, lossy ? "\x01L" : "\x01-");
    return text;
}

// The answer comes through reply, from the store's callback or at once for requests the store has
// no part in. The request's strings are moved into the store call, so nothing may read them
// afterwards.
void serve_host_request(StoreFiles& store, std::optional<HostRequest> request, HostReply reply) {
    auto shared = std::make_shared<OnceReply>(std::move(reply));
    try {
        // Saving and Saved have no branch of their own: they fall to the one for ops other than
        // Write, which answers success without doing anything. A new op therefore needs a branch
        // before that one.
        if (!request) {
            (*shared)(HostAnswer{false, false, {}, std::string(kMalformedRequest)});
        } else if (request->op == HostRequest::Op::Read) {
            store.read(std::move(request->name), std::move(request->dir), [shared](ReadResult r) {
                (*shared)(HostAnswer{r.ok, true, read_answer_text(std::move(r.text), r.lossy),
                                     std::move(r.error)});
            });
        } else if (request->op == HostRequest::Op::KeepAside) {
            store.keep_aside(
                std::move(request->name), std::move(request->dir), [shared](KeepAsideResult r) {
                    (*shared)(HostAnswer{r.ok, true, std::move(r.kept_name), std::move(r.error)});
                });
        } else if (request->op == HostRequest::Op::Print) {
            // Printing is the backend's (HostCore); the store has no part.
            (*shared)(HostAnswer{false, false, {}, "pellimoHost: printing is not offered"});
        } else if (request->op == HostRequest::Op::ListCopies) {
            // Each name ends in a line feed, so a and b go out as "a\nb\n"; the script splits
            // there and drops the empty last piece. No copies give an empty text and so an empty
            // list. A name that conflict_copy_of accepts holds no line feed.
            store.list_conflict_copies(std::move(request->dir),
                                       [shared](std::vector<std::string> names) {
                                           std::string joined;
                                           for (const auto& name : names) {
                                               joined += name + "\n";
                                           }
                                           (*shared)(HostAnswer{true, true, std::move(joined), {}});
                                       });
        } else if (request->op == HostRequest::Op::SetAside) {
            store.set_aside(
                std::move(request->name), std::move(request->dir), [shared](KeepAsideResult r) {
                    (*shared)(HostAnswer{r.ok, true, std::move(r.kept_name), std::move(r.error)});
                });
        } else if (request->op == HostRequest::Op::Download) {
            // Downloads are the backend's (HostCore); the store knows none.
            (*shared)(HostAnswer{false, false, {}, "pellimoHost: downloads are not reported"});
        } else if (request->op == HostRequest::Op::WriteNotes) {
            store.write_notes(std::move(request->name), std::move(request->notes),
                              std::move(request->body), std::move(request->dir),
                              [shared](WriteResult r) {
                                  (*shared)(HostAnswer{r.ok, false, {}, std::move(r.error)});
                              });
        } else if (request->op != HostRequest::Op::Write) {
            // The saving notices are the closing sequence's (HostCore); the store has no part.
            (*shared)(HostAnswer{true, false, {}, {}});
        } else {
            // Shared by both forms of write below; only one of them runs, so it can be moved into
            // either.
            auto done = [shared](WriteResult r) {
                (*shared)(HostAnswer{r.ok, false, {}, std::move(r.error)});
            };
            if (request->body) {
                store.write(std::move(request->name), std::move(request->body),
                            std::move(request->dir), std::move(done));
            } else {
                store.write(std::move(request->name), std::move(request->text),
                            std::move(request->dir), std::move(done));
            }
        }
    } catch (const std::exception& e) {
        // Nothing may unwind into the web engine; the call fails instead.
        (*shared)(HostAnswer{false, false, {}, e.what()});
    }
}

}  // namespace pellimo::core
