// The notes file written as pieces: what a patch may do to the pieces kept, the file the store
// makes of them (with everything a whole write does), and the requests that carry them.
#include "core/note_pieces.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "core/contract.h"
#include "store_test_util.h"

using pellimo::NotePieces;
using pellimo::NotesPatch;
using pellimo::StoreFiles;
using pellimo::WriteResult;
using namespace pellimo::test;

namespace {

// An absent field is not the same as an empty one: an absent order keeps the pieces where they
// are, while an order of "" says that no piece is left.
std::optional<std::string> none = std::nullopt;

// Pieces a, b, c holding 1, 2, 3, at generation "g1".
NotePieces three_pieces() {
    NotePieces pieces;
    // An empty base starts over instead of building on a generation. The text is split at newlines
    // and paired with the keys in turn, so a gets 1, b gets 2 and c gets 3, which join as [1,2,3].
    EXPECT_TRUE(pieces.apply(NotesPatch{"", "g1", "a,b,c", "a,b,c", none}, "1\n2\n3"));
    return pieces;
}

}  // namespace

TEST(NotePieces, APatchChangesWhatItNamesOrIsRefusedWhole) {
    struct {
        const char* what;
        // The fields stand in the order base, generation, order, keys, removed. Thus {"g1", "g2",
        // "c,a,b", "a", none} with the text 9 moves c to the front and sets a, giving [3,9,2].
        NotesPatch patch;
        // One line for each key of the patch, so the count of lines must match the count of keys,
        // and a piece's JSON cannot hold a raw newline.
        std::string texts;
        bool ok;
        std::string file;  // after the patch (the old file when refused)
    } cases[] = {
        {"one piece changed",
         {"g1", "g2", none, "b", none},
         "{\"x\":\"é\"}",
         true,
         "[1,{\"x\":\"é\"},3]"},
        {"nothing changed writes the same file", {"g1", "g2", none, "", none}, "", true, "[1,2,3]"},
        {"a new piece at the front", {"g1", "g2", "d,a,b,c", "d", none}, "4", true, "[4,1,2,3]"},
        {"a piece removed", {"g1", "g2", "a,c", "", "b"}, "", true, "[1,3]"},
        {"moved and changed", {"g1", "g2", "c,a,b", "a", none}, "9", true, "[3,9,2]"},
        {"everything removed", {"g1", "g2", "", "", "a,b,c"}, "", true, "[]"},
        {"a fresh start replaces all", {"", "g9", "z", "z", none}, "0", true, "[0]"},
        {"another generation", {"g0", "g2", none, "b", none}, "5", false, "[1,2,3]"},
        {"no generation after it", {"g1", "", none, "b", none}, "5", false, "[1,2,3]"},
        {"more texts than keys", {"g1", "g2", none, "b", none}, "5\n6", false, "[1,2,3]"},
        {"a new piece without the order", {"g1", "g2", none, "d", none}, "4", false, "[1,2,3]"},
        {"a removal without the order", {"g1", "g2", none, "", "b"}, "", false, "[1,2,3]"},
        {"removing an unknown piece", {"g1", "g2", "a,b,c", "", "q"}, "", false, "[1,2,3]"},
        {"an order missing a piece", {"g1", "g2", "a,b", "", none}, "", false, "[1,2,3]"},
        {"an order naming a piece twice", {"g1", "g2", "a,b,b", "", none}, "", false, "[1,2,3]"},
        {"an order naming an unknown piece", {"g1", "g2", "a,b,q", "", none}, "", false, "[1,2,3]"},
        {"an order naming a removed piece", {"g1", "g2", "a,b,c", "", "c"}, "", false, "[1,2,3]"},
        {"a piece set twice", {"g1", "g2", none, "a,a", none}, "5\n6", false, "[1,2,3]"},
        {"an empty key", {"g1", "g2", none, ",a", none}, "5\n6", false, "[1,2,3]"},
        {"a fresh start without the order", {"", "g2", none, "a", none}, "1", false, "[1,2,3]"},
        {"a fresh start missing a text", {"", "g2", "a,b", "a", none}, "1", false, "[1,2,3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because an accepted patch changes both the pieces and the
        // generation that the next patch has to name.
        NotePieces pieces = three_pieces();
        EXPECT_EQ(pieces.apply(c.patch, c.texts), c.ok);
        EXPECT_EQ(pieces.joined(), c.file);
        // A refused patch leaves the generation too: the next patch of g1 still fits.
        EXPECT_EQ(
            pieces.apply(NotesPatch{c.ok ? c.patch.generation : "g1", "g3", none, "", none}, ""),
            true);
    }
    // Pieces never filled have no generation to build on, so a patch with a base is refused even
    // when it changes nothing. They still join to a valid empty array.
    NotePieces nothing;
    EXPECT_TRUE(nothing.empty());
    EXPECT_FALSE(nothing.apply(NotesPatch{"g1", "g2", none, "", none}, ""));
    EXPECT_EQ(nothing.joined(), "[]");
}

TEST(NotePieces, TheStoreWritesTheFileFromItsPiecesLikeAWholeWrite) {
    TempDir tmp;
    // Written before the store exists, so that the store's first write finds an earlier file to
    // keep as the .bak.
    spit(tmp.path() / kData, "[\"before\"]");
    {
        StoreFiles store(tmp.path());
        EXPECT_TRUE(write_notes_now(store, NotesPatch{"", "1", "a,b", "a,b", none}, "{}\n[]").ok);
        EXPECT_EQ(slurp(tmp.path() / kData), "[{},[]]");
        // The first write of the run kept the file as it was.
        EXPECT_EQ(slurp(tmp.path() / (kData + ".bak")), "[\"before\"]");
        // Only b is sent. The {} of piece a comes from what the store kept after the first patch,
        // yet the whole file is written out again.
        EXPECT_TRUE(write_notes_now(store, NotesPatch{"1", "2", none, "b", none}, "\"b\"").ok);
        EXPECT_EQ(slurp(tmp.path() / kData), "[{},\"b\"]");

        // Out of step: refused with its own message, and the file stays.
        WriteResult r = write_notes_now(store, NotesPatch{"1", "3", none, "a", none}, "0");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, pellimo::kNotesOutOfStep);
        EXPECT_EQ(slurp(tmp.path() / kData), "[{},\"b\"]");

        // A whole write drops the pieces: the next patch must start over.
        EXPECT_TRUE(write_now(store, kData, "[7]").ok);
        // Base 2 was the last generation accepted, so this patch would fit if the pieces had
        // outlived the whole write. The refusal shows they are gone, and the next patch gets
        // through by its empty base.
        EXPECT_FALSE(write_notes_now(store, NotesPatch{"2", "3", none, "", none}, "").ok);
        EXPECT_EQ(slurp(tmp.path() / kData), "[7]");
        EXPECT_TRUE(write_notes_now(store, NotesPatch{"", "4", "c", "c", none}, "8").ok);
        EXPECT_EQ(slurp(tmp.path() / kData), "[8]");

        // Only the two store files.
        EXPECT_FALSE(
            write_notes_now(store, NotesPatch{"", "5", "c", "c", none}, "8", "other.json").ok);
        // The right file name is not enough: the same patch under another folder selector is
        // refused too.
        EXPECT_FALSE(
            write_notes_now(store, NotesPatch{"", "5", "c", "c", none}, "8", kData, "x").ok);
    }
    // The list is exact, so a leftover temporary file or an other.json made by a refused write
    // would fail here.
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{kData, kData + ".bak"}));
}

