// Host selection list with list-box semantics (see member_list.h).
#include "zsfx/member_list.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zsfx::memberlist {
namespace {

struct Item {
    std::string text;
    bool selected;
};
using List = std::vector<Item>;

List* as_list(ListHandle h) { return static_cast<List*>(h); }
bool itemBefore(const Item& item, const char* text) { return strcasecmp(item.text.c_str(), text) < 0; }
bool textBefore(const char* text, const Item& item) { return strcasecmp(text, item.text.c_str()) < 0; }
bool valid(ListHandle h, int index) {
    return h && index >= 0 && index < static_cast<int>(as_list(h)->size());
}

}  // namespace

ListHandle create() { return new List(); }
void destroy(ListHandle list) { delete as_list(list); }

int add(ListHandle h, const char* text, int selected) {
    List& list = *as_list(h);
    // After every item that sorts before it or equal to it.
    const auto at = std::upper_bound(list.begin(), list.end(), text, textBefore) - list.begin();
    list.insert(list.begin() + at, Item{text, selected != 0});
    return static_cast<int>(at);
}

int count(ListHandle h) { return h ? static_cast<int>(as_list(h)->size()) : 0; }
const char* text(ListHandle h, int index) {
    return valid(h, index) ? (*as_list(h))[static_cast<size_t>(index)].text.c_str() : nullptr;
}
void select(ListHandle h, int index, int selected) {
    if (valid(h, index)) (*as_list(h))[static_cast<size_t>(index)].selected = selected != 0;
}

int findPrefix(ListHandle h, const char* prefix) {
    if (!h) return -1;
    const List& list = *as_list(h);
    // The list is sorted by the same case-blind order. An item that begins
    // with `prefix` sorts at or after it, and so does every item between the
    // two: the first item not before `prefix` is the first match, if any.
    const auto first = std::lower_bound(list.begin(), list.end(), prefix, itemBefore);
    if (first == list.end() || strncasecmp(first->text.c_str(), prefix, strlen(prefix)) != 0) return -1;
    return static_cast<int>(first - list.begin());
}

int isSelected(ListHandle h, int index) {
    return valid(h, index) && (*as_list(h))[static_cast<size_t>(index)].selected ? 1 : 0;
}

void remove(ListHandle h, int index) {
    if (valid(h, index)) as_list(h)->erase(as_list(h)->begin() + index);
}

void installHooks(Hooks& hooks) {
    hooks.listFindPrefix = findPrefix;
    hooks.listIsSelected = isSelected;
    hooks.listDelete = remove;
}

}  // namespace zsfx::memberlist
