// Host selection list with list-box semantics (see member_list.h).
#include "member_list.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

namespace engine::memberlist {
namespace {

struct Item {
    std::string text;
    bool selected;
};
using List = std::vector<Item>;

List* as_list(ListHandle h) { return static_cast<List*>(h); }
bool valid(ListHandle h, int index) {
    return h && index >= 0 && index < static_cast<int>(as_list(h)->size());
}

}  // namespace

ListHandle create() { return new List(); }
void destroy(ListHandle list) { delete as_list(list); }

// Inserts behind every entry that compares equal or lower ignoring case, so the list stays sorted
// case-insensitively and equal texts keep their order of adding; returns the new index. Example:
// "a","c" plus "B" stops at 1, since "c" sorts above "B".
int add(ListHandle h, const char* text, int selected) {
    List& list = *as_list(h);
    size_t at = 0;
    while (at < list.size() && strcasecmp(list[at].text.c_str(), text) <= 0) ++at;
    list.insert(list.begin() + static_cast<long>(at), Item{text, selected != 0});
    return static_cast<int>(at);
}

// A null handle counts as empty.
int count(ListHandle h) { return h ? static_cast<int>(as_list(h)->size()) : 0; }
const char* text(ListHandle h, int index) {
    return valid(h, index) ? (*as_list(h))[static_cast<size_t>(index)].text.c_str() : nullptr;
}
void select(ListHandle h, int index, int selected) {
    if (valid(h, index)) (*as_list(h))[static_cast<size_t>(index)].selected = selected != 0;
}

// Returns the first entry, in sorted order, whose text begins with `prefix` ignoring case, or -1
// with none or a null handle; an empty prefix matches entry 0.
int findPrefix(ListHandle h, const char* prefix) {
    if (!h) return -1;
    const List& list = *as_list(h);
    size_t n = strlen(prefix);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].text.size() >= n && strncasecmp(list[i].text.c_str(), prefix, n) == 0)
            return static_cast<int>(i);
    return -1;
}

int isSelected(ListHandle h, int index) {
    return valid(h, index) && (*as_list(h))[static_cast<size_t>(index)].selected ? 1 : 0;
}

// Later entries move down one place, so indices held from before no longer name them.
void remove(ListHandle h, int index) {
    if (valid(h, index)) as_list(h)->erase(as_list(h)->begin() + index);
}

// Of this list's functions, only these three become hooks.
void installHooks(Hooks& hooks) {
    hooks.listFindPrefix = findPrefix;
    hooks.listIsSelected = isSelected;
    hooks.listDelete = remove;
}

}  // namespace engine::memberlist