// The store's worker is blocked inside one write while four patches pile up behind it, then let
// go, so that the patches are handled together and not one by one as they arrive.
TEST(NotePieces, QueuedPatchesAreAllAppliedAndWrittenOnce) {
    TempDir tmp;
    std::promise<void> gate;
    auto held = gate.get_future().share();
    StoreFiles store(tmp.path());
    // Hold the worker inside a write of the other file while the patches queue.
    class Waiting : public pellimo::WriteText {
      public:
        explicit Waiting(std::shared_future<void> f) : f_(std::move(f)) {}
        // The store calls this on its worker when it needs the text. The flag is set before the
        // wait, so the test can tell that the worker is now held here.
        std::optional<std::string_view> bytes() override {
            started = true;
            f_.wait();
            return std::string_view("[]");
        }
        // Atomic because the worker sets it while the test's thread reads it in a loop.
        std::atomic<bool> started = false;

      private:
        std::shared_future<void> f_;
    };
    auto waiting = std::make_shared<Waiting>(held);
    store.write(kCategories, waiting, kDocs, [](WriteResult) {});
    // Without this wait the patches could be queued before the worker is held, and how many writes
    // they end in would depend on timing.
    while (!waiting->started) {
        std::this_thread::yield();
    }
    // One promise for each patch. The callbacks refer to this vector, so it must keep its size and
    // outlive them.
    std::vector<std::promise<WriteResult>> answers(4);
    const NotesPatch patches[] = {
        {"", "1", "a", "a", none},
        {"1", "2", "b,a", "b", none},
        {"9", "3", none, "a", none},  // out of step: refused, the others go on
        {"2", "3", none, "a", none},
    };
    const char* texts[] = {"1", "2", "x", "3"};
    for (size_t i = 0; i < 4; ++i) {
        store.write_notes(kData, patches[i], pellimo::make_write_text(texts[i]), kDocs,
                          [&answers, i](WriteResult r) { answers[i].set_value(r); });
    }
    // The gate has to open before the drain: until then the worker cannot leave bytes(), and the
    // queue behind it cannot move.
    gate.set_value();
    store.drain();
    std::vector<bool> ok;
    for (auto& a : answers) {
        ok.push_back(a.get_future().get().ok);
    }
    // The third patch names base 9 while the pieces are at 2. Its refusal leaves them at 2, so the
    // fourth patch, built on 2, still fits.
    EXPECT_EQ(ok, (std::vector<bool>{true, true, false, true}));
    // Step by step: [1], then b put in front as [2,1], then the refused patch changes nothing,
    // then a set to 3 gives [2,3].
    EXPECT_EQ(slurp(tmp.path() / kData), "[2,3]");
    // Written once for all of them: the .bak is the file from before the run (none).
    EXPECT_FALSE(fs::exists(tmp.path() / (kData + ".bak")));
}

