#pragma once
// The send box's history: the texts sent from it, newest last, and the walk through them
// with Ctrl+Up and Ctrl+Down; and the history file, one entry a line.

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

class SendHistory {
public:
    static constexpr int MAX_ENTRIES = 100;
    // A longer text is sent but not kept: a hundred pasted files would fill the memory
    // and the file, and nobody recalls them by key.
    static constexpr int MAX_ENTRY_CHARS = 64 * 1024;
    // Far above what a full history of the longest entries takes, each character
    // escaped and in UTF-8; a larger file is not the program's own.
    static constexpr qint64 MAX_FILE_BYTES = 32 * 1024 * 1024;

    // Keeps `text` as the newest entry, unless it is empty, too long, or the same as the
    // newest entry; drops the oldest beyond MAX_ENTRIES. Ends a walk.
    void add(const QString &text);
    const QStringList &entries() const { return _entries; }
    // Replaces every entry by `texts`, oldest first, each kept as add() keeps it.
    void setEntries(const QStringList &texts);
    void clear();

    // One step of the walk towards older entries from the text in the box now. The first
    // step keeps `current` as the draft that comes back after the newest entry; a draft
    // equal to the newest entry is that entry. No text when there is nothing older.
    std::optional<QString> older(const QString &current);
    // One step towards newer entries, ending with the draft. No text when not walking or
    // already at the draft.
    std::optional<QString> newer();
    // The box was edited: the next step starts a new walk from what it holds.
    void endWalk() { _walking = false; }
    bool isWalking() const { return _walking; }

private:
    QStringList _entries;
    bool _walking = false;
    QString _draft;
    bool _draftIsNewest = false;   // the draft is the newest entry, not a step of its own
    int _pos = 0;                  // into _entries; _entries.size() is the draft
};

// The history file: UTF-8, one entry a line, oldest first, each line ending in a line feed.
// A backslash, a carriage return and a line feed in an entry are written as \\, \r and \n.
QByteArray writeSendHistory(const QStringList &entries);
// Reads what writeSendHistory writes. Empty lines are skipped and a carriage return before
// a line's line feed is taken as part of the line end, so a file saved by an editor of
// another platform still reads. Throws ValueError on bytes that are not UTF-8, on a
// backslash that starts none of the three escapes, and on a carriage return elsewhere.
QStringList parseSendHistory(const QByteArray &bytes);
