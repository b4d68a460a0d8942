/*
 * Keeps a bounded list of sent entries, steps through it around a saved draft, and converts it to
 * and from escaped text lines. Entries enter the list through add(), which applies the limits and
 * ends a walk; older() starts a walk and newer() can only retrace it. Writer and reader share
 * sendFormName(), so the form names in the file have one source for text sends.
 */
#include "formats/sendhistory.h"

#include <QTextCodec>

#include "formats/errors.h"

QString sendFormName(const SendEntry &entry)
{
    if (!entry.form)
        return {};
    if (*entry.form == SendBoxForm::Hex)
        return QStringLiteral("HEX");
    if (entry.ending == LineEnding::None)
        return QStringLiteral("ASC");
    return QStringLiteral("ASC ") + lineEndingName(entry.ending);
}

namespace {

// The entry, without its text, whose form a line names between its "\\{" and "}";
// nothing for a name that is not one of sendFormName's.
std::optional<SendEntry> entryOfFormName(const QStringRef &name)
{
    if (name == QLatin1String("HEX"))
        return SendEntry{QString(), SendBoxForm::Hex, LineEnding::None};
    // Tries each ending's written name, so the comparison is exact; it relies on the LineEnding
    // values from None to CRLF being consecutive.
    for (int ending = int(LineEnding::None); ending <= int(LineEnding::CRLF); ++ending) {
        const SendEntry entry{QString(), SendBoxForm::Asc, LineEnding(ending)};
        if (name == sendFormName(entry))
            return entry;
    }
    return std::nullopt;
}

} // namespace

void SendHistory::add(SendEntry entry)
{
    _walking = false;
    // Cleared before the comparison below, so that two hexadecimal sends differing only in their
    // ending count as the same entry.
    if (entry.form != SendBoxForm::Asc)
        entry.ending = LineEnding::None;
    if (entry.text.isEmpty() || entry.text.size() > MAX_ENTRY_CHARS ||
        (!_entries.isEmpty() && _entries.last() == entry))
        return;
    _entries << entry;
    if (_entries.size() > MAX_ENTRIES)
        _entries.erase(_entries.begin(), _entries.end() - MAX_ENTRIES);
}

void SendHistory::setEntries(const QVector<SendEntry> &entries)
{
    _entries.clear();
    // Going through add() means neighbouring duplicates merge and only the newest entries within
    // the limit remain.
    for (const SendEntry &entry : entries)
        add(entry);
}

void SendHistory::clear()
{
    _entries.clear();
    _walking = false;
}

std::optional<SendEntry> SendHistory::older(const SendEntry &current)
{
    if (!_walking) {
        if (_entries.isEmpty())
            return std::nullopt;
        _walking = true;
        _draft = current;
        _draftIsNewest = current == _entries.last();
        // The position starts on the draft and older() decrements before reading. With entries A,
        // B, C, a box holding X starts at 3 and gets C first; a box holding C starts at 2 and gets
        // B, so the step visibly changes the text.
        _pos = _draftIsNewest ? _entries.size() - 1 : _entries.size();
    }
    if (_pos == 0)
        return std::nullopt;
    return _entries.at(--_pos);
}

std::optional<SendEntry> SendHistory::newer()
{
    if (!_walking)
        return std::nullopt;
    // When the draft is the newest entry, the walk stops on that entry instead of offering the
    // same text twice.
    const int last = _draftIsNewest ? _entries.size() - 1 : _entries.size();
    if (_pos >= last)
        return std::nullopt;
    if (++_pos < _entries.size())
        return _entries.at(_pos);
    // Back at the draft: a further step up starts afresh from it, which is the same.
    _walking = false;
    return _draft;
}

QByteArray writeSendHistory(const QVector<SendEntry> &entries)
{
    QString text;
    for (const SendEntry &entry : entries) {
        const QString tag = sendFormName(entry);
        if (!tag.isEmpty())
            text += QLatin1String("\\{") + tag + QLatin1Char('}');
        for (const QChar c : entry.text) {
            // Escaping the backslash itself keeps a text that begins with "\{" from being read
            // back as a form, and a typed "\n" distinct from a line feed.
            if (c == QLatin1Char('\\'))
                text += QLatin1String("\\\\");
            else if (c == QLatin1Char('\n'))
                text += QLatin1String("\\n");
            else if (c == QLatin1Char('\r'))
                text += QLatin1String("\\r");
            else
                text += c;
        }
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

QVector<SendEntry> parseSendHistory(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Remaining characters mean the bytes end in the middle of a UTF-8 sequence, as in a file cut
    // short.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw ValueError(QStringLiteral("The send history is not UTF-8 text"));

    QVector<SendEntry> entries;
    SendEntry entry;
    int line = 1;
    bool lineStart = true;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        // Only a line's first character sees this set, so a second form on the same line is
        // refused as an unknown escape.
        const bool atLineStart = lineStart;
        lineStart = false;
        if (c == QLatin1Char('\\')) {
            // A backslash at the very end of the text gets a null character here, which matches no
            // escape and is refused.
            const QChar next = i + 1 < size ? text.at(i + 1) : QChar();
            if (next == QLatin1Char('{') && atLineStart) {
                int end = i + 2;
                // The search stops at the line's end, so an unclosed form cannot take its brace
                // from a later line.
                while (end < size && text.at(end) != QLatin1Char('}') &&
                       text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
                    ++end;
                const std::optional<SendEntry> tagged =
                    end < size && text.at(end) == QLatin1Char('}')
                        ? entryOfFormName(text.midRef(i + 2, end - i - 2))
                        : std::nullopt;
                if (!tagged)
                    throw ValueError(QStringLiteral("Line %1 of the send history starts with a "
                                                    "form that is none of \\{HEX}, \\{ASC}, "
                                                    "\\{ASC CR}, \\{ASC LF} and \\{ASC CR LF}")
                                         .arg(line));
                // Replacing the whole entry loses nothing, as no text has been read on this line
                // yet. For "\{HEX}" at 0 the brace is at 5, and reading goes on after it.
                entry = *tagged;
                i = end;
                continue;
            }
            if (next == QLatin1Char('\\'))
                entry.text += QLatin1Char('\\');
            else if (next == QLatin1Char('n'))
                entry.text += QLatin1Char('\n');
            else if (next == QLatin1Char('r'))
                entry.text += QLatin1Char('\r');
            else
                throw ValueError(QStringLiteral("Line %1 of the send history has a backslash "
                                                "that starts no escape (\\\\, \\n or \\r)")
                                     .arg(line));
            // Steps over the escaped character, so that the second backslash of a pair does not
            // start another escape.
            ++i;
        } else if (c == QLatin1Char('\r') && !(i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))) {
            throw ValueError(
                QStringLiteral("Line %1 of the send history has a bare carriage return").arg(line));
        } else if (c == QLatin1Char('\r')) {
            // The line end follows.
        } else if (c == QLatin1Char('\n')) {
            if (!entry.text.isEmpty())
                entries << entry;
            // A fresh entry keeps one line's form from carrying over to a following line that
            // names none.
            entry = SendEntry();
            ++line;
            lineStart = true;
        } else {
            entry.text += c;
        }
    }
    // The last line may lack its line feed; its entry is kept all the same.
    if (!entry.text.isEmpty())
        entries << entry;
    return entries;
}
