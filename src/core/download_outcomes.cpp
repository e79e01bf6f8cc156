/*
 * Pairs questions with download ends through two queues searched by address. Whichever side comes
 * first is queued and the other takes it out, so each end answers at most one question. Among
 * equal addresses the oldest entry is matched first.
 */
#include "core/download_outcomes.h"

#include <algorithm>

namespace pellimo::core {

std::string download_answer_text(const std::filesystem::path& file) {
    const std::u8string name = file.filename().u8string();
    const std::u8string folder = file.parent_path().u8string();
    std::string text(name.begin(), name.end());
    text += '\n';
    text.append(folder.begin(), folder.end());
    return text;
}

HostAnswer DownloadOutcomes::answer(const DownloadOutcome& outcome) {
    if (outcome.ok) {
        // The second flag, is_read, marks an answer that carries text, as a store read does.
        return HostAnswer{true, true, download_answer_text(outcome.file), {}};
    }
    return HostAnswer{false, false, {}, outcome.error.empty() ? "download failed" : outcome.error};
}

void DownloadOutcomes::watch(std::string address, HostReply reply) {
    auto known = std::find_if(unasked_.begin(), unasked_.end(),
                              [&](const auto& entry) { return entry.first == address; });
    if (known != unasked_.end()) {
        HostAnswer a = answer(known->second);
        // The entry leaves the queue before the reply runs, so a reply that calls back in here
        // finds the queue consistent.
        unasked_.erase(known);
        reply(std::move(a));
        return;
    }
    // The oldest question is rejected rather than silently dropped, so its caller still gets an
    // answer.
    if (waiting_.size() == kLimit) {
        HostReply oldest = std::move(waiting_.front().second);
        waiting_.pop_front();
        oldest(HostAnswer{false, false, {}, "no download started from that address"});
    }
    waiting_.emplace_back(std::move(address), std::move(reply));
}

void DownloadOutcomes::ended(std::string_view address, DownloadOutcome outcome) {
    auto asked = std::find_if(waiting_.begin(), waiting_.end(),
                              [&](const auto& entry) { return entry.first == address; });
    if (asked != waiting_.end()) {
        HostReply reply = std::move(asked->second);
        waiting_.erase(asked);
        reply(answer(outcome));
        return;
    }
    if (unasked_.size() == kLimit) {
        unasked_.pop_front();
    }
    unasked_.emplace_back(std::string(address), std::move(outcome));
}

}  // namespace pellimo::core
