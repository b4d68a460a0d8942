/*
 * Moves steps between two stacks: undo() shifts the newest from _undo to _redo, redo() shifts it
 * back, and both return the pieces to swap in the store. record() merges an edit into the last
 * step where it continues it, otherwise pushes it, and empties _redo either way.
 */
#include "pane/edithistory.h"

#include <utility>

void EditHistory::record(Edit edit)
{
    Edit *last = _undo.empty() ? nullptr : &_undo.back();
    // Two characters typed at offset 3 end at 5, so only typing at 5 joins them; typing over a
    // selection starts a new step.
    if (edit.typing && edit.removed.isEmpty() && last && last->typing
        && last->inserted.endFrom(last->at) == edit.at) {
        last->inserted = LineStore::Piece::joined(last->inserted, edit.inserted);
    } else if (edit.deleting && last && last->deleting && last->at == edit.removed.endFrom(edit.at)) {
        // Backspace again: what it took goes before.
        last->removed = LineStore::Piece::joined(edit.removed, last->removed);
        // The step now starts where the latest Backspace did, so undo puts the text back there.
        last->at = edit.at;
    } else if (edit.deleting && last && last->deleting && last->at == edit.at) {
        // Delete again: after.
        last->removed = LineStore::Piece::joined(last->removed, edit.removed);
    } else {
        _undo.push_back(std::move(edit));
        if (int(_undo.size()) > STEPS)
            _undo.pop_front();
    }
    _redo.clear();
}

std::optional<EditHistory::Restore> EditHistory::undo()
{
    if (_undo.empty())
        return std::nullopt;
    _redo.push_back(std::move(_undo.back()));
    _undo.pop_back();
    Edit &edit = _redo.back();
    // Typing after a step taken back and made again begins a step of its own.
    edit.typing = false;
    return Restore{edit.at, edit.inserted, edit.removed};
}

std::optional<EditHistory::Restore> EditHistory::redo()
{
    if (_redo.empty())
        return std::nullopt;
    _undo.push_back(std::move(_redo.back()));
    _redo.pop_back();
    const Edit &edit = _undo.back();
    return Restore{edit.at, edit.removed, edit.inserted};
}

void EditHistory::clear()
{
    _undo.clear();
    _redo.clear();
}