TEST(NotePieces, RequestsCarryPatchesAndThePageMessagesAreJson) {
    using pellimo::core::HostRequest;
    using Fields = std::map<std::string, std::string>;
    // Stands in for a request's fields: a key not in the map is reported as absent, not as an
    // empty string, which is what lets the parser tell optional fields from missing ones.
    const auto parse = [](const Fields& fields) {
        return pellimo::core::parse_host_request(true, [&](std::string_view key) {
            auto it = fields.find(std::string(key));
            return it == fields.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
    };
    const Fields full{{"op", "writeNotes"}, {"name", kData},     {"dir", kDocs},
                      {"base", "1"},        {"generation", "2"}, {"keys", "a"},
                      {"text", "{}"},       {"order", "a,b"},    {"removed", "c"}};
    auto r = parse(full);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->op, HostRequest::Op::WriteNotes);
    EXPECT_EQ(r->notes.base, "1");
    EXPECT_EQ(r->notes.generation, "2");
    EXPECT_EQ(r->notes.keys, "a");
    EXPECT_EQ(r->notes.order, std::optional<std::string>("a,b"));
    EXPECT_EQ(r->notes.removed, std::optional<std::string>("c"));
    ASSERT_TRUE(r->body);
    EXPECT_EQ(r->body->bytes(), std::optional<std::string_view>("{}"));
    // Order and removed are optional; the rest is not.
    Fields bare = full;
    bare.erase("order");
    bare.erase("removed");
    r = parse(bare);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->notes.order);
    EXPECT_FALSE(r->notes.removed);
    for (const char* key : {"base", "generation", "keys", "text", "name", "dir"}) {
        SCOPED_TRACE(key);
        // A fresh copy each time, so that exactly one field is missing and the refusal can be put
        // down to it.
        Fields missing = full;
        missing.erase(key);
        EXPECT_FALSE(parse(missing));
    }

    EXPECT_EQ(pellimo::core::page_event_json("changed"), R"({"type":"changed"})");
    // Quotes, backslashes, newlines and control characters are escaped in the type as well as in
    // the values, while UTF-8 text passes through unchanged. In the literal, \x01 ends at 文
    // because that is no hex digit; a letter from a to f there would become part of the escape.
    EXPECT_EQ(pellimo::core::page_event_json("t\"", {{"name", "a\\b\n\x01文"}}),
              "{\"type\":\"t\\\"\",\"name\":\"a\\\\b\\n\\u0001文\"}");
}
