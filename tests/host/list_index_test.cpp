// The selection list's index: it may name an item too early (the list box is
// then asked from there and decides), never too late. A case-blind prefix
// search modelled on the list box (each unit lowered, an item written
// "[name]" or "[-x-]" also matched after its "[" or "[-") is the reference:
// the list box asked from the index's candidate must answer what it answers
// from the top.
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

// Lower case as the list box's comparison takes it, for the characters the
// tests use: ASCII letters, E acute, the Kelvin sign and the dotted capital I,
// whose lower cases are ASCII letters.
char16_t lower(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    switch (c) {
    case u'\u00C9': return u'\u00E9';
    case u'\u212A': return u'k';
    case u'\u0130': return u'i';
    default: return c;
    }
}

bool beginsCaseBlind(const char16_t* item, const Text& prefix) {
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!item[i] || lower(item[i]) != lower(prefix[i])) return false;
    return true;
}

bool listBoxMatches(const Text& item, const Text& prefix) {
    if (beginsCaseBlind(item.c_str(), prefix)) return true;
    if (item[0] != u'[') return false;
    return beginsCaseBlind(item.c_str() + 1, prefix) || (item[1] == u'-' && beginsCaseBlind(item.c_str() + 2, prefix));
}

// The list box's LB_FINDSTRING: from the item after `before`, round to it.
int listBoxFind(const std::vector<Text>& items, int before, const Text& prefix) {
    if (prefix.empty()) return -1;
    const int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
        const int i = (before + 1 + k) % n;
        if (listBoxMatches(items[static_cast<size_t>(i)], prefix)) return i;
    }
    return -1;
}

// An index holding `items`, as the stub reads the loaded list back.
struct Fixture {
    li::Index index{};
    explicit Fixture(const std::vector<Text>& items) {
        index.items = static_cast<li::Unit**>(malloc((items.size() + 1) * sizeof(li::Unit*)));
        for (const Text& t : items) {
            auto* copy = static_cast<li::Unit*>(malloc((t.size() + 1) * sizeof(li::Unit)));
            memcpy(copy, t.c_str(), (t.size() + 1) * sizeof(li::Unit));
            index.items[index.count++] = copy;
        }
    }
    ~Fixture() {
        for (int i = 0; i < index.count; ++i) free(index.items[i]);
        free(index.items);
    }
};

// What the stub's lookup answers: nothing when no item can match, else the
// list box asked from the candidate.
int stubFind(const Fixture& f, const std::vector<Text>& items, const Text& prefix) {
    const int from = li::firstCandidate(f.index, prefix.c_str());
    if (from == li::NO_CANDIDATE) return -1;
    return listBoxFind(items, from == li::INDEX_LOST ? -1 : from - 1, prefix);
}

