/*
 * Follows the downloads of a network session, gives each a free path in one folder and reports how
 * it ended through a callback. The start handler enters a record in active_ and connects the other
 * three handlers, which find it again by the download's pointer. Choosing a destination fills in
 * the path, a failure only notes its error, and the end handler builds the outcome from both and
 * removes the record.
 */
#include "gtk/downloads.h"

#include <system_error>

#include "core/download_names.h"

namespace pellimo::gtk {

// What is known of one running download. The reference keeps the object alive, so its address, the
// key in active_, cannot be reused by another download while the entry exists. An empty
// destination means that no path has been chosen yet.
struct Downloads::Active {
    GRef<WebKitDownload> download;
    std::string address;
    std::filesystem::path destination;
    bool failed_already = false;
    std::string error;
    SignalConnection decide, finished, failed;
};

Downloads::Downloads(WebKitNetworkSession* session, std::filesystem::path folder, Ended ended)
    : folder_(std::move(folder)),
      ended_(std::move(ended)),
      started_(session, "download-started", G_CALLBACK(on_download_started), this) {}

Downloads::~Downloads() = default;

void Downloads::on_download_started(WebKitNetworkSession*, WebKitDownload* download,
                                    gpointer self) {
    auto* d = static_cast<Downloads*>(self);
    auto active = std::make_unique<Active>();
    active->download = GRef<WebKitDownload>::ref(download);
    if (WebKitURIRequest* request = webkit_download_get_request(download)) {
        const char* uri = webkit_uri_request_get_uri(request);
        active->address = uri ? uri : "";
    }
    active->decide =
        SignalConnection(download, "decide-destination", G_CALLBACK(on_decide_destination), d);
    active->finished = SignalConnection(download, "finished", G_CALLBACK(on_download_ended), d);
    active->failed = SignalConnection(download, "failed", G_CALLBACK(on_download_failed), d);
    d->active_[download] = std::move(active);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, const char* suggested,
                                          gpointer self) {
    auto* d = static_cast<Downloads*>(self);
    // An exception must not escape into the C code that emits the signal, so a failure here
    // cancels the download instead.
    try {
        std::error_code ec;
        std::filesystem::create_directories(d->folder_, ec);
        auto taken = [d](const std::filesystem::path& p) {
            std::error_code exists_error;
            // symlink_status does not follow links, so a link whose target is missing still counts
            // as taken.
            if (std::filesystem::exists(std::filesystem::symlink_status(p, exists_error))) {
                return true;
            }
            // A path promised to another running download may not exist on disk yet. When two
            // downloads both suggest "a.txt", the second gets "a (1).txt". This download's own
            // destination is still empty and matches nothing.
            for (const auto& [_, other] : d->active_) {
                if (other->destination == p) {
                    return true;
                }
            }
            return false;
        };
        const auto path = free_download_path(d->folder_, utf8_view(suggested), taken);
        d->active_.at(download)->destination = path;
        // Should a file appear under this name after all, the download fails rather than
        // replace it.
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, path.c_str());
    } catch (const std::exception& e) {
        g_warning("download refused: %s", e.what());
        webkit_download_cancel(download);
    }
    return TRUE;
}

void Downloads::on_download_ended(WebKitDownload* download, gpointer self) {
    // "finished" comes after "failed" too, so this is the one place a download is forgotten.
    // Its last reference and its handlers go once this emission is over, not inside it.
    auto& active = static_cast<Downloads*>(self)->active_;
    auto found = active.find(download);
    if (found == active.end()) {
        return;
    }
    // Taken out of the map before the callback runs, so its path is no longer reserved, while the
    // address and destination stay valid for the call.
    Active* ended = found->second.release();
    active.erase(found);
    core::DownloadOutcome outcome;
    // A download that ended before a path was chosen counts as failed even without a recorded
    // error.
    if (ended->failed_already || ended->destination.empty()) {
        outcome.error = ended->error.empty() ? "the download was not saved" : ended->error;
    } else {
        outcome.ok = true;
        outcome.file = ended->destination;
    }
    static_cast<Downloads*>(self)->ended_(ended->address, std::move(outcome));
    // The idle function itself does nothing; the record is deleted in the destroy notification,
    // which GLib also runs if the source is removed before it is dispatched.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer) { return G_SOURCE_REMOVE; }, ended,
        [](gpointer p) { delete static_cast<Active*>(p); });
}

void Downloads::on_download_failed(WebKitDownload* download, GError* error, gpointer self) {
    g_warning("download failed: %s", error ? error->message : "unknown error");
    auto& active = static_cast<Downloads*>(self)->active_;
    if (auto found = active.find(download); found != active.end()) {
        // Only recorded here; the entry has to stay in the map for the end handler, which reports
        // it.
        found->second->failed_already = true;
        found->second->error = error ? error->message : "unknown error";
    }
}

}  // namespace pellimo::gtk
