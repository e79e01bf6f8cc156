// Downloads the page starts (an <a download> export) land in the Download folder, and each
// one's end (the file it was saved as, or its failure) is reported with the address it came from.
#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "core/download_outcomes.h"
#include "gtk/gref.h"

namespace pellimo::gtk {

class Downloads {
  public:
    using Ended = std::function<void(std::string_view address, core::DownloadOutcome)>;
    Downloads(WebKitNetworkSession* session, std::filesystem::path folder, Ended ended);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    struct Active;
    static void on_download_started(WebKitNetworkSession*, WebKitDownload*, gpointer self);
    static gboolean on_decide_destination(WebKitDownload*, const char* suggested, gpointer self);
    static void on_download_ended(WebKitDownload*, gpointer self);
    static void on_download_failed(WebKitDownload*, GError*, gpointer self);

    std::filesystem::path folder_;
    Ended ended_;
    SignalConnection started_;
    // Downloads in flight, with the names they will take, so two at once never pick one name.
    std::map<WebKitDownload*, std::unique_ptr<Active>> active_;
};

}  // namespace pellimo::gtk
