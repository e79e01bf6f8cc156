// window.pellimoHost, the page's only way to the disk: the script that defines it and the
// requests it sends, whatever channel carries them between the page and the host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store_files.h"

namespace pellimo::core {

// The script that defines window.pellimoHost. It must run before any script of the page, in
// the page's main frame only. `transport` is JavaScript that declares
//     const post = (message) => Promise;
//     const listen = (deliver) => void;
// `post` sends one request object (all of its values strings) to the host and settles with the
// host's answer; `listen` hands over the function that the transport calls with each message
// the host sends the page (page_event_json), in the order sent. The script checks the
// arguments, posts, and turns every rejection into an Error.
// With `reports_downloads` (a backend that tells how each download ended) it also defines
// `watchDownload(url)`: a Promise of {name, folder} of the file that the download started from
// `url` was saved as, rejected with an Error when the download failed. Without it the member is
// absent and the page keeps to what it can do without.
// `documents` is the selector of the Documents folder the script names (a test may use another).
// With `prints` (a backend with a print dialog) it also defines `print()`: opens the host's print
// dialog for the page; a Promise that resolves once the dialog is up, rejected when it cannot
// be. Without it the page prints through window.print().
std::string contract_script(std::string_view transport, bool reports_downloads = false,
                            std::string_view documents = kDocumentsSelector, bool prints = false);

// A message of the host for the page: {"type": type, name: value, ...} as JSON text, which is a
// JavaScript expression too. The page's listeners of `type` (pellimoHost.addEventListener) get
// an event whose detail holds the fields.
std::string page_event_json(std::string_view type,
                            const std::vector<std::pair<std::string, std::string>>& fields = {});

// One request of the page, checked for shape.
struct HostRequest {
    // Saving and Saved are the page's notices around the save it makes when it is hidden.
    // Download asks how the download started from `name` (its address) ended.
    // WriteNotes is a write of the notes file as a patch of its pieces (`notes`, with the set
    // pieces' texts in `body`).
    // Print asks the backend for its print dialog.
    // ListCopies asks for the conflict copies beside the store files, SetAside moves one that
    // has been merged out of their way.
    enum class Op {
        Read,
        Write,
        WriteNotes,
        KeepAside,
        ListCopies,
        SetAside,
        Saving,
        Saved,
        Download,
        Print
    };
    Op op = Op::Read;
    std::string name;
    std::string dir;
    std::string text;  // writes only
    // Writes only: the text as the backend holds it, made into bytes on the store's worker
    // thread; when set, it is written instead of `text`.
    std::shared_ptr<WriteText> body = nullptr;
    NotesPatch notes{};  // WriteNotes only
};

// Reads one property of the posted message: its value when it is present and a string, else
// nothing. Each backend reads its own engine's message representation through this.
using MessageField = std::function<std::optional<std::string>(std::string_view key)>;

// Reads the text of a write from the posted message without converting it: null when it is
// missing or not a string. A backend whose engine string would be costly to convert where the
// message arrives offers this; the conversion then happens on the store's worker thread.
using MessageText = std::function<std::shared_ptr<WriteText>(std::string_view key)>;

// The request in a posted message, or nothing when the message is not an object or its fields
// are missing or of the wrong type: {op: 'read', name, dir}, {op: 'write', name, text, dir},
// {op: 'writeNotes', name, dir, base, generation, keys, text, order?, removed?} (NotesPatch),
// {op: 'keepAside', name, dir}, {op: 'download', url}, {op: 'print'}, {op: 'saving'} or
// {op: 'saved'}. With
// `text`, a write's text is taken through it (into `body`) instead of through `field`.
std::optional<HostRequest> parse_host_request(bool is_object, const MessageField& field,
                                              const MessageText* text = nullptr);

// What the host answers: a read resolves with text (read_answer_text), keepAside with the kept
// file's name, a write and a notice with undefined; a failure rejects with `error`.
struct HostAnswer {
    bool ok = false;
    bool is_read = false;
    std::string text;
    std::string error;
};
using HostReply = std::function<void(HostAnswer)>;

// The text a read answers with, which the contract script takes apart again: the file's text as
// it is, or, when the read was lossy (ReadResult::lossy) or the text begins with U+0001,
// U+0001, then 'L' (lossy) or '-' (not), then the text. So a well-formed store file, which
// never begins with U+0001, is answered without a copy, and every transport carries the flag as
// part of the string. The contract script tells the page of a lossy read by an event 'lossyread'
// (detail {name, dir}) on pellimoHost, dispatched before the read's promise resolves.
std::string read_answer_text(std::string text, bool lossy);

// The message of a request that parse_host_request() refused.
inline constexpr std::string_view kMalformedRequest = "pellimoHost: malformed request";

// Carries out a request against the store. `reply` is called exactly once: at once when the
// request is refused, otherwise on the store's worker thread.
void serve_host_request(StoreFiles& store, std::optional<HostRequest> request, HostReply reply);

}  // namespace pellimo::core
