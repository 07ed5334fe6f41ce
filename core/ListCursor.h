#pragma once
// Enumeration cursors over the owned-pointer lists of the XML stores. A
// cursor is the index of the current entry, or one of two marks.

#include <vector>

namespace ListCursor {

enum : int {
    AtEnd = -1,       // past the last entry (also the state of a new list)
    BeforeFirst = -2  // the current entry was removed from the front
};

template <class T>
T* First(const std::vector<T*>& list, int& cursor)
{
    if (list.empty()) {
        cursor = AtEnd;
        return nullptr;
    }
    cursor = 0;
    return list[0];
}

template <class T>
T* Next(const std::vector<T*>& list, int& cursor)
{
    if (cursor == AtEnd)
        return nullptr;
    const int next = cursor == BeforeFirst ? 0 : cursor + 1;
    if (next >= static_cast<int>(list.size())) {
        cursor = AtEnd;
        return nullptr;
    }
    cursor = next;
    return list[next];
}

// Keeps a cursor on the same entry after entry `index` left the list; when
// the current entry itself left, the next call of Next gives its follower.
inline void Erased(int& cursor, int index)
{
    if (cursor < 0)
        return;
    if (cursor > index)
        --cursor;
    else if (cursor == index)
        cursor = index == 0 ? BeforeFirst : index - 1;
}

} // namespace ListCursor
