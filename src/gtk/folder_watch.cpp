/*
 * Turns GIO's change events for one directory into calls that carry only a file's base name, and
 * runs work handed over from other threads on the default main context. A monitor event goes
 * through on_changed, which picks the kinds that matter, to report, which calls the stored
 * callback. Posted work travels separately, as a heap-held function that is run once and then
 * deleted.
 */
#include "gtk/folder_watch.h"

#include <memory>
#include <utility>

namespace pellimo::gtk {

namespace {

void report(const FolderWatch::Touched& touched, GFile* file) {
    if (!file) {
        return;
    }
    char* base = g_file_get_basename(file);
    if (base) {
        touched(base);
        g_free(base);
    }
}

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // One run only; the function object is freed by drop_posted, not here.
    return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

FolderWatch::FolderWatch(const std::filesystem::path& folder, Touched touched)
    : touched_(std::move(touched)) {
    GRef<GFile> dir = GRef<GFile>::adopt(g_file_new_for_path(folder.c_str()));
    GError* error = nullptr;
    monitor_ = GRef<GFileMonitor>::adopt(
        g_file_monitor_directory(dir.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
    if (error) {
        g_warning("pellimo: cannot watch %s: %s", folder.c_str(), error->message);
        g_error_free(error);
    }
    // Without a monitor handler_ stays 0, the destructor has nothing to undo, and no name is ever
    // reported.
    if (monitor_) {
        handler_ = g_signal_connect(monitor_.get(), "changed", G_CALLBACK(on_changed), this);
    }
}

FolderWatch::~FolderWatch() {
    if (monitor_) {
        // Disconnected before the cancel, because the handler holds a bare pointer to this object.
        if (handler_) {
            g_signal_handler_disconnect(monitor_.get(), handler_);
        }
        g_file_monitor_cancel(monitor_.get());
    }
}

void FolderWatch::on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                             gpointer self) {
    auto* watch = static_cast<FolderWatch*>(self);
    switch (event) {
        // One write can raise several of these events, so the callback may get the same name
        // repeatedly.
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
        case G_FILE_MONITOR_EVENT_CHANGED:
        case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
            report(watch->touched_, file);
            break;
        case G_FILE_MONITOR_EVENT_RENAMED:
            // A temporary file renamed over a store file: the new name is the one that matters.
            report(watch->touched_, file);
            // Renaming a.tmp to b.json reports "a.tmp", then "b.json".
            report(watch->touched_, other);
            break;
        default:
            break;
    }
}

void post_to_main(std::function<void()> work) {
    // Called on the main thread, this may run the work before returning instead of queueing it.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted,
                               new std::function<void()>(std::move(work)), drop_posted);
}

}  // namespace pellimo::gtk