TEST(ListIndex, RulesOutOnlyWhatSurelyDiffers) {
    struct Case {
        const char16_t* item;
        const char16_t* prefix;
        bool may;
        const char* why;
    } cases[] = {
        {u"dir/a.txt", u"dir/a.txt", true, "the same text"},
        {u"DIR/A.TXT", u"dir/a.txt", true, "ASCII letters in the other case"},
        {u"dir/a.txt.bak", u"dir/a.txt", true, "the prefix of a longer item"},
        {u"dir/a.txt", u"dir/a.txt.bak", false, "the item ends first"},
        {u"dir/b.txt", u"dir/a.txt", false, "another ASCII letter"},
        {u"dir@", u"dir`", false, "@ and ` differ by the case bit but are no letters"},
        {u"dir[", u"dir{", false, "[ and { likewise"},
        {u"a b", u"a", true, "a blank after the prefix"},
        {u"a", u"a ", false, "a blank the item lacks (the end is not a blank in another case)"},
        {u"\u00C9t\u00E9", u"\u00E9t\u00E9", true, "a case pair outside ASCII"},
        {u"a\u00C9", u"b\u00E9", false, "ruled out before the first non-ASCII unit"},
        {u"\u212A.txt", u"k.txt", true, "the Kelvin sign, whose lower case is k"},
        {u"k.txt", u"\u212A.txt", true, "the same the other way round"},
        {u"f\u0130le", u"file", true, "the dotted capital I, whose lower case is i"},
        {u"[a]", u"a]", true, "an item in brackets, which the list box also matches after its ["},
        {u"[-c-]", u"c-]", true, "a drive item, matched after its [-"},
        {u"a[b", u"a]", false, "a bracket later in the item counts as itself"},
        {u"", u"a", false, "an empty item"},
        {u"a", u"", true, "an empty prefix (the list box itself refuses it)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(li::mayBeginWith(c.item, c.prefix), c.may) << c.why;
}

TEST(ListIndex, FollowsDeletionsAndSendsTheListBoxToTheFirstMatch) {
    const std::vector<Text> loaded = {u"a/", u"a/b.txt", u"a/b.txt.bak", u"A/C.TXT", u"b.txt", u"[x]"};
    Fixture f(loaded);
    std::vector<Text> items = loaded;
    EXPECT_EQ(li::firstCandidate(f.index, u"a/c.txt"), 3);
    EXPECT_EQ(li::firstCandidate(f.index, u"a/"), 0);
    EXPECT_EQ(li::firstCandidate(f.index, u"y"), 5) << "only the bracketed item may match";
    EXPECT_EQ(stubFind(f, items, u"y"), -1) << "the list box rules it out";
    EXPECT_EQ(stubFind(f, items, u"x"), 5) << "matched after the bracket";

    // The engine deletes each member's item once written; the index follows.
    for (const char16_t* gone : {u"a/", u"a/b.txt"}) {
        const int at = stubFind(f, items, gone);
        ASSERT_GE(at, 0);
        li::erase(f.index, at);
        items.erase(items.begin() + at);
    }
    ASSERT_EQ(f.index.count, 4);
    EXPECT_EQ(stubFind(f, items, u"a/b.txt"), 0) << "now the longer name's item";
    EXPECT_EQ(li::firstCandidate(f.index, u"c"), 3) << "the bracketed item again";
    const Fixture plain({u"a.txt", u"b.txt"});
    EXPECT_EQ(li::firstCandidate(plain.index, u"c"), li::NO_CANDIDATE) << "the list box is not asked";

    li::erase(f.index, 9);  // no such item: nothing changes, as in the list box
    li::erase(f.index, -1);
    EXPECT_EQ(f.index.count, 4);

    f.index.lost = true;  // a copy that failed: the whole list is searched
    EXPECT_EQ(li::firstCandidate(f.index, u"c"), li::INDEX_LOST);
    EXPECT_EQ(stubFind(f, items, u"b.txt"), 2);
}

// Random lists over an alphabet rich in the hard cases, looked up and thinned
// out as a run does: the stub's answer is always the list box's from the top.
TEST(ListIndex, AgreesWithTheListBoxOnRandomLists) {
    const char16_t alphabet[] = u"aAbB/.[-\u00C9\u00E9k\u212Ai\u0130";
    const size_t letters = sizeof alphabet / sizeof *alphabet - 1;
    std::mt19937 random(20261213);
    auto text = [&](size_t maxLength) {
        Text t;
        const size_t n = 1 + random() % maxLength;
        for (size_t i = 0; i < n; ++i) t += alphabet[random() % letters];
        return t;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<Text> items;
        const int n = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) items.push_back(text(6));
        Fixture f(items);
        while (!items.empty()) {
            const Text prefix = random() % 2 ? items[random() % items.size()].substr(0, 1 + random() % 6) : text(4);
            const int expected = listBoxFind(items, -1, prefix);
            ASSERT_EQ(stubFind(f, items, prefix), expected) << "round " << round;
            const int at = expected >= 0 ? expected : static_cast<int>(random() % items.size());
            li::erase(f.index, at);
            items.erase(items.begin() + at);
            ASSERT_EQ(f.index.count, static_cast<int>(items.size()));
        }
    }
}

}  // namespace
