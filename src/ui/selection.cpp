// The main dialog's selection list as the engine sees it: its lookups
// through the index of its items (ui/list_index.h), its selection and
// deletion, and the hold on a member list's drawing.
#include "dialogs.h"

#include <stdlib.h>

namespace ui {

namespace {

// `text` as the list box holds it: the wide form sendText gives it, or the
// ANSI code page's reading of the bytes it sends as they stand.
bool listedForm(const char* text, WCHAR* wide) {
    return wideForm(text, wide) || MultiByteToWideChar(CP_ACP, 0, text, -1, wide, WIDE_TEXT_UNITS) > 0;
}

}  // namespace

// The list box's own search, from the first item that may match: the answer
// is the one a search from the top gives (list_index.h says why).
int listFindPrefix(void* list, const char* prefix) {
    SelectionList& selection = *static_cast<SelectionList*>(list);
    WCHAR wide[WIDE_TEXT_UNITS];
    const int from = listedForm(prefix, wide) ? listindex::firstCandidate(selection.index, wide)
                                              : listindex::INDEX_LOST;
    if (from == listindex::NO_CANDIDATE) return -1;
    LRESULT index = from == listindex::INDEX_LOST
                        ? sendText(selection.box, LB_FINDSTRING, static_cast<WPARAM>(-1), prefix)
                        : SendMessageW(selection.box, LB_FINDSTRING, from - 1, reinterpret_cast<LPARAM>(wide));
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

int listIsSelected(void* list, int index) {
    return SendMessageA(static_cast<SelectionList*>(list)->box, LB_GETSEL, index, 0) > 0;
}

// The index is kept by listDelete, the only place the list changes once it
// is loaded.
void listDelete(void* list, int index) {
    SelectionList& selection = *static_cast<SelectionList*>(list);
    SendMessageA(selection.box, LB_DELETESTRING, index, 0);
    listindex::erase(selection.index, index);
}


void indexSelectionList(SelectionList& list, int count) {
    listindex::Index& index = list.index;
    // Each item read back as the list box holds it: no guessing at the
    // conversions the list box made.
    // A count the list box could not give (LB_ERR) leaves the index lost,
    // so that lookups search the whole list.
    auto** items = count >= 0 ? static_cast<WCHAR**>(malloc(count * sizeof(WCHAR*))) : nullptr;
    index.items = items;
    index.count = 0;
    index.lost = !items;
    for (int i = 0; items && i < count; ++i) {
        const LRESULT units = SendMessageW(list.box, LB_GETTEXTLEN, i, 0);
        WCHAR* text = units >= 0 ? static_cast<WCHAR*>(malloc((units + 1) * sizeof(WCHAR))) : nullptr;
        if (!text) {
            index.lost = true;
            return;
        }
        SendMessageW(list.box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        items[i] = text;
        index.count = i + 1;
    }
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
