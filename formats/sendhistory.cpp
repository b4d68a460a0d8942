#include "formats/sendhistory.h"

#include <QTextCodec>

#include "formats/errors.h"

void SendHistory::add(const QString &text)
{
    _walking = false;
    if (text.isEmpty() || text.size() > MAX_ENTRY_CHARS ||
        (!_entries.isEmpty() && _entries.last() == text))
        return;
    _entries << text;
    if (_entries.size() > MAX_ENTRIES)
        _entries.erase(_entries.begin(), _entries.end() - MAX_ENTRIES);
}

void SendHistory::setEntries(const QStringList &texts)
{
    _entries.clear();
    for (const QString &text : texts)
        add(text);
}

void SendHistory::clear()
{
    _entries.clear();
    _walking = false;
}

std::optional<QString> SendHistory::older(const QString &current)
{
    if (!_walking) {
        if (_entries.isEmpty())
            return std::nullopt;
        _walking = true;
        _draft = current;
        _draftIsNewest = current == _entries.last();
        _pos = _draftIsNewest ? _entries.size() - 1 : _entries.size();
    }
    if (_pos == 0)
        return std::nullopt;
    return _entries.at(--_pos);
}

std::optional<QString> SendHistory::newer()
{
    if (!_walking)
        return std::nullopt;
    const int last = _draftIsNewest ? _entries.size() - 1 : _entries.size();
    if (_pos >= last)
        return std::nullopt;
    if (++_pos < _entries.size())
        return _entries.at(_pos);
    // Back at the draft: a further step up starts afresh from it, which is the same.
    _walking = false;
    return _draft;
}

QByteArray writeSendHistory(const QStringList &entries)
{
    QString text;
    for (const QString &entry : entries) {
        for (const QChar c : entry) {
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

QStringList parseSendHistory(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw ValueError(QStringLiteral("The send history is not UTF-8 text"));

    QStringList entries;
    QString entry;
    int line = 1;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            const QChar next = i + 1 < size ? text.at(i + 1) : QChar();
            if (next == QLatin1Char('\\'))
                entry += QLatin1Char('\\');
            else if (next == QLatin1Char('n'))
                entry += QLatin1Char('\n');
            else if (next == QLatin1Char('r'))
                entry += QLatin1Char('\r');
            else
                throw ValueError(QStringLiteral("Line %1 of the send history has a backslash "
                                                "that starts no escape (\\\\, \\n or \\r)")
                                     .arg(line));
            ++i;
        } else if (c == QLatin1Char('\r') && !(i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))) {
            throw ValueError(
                QStringLiteral("Line %1 of the send history has a bare carriage return").arg(line));
        } else if (c == QLatin1Char('\r')) {
            // The line end follows.
        } else if (c == QLatin1Char('\n')) {
            if (!entry.isEmpty())
                entries << entry;
            entry.clear();
            ++line;
        } else {
            entry += c;
        }
    }
    if (!entry.isEmpty())
        entries << entry;
    return entries;
}
