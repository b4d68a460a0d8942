#pragma once
// The undo and redo stacks of the user's edits to a LineStore, stepped as a QTextEdit
// steps them: characters typed one after another are one step, and so are characters
// deleted one after another within a line; any new edit forgets what could be redone.
// Only the last STEPS steps are kept. The history records edits and tells what to put
// back; the caller changes the store.

#include <deque>
#include <optional>

#include "pane/linestore.h"

class EditHistory {
public:
    // The number of steps kept for undo; older ones are forgotten.
    static constexpr int STEPS = 100;

    // One edit: what was removed at `at` and what took its place.
    struct Edit {
        TextPosition at;
        LineStore::Piece removed, inserted;
        bool typing = false;     // typed characters, which the next typed ones join
        bool deleting = false;   // deleted characters of one line, which the next join
    };

    // What undo or redo changes in the store: `put` goes at `at` in place of `remove`.
    // The pieces stay valid until the history is next changed.
    struct Restore {
        TextPosition at;
        const LineStore::Piece &remove;
        const LineStore::Piece &put;
    };

    // Records an edit just made, as a step of its own or as part of the last one.
    void record(Edit edit);
    // Takes the last step back; nothing when there is none.
    std::optional<Restore> undo();
    // Makes the last step taken back again.
    std::optional<Restore> redo();
    void clear();

    bool canUndo() const { return !_undo.empty(); }
    bool canRedo() const { return !_redo.empty(); }

private:
    std::deque<Edit> _undo, _redo;
};
