#pragma once
// The send box's history: the texts sent from it with the form and line ending they went
// out with, newest last, and the walk through them with Ctrl+Up and Ctrl+Down; and the
// history file, one entry a line.

#include <optional>

#include <QByteArray>
#include <QString>
#include <QVector>

#include "formats/lineending.h"

// How the send box's text goes out: as hexadecimal byte values or as the text itself.
enum class SendBoxForm { Hex, Asc };

// One send from the box.
struct SendEntry {
    QString text;
    // None for an entry of a file written before the form was kept: recalling it leaves
    // the send panel's choices as they are.
    std::optional<SendBoxForm> form;
    // Only text sends take a line ending: None for the others.
    LineEnding ending = LineEnding::None;

    friend bool operator==(const SendEntry &a, const SendEntry &b)
    {
        return a.text == b.text && a.form == b.form && a.ending == b.ending;
    }
    friend bool operator!=(const SendEntry &a, const SendEntry &b) { return !(a == b); }
};

// How the entry went out, as the history file and menu name it: "HEX", "ASC", "ASC CR",
// "ASC LF" or "ASC CR LF"; empty for an entry of unknown form.
QString sendFormName(const SendEntry &entry);

class SendHistory {
public:
    static constexpr int MAX_ENTRIES = 100;
    // A longer text is sent but not kept: a hundred pasted files would fill the memory
    // and the file, and nobody recalls them by key.
    static constexpr int MAX_ENTRY_CHARS = 64 * 1024;
    // Far above what a full history of the longest entries takes, each character
    // escaped and in UTF-8; a larger file is not the program's own.
    static constexpr qint64 MAX_FILE_BYTES = 32 * 1024 * 1024;

    // Keeps `entry` as the newest entry, unless its text is empty or too long, or it is
    // the same (text, form and ending) as the newest entry; drops the oldest beyond
    // MAX_ENTRIES. The ending of an entry that is not a text send is dropped. Ends a walk.
    void add(SendEntry entry);
    const QVector<SendEntry> &entries() const { return _entries; }
    // Replaces every entry by `entries`, oldest first, each kept as add() keeps it.
    void setEntries(const QVector<SendEntry> &entries);
    void clear();

    // One step of the walk towards older entries from what the box holds now. The first
    // step keeps `current` as the draft that comes back after the newest entry; a draft
    // equal to the newest entry is that entry. Nothing when there is nothing older.
    std::optional<SendEntry> older(const SendEntry &current);
    // One step towards newer entries, ending with the draft. Nothing when not walking or
    // already at the draft.
    std::optional<SendEntry> newer();
    // The box was edited: the next step starts a new walk from what it holds.
    void endWalk() { _walking = false; }
    bool isWalking() const { return _walking; }

private:
    QVector<SendEntry> _entries;
    bool _walking = false;
    SendEntry _draft;
    bool _draftIsNewest = false;   // the draft is the newest entry, not a step of its own
    int _pos = 0;                  // into _entries; _entries.size() is the draft
};

// The history file: UTF-8, one entry a line, oldest first, each line ending in a line feed.
// A line starts with the entry's form: \{HEX}, \{ASC}, or for a text send with a line
// ending \{ASC CR}, \{ASC LF} or \{ASC CR LF}; then its text, in which a backslash, a
// carriage return and a line feed are written as \\, \r and \n. An entry of unknown form
// has no such start, as in the files of earlier versions, which kept the text alone: no
// line of theirs starts with "\{", an escape they refused.
QByteArray writeSendHistory(const QVector<SendEntry> &entries);
// Reads what writeSendHistory writes. Empty lines, and lines with a form but no text, are
// skipped; a carriage return before a line's line feed is taken as part of the line end,
// so a file saved by an editor of another platform still reads. Throws ValueError on
// bytes that are not UTF-8, on a form at a line's start that is none of the above, on a
// backslash elsewhere that starts none of the three escapes, and on a carriage return
// elsewhere.
QVector<SendEntry> parseSendHistory(const QByteArray &bytes);
