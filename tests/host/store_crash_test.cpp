// A writer of a large store killed with SIGKILL at random moments, again and again: after every
// kill the store file is one whole content that was written (or the one it replaced), the .bak
// beside it is whole too, and the next start leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "store_test_util.h"

namespace fs = std::filesystem;
using namespace pellimo::test;
using pellimo::StoreFiles;

namespace {

constexpr size_t kFill = 10 * 1024 * 1024;

// A store text that names its sequence number at both ends and is filled with a letter derived
// from it, so that a torn file, or one mixing two writes, never equals any generated content.
std::string content_for(long seq) {
    char head[64], tail[64];
    std::snprintf(head, sizeof head, "[{\"id\":\"n%010ld\",\"content\":\"", seq);
    std::snprintf(tail, sizeof tail, "\",\"seq\":%010ld}]", seq);
    std::string text = head;
    text.append(kFill, static_cast<char>('a' + seq % 26));
    text += tail;
    return text;
}

// The sequence number of `text` when it is exactly one generated content, else -1.
long whole_content_seq(const std::string& text) {
    long seq = -1;
    if (std::sscanf(text.c_str(), "[{\"id\":\"n%010ld\"", &seq) != 1 || seq < 0) {
        return -1;
    }
    return text == content_for(seq) ? seq : -1;
}

bool is_temporary(const std::string& name) {
    return name.find(".tmp") != std::string::npos;
}

}  // namespace

namespace {

// The one note of content_for(seq), as the page hands it over when writing the file as pieces.
std::string piece_for(long seq) {
    const std::string text = content_for(seq);
    return text.substr(1, text.size() - 2);
}

// One run of a writer: whole texts, or the file's one piece changed again and again (the first
// patch of the run starts over, as a page's first save does).
[[noreturn]] void write_until_killed(const fs::path& docs, long first_seq, bool as_pieces) {
    StoreFiles store(docs);
    for (long seq = first_seq;; ++seq) {
        if (!as_pieces) {
            write_now(store, kData, content_for(seq));
            continue;
        }
        const bool fresh = seq == first_seq;
        pellimo::NotesPatch patch{fresh ? "" : std::to_string(seq - 1), std::to_string(seq),
                                  fresh ? std::optional<std::string>("n") : std::nullopt, "n",
                                  std::nullopt};
        write_notes_now(store, std::move(patch), piece_for(seq));
    }
}

}  // namespace

class StoreCrash : public testing::TestWithParam<bool> {};

TEST_P(StoreCrash, KilledWritersLeaveWholeFilesAndTheNextStartLeavesNoTemporaryFile) {
    const bool as_pieces = GetParam();
    TempDir tmp;
    const fs::path docs = tmp.path();
    spit(docs / kData, content_for(0));

    // Kill moments spread over a few writes' time on this machine, so that kills land before,
    // during and between writes.
    std::chrono::milliseconds one_write{};
    {
        TempDir probe;
        StoreFiles store(probe.path());
        store.drain();
        const auto start = std::chrono::steady_clock::now();
        write_now(store, kData, content_for(1));
        one_write = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> delay_ms(0, 3 * one_write.count() + 20);
    constexpr int kKills = 30;
    long newest_seen = 0;
    int kills_leaving_temp_files = 0;
    for (int round = 1; round <= kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const long first_seq = round * 1000L;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // One run of the store: starts, then writes new content back to back until killed.
            write_until_killed(docs, first_seq, as_pieces);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const long seq = whole_content_seq(slurp(docs / kData));
        ASSERT_GE(seq, 0) << "the store file is not one whole content";
        // Either untouched since the last round, or one of this run's writes.
        EXPECT_TRUE(seq == newest_seen || (seq >= first_seq && seq < first_seq + 1000)) << seq;
        newest_seen = seq;
        if (fs::exists(docs / (kData + ".bak"))) {
            EXPECT_GE(whole_content_seq(slurp(docs / (kData + ".bak"))), 0)
                << "the .bak is not one whole content";
        }
        for (const auto& name : names_in(docs)) {
            if (is_temporary(name)) {
                ++kills_leaving_temp_files;
                break;
            }
            EXPECT_TRUE(name == kData || name == kData + ".bak") << name;
        }
    }
    std::printf(
        "one write took %lld ms; %d of %d kills left a temporary file; the last whole "
        "content was #%ld\n",
        static_cast<long long>(one_write.count()), kills_leaving_temp_files, kKills, newest_seen);

    // The next start clears what the killed runs left, without writing anything itself.
    {
        StoreFiles next(docs);
        next.drain();
    }
    auto left = names_in(docs);
    std::erase(left, kData + ".bak");  // there once a write has started
    EXPECT_EQ(left, std::vector<std::string>{kData});
    EXPECT_EQ(whole_content_seq(slurp(docs / kData)), newest_seen);
}

INSTANTIATE_TEST_SUITE_P(Writers, StoreCrash, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pieces" : "WholeTexts";
                         });
