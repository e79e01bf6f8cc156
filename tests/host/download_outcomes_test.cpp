// How a download ended reaches the page's question about it, whichever comes first.
#include "core/download_outcomes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using pellimo::core::DownloadOutcome;
using pellimo::core::DownloadOutcomes;
using pellimo::core::HostAnswer;

namespace {

struct Asked {
    std::optional<HostAnswer> answer;
    pellimo::core::HostReply reply() {
        return [this](HostAnswer a) { answer = std::move(a); };
    }
};

DownloadOutcome saved(const char* path) {
    return DownloadOutcome{true, std::filesystem::path(reinterpret_cast<const char8_t*>(path)), {}};
}

TEST(DownloadOutcomes, AnswersEachQuestionWithItsOwnDownloadInEitherOrder) {
    DownloadOutcomes outcomes;
    Asked first, second, failed;
    outcomes.watch("blob:a", first.reply());
    // Ended before anyone asked: kept for the question that follows.
    outcomes.ended("blob:b", saved("/home/u/下载/Trip plan (1).html"));
    outcomes.ended("blob:c", DownloadOutcome{false, {}, "Permission denied"});
    EXPECT_FALSE(first.answer);
    outcomes.ended("blob:a", saved("/home/u/Downloads/note.html"));
    outcomes.watch("blob:b", second.reply());
    outcomes.watch("blob:c", failed.reply());

    ASSERT_TRUE(first.answer && second.answer && failed.answer);
    EXPECT_TRUE(first.answer->ok);
    EXPECT_TRUE(first.answer->is_read);
    EXPECT_EQ(first.answer->text, "note.html\n/home/u/Downloads");
    EXPECT_EQ(second.answer->text, "Trip plan (1).html\n/home/u/下载");
    EXPECT_FALSE(failed.answer->ok);
    EXPECT_EQ(failed.answer->error, "Permission denied");
}

TEST(DownloadOutcomes, StaysBoundedWhenQuestionsOrEndsAreNeverMatched) {
    DownloadOutcomes outcomes;
    std::vector<Asked> asked(DownloadOutcomes::kLimit + 1);
    for (size_t i = 0; i < asked.size(); ++i) {
        outcomes.watch("blob:never-" + std::to_string(i), asked[i].reply());
    }
    // The oldest question is answered as failed to make room; the others still wait.
    ASSERT_TRUE(asked[0].answer);
    EXPECT_FALSE(asked[0].answer->ok);
    EXPECT_FALSE(asked[1].answer);

    for (size_t i = 0; i <= DownloadOutcomes::kLimit; ++i) {
        outcomes.ended("blob:unasked-" + std::to_string(i), saved("/d/x.html"));
    }
    Asked oldest, newest;
    outcomes.watch("blob:unasked-0", oldest.reply());
    outcomes.watch("blob:unasked-" + std::to_string(DownloadOutcomes::kLimit), newest.reply());
    EXPECT_FALSE(oldest.answer) << "the oldest unasked end was dropped, so the question waits";
    ASSERT_TRUE(newest.answer);
    EXPECT_TRUE(newest.answer->ok);
    // A question is answered once: the same end does not answer a second question.
    Asked again;
    outcomes.watch("blob:unasked-" + std::to_string(DownloadOutcomes::kLimit), again.reply());
    EXPECT_FALSE(again.answer);
}

}  // namespace
