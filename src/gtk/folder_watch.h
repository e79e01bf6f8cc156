// Watches one folder and reports the names of the files in it that something changed, created,
// removed or renamed (both names of a rename). Sync clients replace a file by renaming a
// temporary file over it, which a monitor of the file itself would report as a rename of another
// file, so the folder is watched, with moves reported as such.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>

#include "gtk/gref.h"

namespace pellimo::gtk {

class FolderWatch {
  public:
    using Touched = std::function<void(const std::string& name)>;

    // Starts watching `folder` (which may not exist yet: then nothing is reported until it is
    // made). `touched` is called on the main thread, once per name of an event.
    FolderWatch(const std::filesystem::path& folder, Touched touched);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

  private:
    static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                           gpointer self);

    Touched touched_;
    GRef<GFileMonitor> monitor_;
    gulong handler_ = 0;
};

// Where work posted from any thread runs: the default main context.
void post_to_main(std::function<void()> work);

}  // namespace pellimo::gtk
