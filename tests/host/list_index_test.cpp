// The selection list's index: the lists filled in the list box's order, each
// member's own item found by its text as it stands (never another member's
// item that is the same but for letter case, or begins with it), items
// marked done during a run skipped, and dropped when the list box deletes
// them after the run. A plain list of texts with done marks is the model.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "ui/list_index.h"

namespace li = ui::listindex;
using Text = std::u16string;

namespace {

li::Unit* copyOf(const Text& t) {
    auto* copy = static_cast<li::Unit*>(malloc((t.size() + 1) * sizeof(li::Unit)));
    memcpy(copy, t.c_str(), (t.size() + 1) * sizeof(li::Unit));
    return copy;
}

// An index over `items`, built as the stub builds it once the lists are filled.
struct Fixture {
    li::Index index{};
    explicit Fixture(const std::vector<Text>& items) {
        index.items = static_cast<li::Listed*>(malloc((items.size() + 1) * sizeof(li::Listed)));
        for (const Text& t : items) {
            index.items[index.count++] = {copyOf(t), nullptr};
        }
        EXPECT_TRUE(li::build(index));
    }
    ~Fixture() { li::release(index); }
};

// The model: the first item not done whose text is `text`.
int modelFind(const std::vector<Text>& items, const std::vector<bool>& done, const Text& text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (!done[i] && items[i] == text) return static_cast<int>(i);
    return li::NOT_LISTED;
}

TEST(ListIndex, SortsIntoTheOrderOfTheKeys) {
    // Keys as the list box's sort keys are: bytes compared unsigned, so a
    // byte above 127 sorts after every ASCII byte.
    char16_t b[] = u"b", e[] = u"\u00E9", a[] = u"a", ab[] = u"ab", B[] = u"B";
    char kb[] = "b", ke[] = "\xC3", ka[] = "a", kab[] = "ab", kB[] = "b";
    std::vector<li::Listed> names = {{b, kb}, {e, ke}, {a, ka}, {ab, kab}, {B, kB}};
    li::sortListed(names.data(), static_cast<int>(names.size()));
    std::vector<Text> order;
    for (const li::Listed& n : names) order.push_back(n.text);
    EXPECT_EQ(order[0], u"a");
    EXPECT_EQ(order[1], u"ab");
    EXPECT_TRUE((order[2] == u"b" && order[3] == u"B") || (order[2] == u"B" && order[3] == u"b"))
        << "b and B have one key: either order";
    EXPECT_EQ(order[4], u"\u00E9") << "a key byte above 127 sorts last";
}

TEST(ListIndex, FindsEachNamesOwnItemAndSkipsDoneOnes) {
    const std::vector<Text> items = {u"A/", u"a/b.txt", u"A/B.TXT", u"a/b.txt.bak", u"a/b.txt", u"[x]", u""};
    Fixture f(items);
    struct {
        const char16_t* text;
        int expected;
        const char* why;
    } cases[] = {
        {u"a/b.txt", 1, "the name as it stands"},
        {u"A/B.TXT", 2, "its own item, not the one of the name the same but for case"},
        {u"a/b.txt.bak", 3, "a longer name"},
        {u"a/b", li::NOT_LISTED, "a name that only begins another is not listed"},
        {u"x", li::NOT_LISTED, "nor one listed in brackets"},
        {u"a/", li::NOT_LISTED, "nor one that differs in case"},
        {u"", 6, "the empty name"},
    };
    for (const auto& c : cases) EXPECT_EQ(li::find(f.index, c.text), c.expected) << c.why;

    li::markDone(f.index, 1);
    EXPECT_TRUE(li::isDone(f.index, 1));
    EXPECT_EQ(li::find(f.index, u"a/b.txt"), 4) << "the second member of the same name";
    li::markDone(f.index, 4);
    EXPECT_EQ(li::find(f.index, u"a/b.txt"), li::NOT_LISTED);
    EXPECT_EQ(li::find(f.index, u"A/B.TXT"), 2);

    li::markDone(f.index, 4);  // twice: counted once
    li::markDone(f.index, 7);  // no such item: nothing, as in the list box
    li::markDone(f.index, -1);
    EXPECT_EQ(f.index.doneCount, 2);
}

TEST(ListIndex, DropsTheDoneItemsAsTheListBoxDeletesThem) {
    Fixture f({u"a", u"b", u"c", u"b", u"d"});
    li::markDone(f.index, 0);
    li::markDone(f.index, 1);
    li::markDone(f.index, 4);
    li::dropDone(f.index);
    ASSERT_EQ(f.index.count, 2);
    EXPECT_EQ(f.index.doneCount, 0);
    EXPECT_EQ(li::find(f.index, u"c"), 0);
    EXPECT_EQ(li::find(f.index, u"b"), 1) << "the second b, now at the place the list box gives it";
    EXPECT_EQ(li::find(f.index, u"a"), li::NOT_LISTED);
    EXPECT_FALSE(li::isDone(f.index, 1));

    for (int at = 0; at < 2; ++at) li::markDone(f.index, at);
    li::dropDone(f.index);
    EXPECT_EQ(f.index.count, 0) << "a run that took every member";
    EXPECT_EQ(li::find(f.index, u"b"), li::NOT_LISTED);
}

TEST(ListIndex, AnIndexWithoutItsTableAnswersNothing) {
    li::Index index{};  // the table could not be built: the list box is asked
    index.count = 1;
    EXPECT_EQ(li::find(index, u"a"), li::NOT_LISTED);
    li::markDone(index, 0);
    EXPECT_FALSE(li::isDone(index, 0));
    EXPECT_EQ(index.doneCount, 0);
}

// Random lists, rich in equal names and names the same but for case, marked
// and dropped as runs do: the index always answers as the model.
TEST(ListIndex, AgreesWithTheModelOnRandomLists) {
    const char16_t alphabet[] = u"aAbB/.\u00E9";
    const size_t letters = sizeof alphabet / sizeof *alphabet - 1;
    std::mt19937 random(20261214);
    auto text = [&] {
        Text t;
        for (size_t n = random() % 4; n > 0; --n) t += alphabet[random() % letters];
        return t;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<Text> items;
        for (int n = static_cast<int>(random() % 300); n > 0; --n) items.push_back(text());
        Fixture f(items);
        std::vector<bool> done(items.size());
        for (int step = 0; step < 400 && !items.empty(); ++step) {
            const Text name = random() % 3 ? items[random() % items.size()] : text();
            const int expected = modelFind(items, done, name);
            ASSERT_EQ(li::find(f.index, name.c_str()), expected) << "round " << round << ", step " << step;
            if (expected >= 0 && random() % 2) {
                li::markDone(f.index, expected);
                done[static_cast<size_t>(expected)] = true;
            }
            if (random() % 50 == 0) {  // a run ends
                li::dropDone(f.index);
                std::vector<Text> kept;
                for (size_t i = 0; i < items.size(); ++i)
                    if (!done[i]) kept.push_back(items[i]);
                items = kept;
                done.assign(items.size(), false);
                ASSERT_EQ(f.index.count, static_cast<int>(items.size()));
            }
        }
    }
}

}  // namespace
