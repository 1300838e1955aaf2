// libFuzzer target: the selection list's index. The input is cut into
// listed names (UTF-16 units, two bytes each, ended by a zero unit) as an
// archive's directory hands them over, with any units, repeats and names
// the same but for case; the last part drives a run: each byte looks a
// name up, marks its item done, or ends the run (the index drops the done
// items). After each step the index must answer as a plain list of the
// texts with done marks: the first item not done whose text is the name.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ui/list_index.h"

namespace li = ui::listindex;
using Text = std::u16string;

namespace {

constexpr size_t MAX_NAMES = 4096;

int modelFind(const std::vector<Text>& items, const std::vector<bool>& done, const Text& text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (!done[i] && items[i] == text) return static_cast<int>(i);
    return li::NOT_LISTED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The names: up to the first pair of zero units in a row (or the end).
    std::vector<Text> items;
    Text current;
    size_t at = 0;
    for (; at + 1 < size && items.size() < MAX_NAMES; at += 2) {
        const char16_t unit = static_cast<char16_t>(data[at] | data[at + 1] << 8);
        if (unit) {
            current += unit;
            continue;
        }
        if (current.empty() && !items.empty()) {
            at += 2;
            break;  // an empty name after another ends the list
        }
        items.push_back(current);
        current.clear();
    }

    li::Index index{};
    index.items = static_cast<li::Listed*>(malloc((items.size() + 1) * sizeof(li::Listed)));
    for (const Text& t : items) {
        auto* copy = static_cast<li::Unit*>(malloc((t.size() + 1) * sizeof(li::Unit)));
        memcpy(copy, t.c_str(), (t.size() + 1) * sizeof(li::Unit));
        index.items[index.count++] = {copy, nullptr};
    }
    if (!li::build(index)) fuzz::fail("no table for", std::to_string(items.size()) + " names");

    std::vector<bool> done(items.size());
    for (; at < size; ++at) {
        const uint8_t step = data[at];
        if (step == 0xFF) {  // the run ends
            li::dropDone(index);
            std::vector<Text> kept;
            for (size_t i = 0; i < items.size(); ++i)
                if (!done[i]) kept.push_back(items[i]);
            items.swap(kept);
            done.assign(items.size(), false);
            if (index.count != static_cast<int>(items.size())) fuzz::fail("count after the run");
            continue;
        }
        if (items.empty()) continue;
        const Text& name = items[step % items.size()];
        const int expected = modelFind(items, done, name);
        if (li::find(index, name.c_str()) != expected) fuzz::fail("lookup differs from the model");
        if (expected >= 0 && (step & 0x80)) {
            li::markDone(index, expected);
            done[static_cast<size_t>(expected)] = true;
        }
    }
    li::release(index);
    return 0;
}
