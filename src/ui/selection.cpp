// The main dialog's member lists as the engine sees them: filled in the list
// box's order in one pass, each member's item found through the index of the
// selection list's items (ui/list_index.h), items marked done during a run
// and deleted once it has ended, and the hold on a list's drawing.
#include "dialogs.h"

#include <stdlib.h>
#include <string.h>

namespace ui {

namespace {

// The list box's sort keys: compared bytewise, they order as its own
// comparison does (CompareString with its locale, the user's unless it is
// set otherwise, which the stub never does; letter case ignored).
constexpr DWORD SORT_KEY_FLAGS = LCMAP_SORTKEY | NORM_IGNORECASE;

// `text` as the list box holds it, in `wide`: the wide form sendText gives
// it, or the ANSI code page's reading of the bytes, which is what the list
// box makes of the bytes sent through the ANSI call. Its units with the
// terminator (an empty text where it has no such form).
int listedForm(const char* text, WCHAR* wide) {
    int units = wideForm(text, wide);
    if (units <= 0) units = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, WIDE_TEXT_UNITS);
    if (units <= 0) {
        wide[0] = L'\0';
        units = 1;
    }
    return units;
}

// The list box's prefix search from the top, past the items this run has
// already taken: for a name the index does not hold as it stands.
int searchListBox(SelectionList& selection, const char* prefix) {
    for (LRESULT from = -1;;) {
        const LRESULT found = sendText(selection.box, LB_FINDSTRING, static_cast<WPARAM>(from), prefix);
        // The search goes round to the top: an answer not behind the last
        // one means no item is left.
        if (found == LB_ERR || found <= from) return -1;
        if (!listindex::isDone(selection.index, static_cast<int>(found))) return static_cast<int>(found);
        from = found;
    }
}

}  // namespace

bool keepListedName(listindex::Listed& listed, const char* name) {
    WCHAR wide[WIDE_TEXT_UNITS];
    const size_t bytes = static_cast<size_t>(listedForm(name, wide)) * sizeof(WCHAR);
    const int keySize = LCMapStringW(LOCALE_USER_DEFAULT, SORT_KEY_FLAGS, wide, -1, nullptr, 0);
    // The text and behind it its key, in one allocation.
    auto* text = static_cast<listindex::Unit*>(malloc(bytes + static_cast<size_t>(keySize) + 1));
    if (!text) return false;
    memcpy(text, wide, bytes);
    listed.text = text;
    listed.key = reinterpret_cast<char*>(text) + bytes;
    listed.key[0] = '\0';  // a name without a key sorts first
    LCMapStringW(LOCALE_USER_DEFAULT, SORT_KEY_FLAGS, wide, -1, reinterpret_cast<LPWSTR>(listed.key), keySize);
    return true;
}

bool fillMemberLists(HWND full, SelectionList& selection, listindex::Listed* names, int count) {
    listindex::sortListed(names, count);
    // Added at the end in the order the list box sorts to, so that it
    // neither compares nor moves.
    const HWND lists[] = {full, selection.box};
    for (HWND list : lists)
        for (int i = 0; i < count; ++i)
            SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(names[i].text));
    // Every member selected to begin with, as one range.
    if (count > 0) SendMessageW(selection.box, LB_SELITEMRANGEEX, 0, count - 1);
    listindex::Index& index = selection.index;
    index = listindex::Index{};
    index.items = names;
    index.count = count;
    return listindex::build(index);
}

int listFindPrefix(void* list, const char* prefix) {
    SelectionList& selection = *static_cast<SelectionList*>(list);
    WCHAR wide[WIDE_TEXT_UNITS];
    listedForm(prefix, wide);
    const int at = listindex::find(selection.index, wide);
    return at != listindex::NOT_LISTED ? at : searchListBox(selection, prefix);
}

int listIsSelected(void* list, int index) {
    return SendMessageA(static_cast<SelectionList*>(list)->box, LB_GETSEL, index, 0) > 0;
}

void listDelete(void* list, int index) { listindex::markDone(static_cast<SelectionList*>(list)->index, index); }

void settleSelectionList(SelectionList& selection) {
    listindex::Index& index = selection.index;
    if (!index.doneCount) return;
    holdListDrawing(selection.box, FALSE);
    // From the last item back: no item moves that is deleted later.
    for (int at = index.count; at-- > 0;)
        if (index.done[at]) SendMessageA(selection.box, LB_DELETESTRING, at, 0);
    holdListDrawing(selection.box, TRUE);
    listindex::dropDone(index);
}

void holdListDrawing(HWND list, BOOL draw) {
    const LONG_PTR style = GetWindowLongPtrA(list, GWL_STYLE);
    SendMessageA(list, WM_SETREDRAW, draw, 0);
    if (!draw) return;
    // Redrawing turned on through the default window procedure shows a
    // hidden window; the list keeps the visibility it had.
    if (!(style & WS_VISIBLE)) ShowWindow(list, SW_HIDE);
    RedrawWindow(list, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
}

}  // namespace ui
