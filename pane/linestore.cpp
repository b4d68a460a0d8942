#include "pane/linestore.h"

#include <cstring>

#include <climits>

#include <QIODevice>
#include <QTextBoundaryFinder>
#include <QVector>

#include "formats/chunkformat.h"
#include "formats/hexdump.h"

namespace {

// The characters at which QTextCursor::insertText begins a new block.
bool isBreak(QChar c)
{
    const ushort u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1;
}

// `text` cut into lines the way QTextEdit cuts inserted text into blocks: CR LF is one
// break. There is always at least one part.
QVector<QStringView> splitLines(QStringView text)
{
    QVector<QStringView> parts;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i]))
            continue;
        parts.append(text.mid(start, i - start));
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    parts.append(text.mid(start));
    return parts;
}

} // namespace

QByteArray LineStore::appendedUtf8(QStringView text)
{
    // Most appends break lines with line feeds only, which stay as they are.
    if (std::none_of(text.begin(), text.end(),
                     [](QChar c) { return isBreak(c) && c != QLatin1Char('\n'); }))
        return text.toUtf8();
    const QVector<QStringView> parts = splitLines(text);
    QString joined;
    joined.reserve(int(text.size()));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += QLatin1Char('\n');
        joined.append(parts[i].data(), int(parts[i].size()));
    }
    return joined.toUtf8();
}

LineStore::LineStore() { _lines.emplace_back(); }

LineStore::Line LineStore::makeLine(QStringView text, std::uint32_t color)
{
    Line line;
    line.color = color;
    QStringView body = text;
    if (startsWithTimestamp(text))
        body = text.mid(TIMESTAMP_SIZE);
    // A line of hexadecimal pairs of one letter case keeps only its bytes.
    if (!body.isEmpty() && body.size() % 3 == 0) {
        QByteArray bytes(int(body.size() / 3), Qt::Uninitialized);
        char *out = bytes.data();
        bool upper = false, lower = false, ok = true;
        const QChar *c = body.data();
        for (int i = 0; i < body.size() && ok; i += 3) {
            const int high = hexDigitValue(c[i].unicode());
            const int low = hexDigitValue(c[i + 1].unicode());
            ok = high >= 0 && low >= 0 && c[i + 2] == QLatin1Char(' ');
            for (const QChar digit : {c[i], c[i + 1]}) {
                upper = upper || (digit >= QLatin1Char('A') && digit <= QLatin1Char('F'));
                lower = lower || (digit >= QLatin1Char('a') && digit <= QLatin1Char('f'));
            }
            if (ok)
                *out++ = char(high << 4 | low);
        }
        if (ok && !(upper && lower)) {
            line.kind = lower ? HexLower : HexUpper;
            line.data = bytes;
            line.stampSize = std::uint8_t(text.size() - body.size());
            for (int i = 0; i < line.stampSize; ++i)
                line.stamp[i] = char(text[i].unicode());
            return line;
        }
    }
    bool latin1 = true;
    for (const QChar c : text)
        if (c.unicode() > 0xff) {
            latin1 = false;
            break;
        }
    if (latin1) {
        line.kind = Latin1;
        line.data = text.toLatin1();
    } else {
        line.kind = Utf16;
        line.data = QByteArray(reinterpret_cast<const char *>(text.utf16()), int(text.size()) * 2);
    }
    return line;
}

// A line with several colours: runs outside the text and runs that repeat the colour
// before them are dropped.
LineStore::Line LineStore::makeLine(QStringView text, QVector<ColorRun> runs)
{
    QVector<ColorRun> kept;
    for (const ColorRun &run : runs) {
        if (!kept.isEmpty() && (run.start >= text.size() || run.color == kept.last().color))
            continue;
        if (!kept.isEmpty() && run.start == kept.last().start)
            kept.last().color = run.color;
        else
            kept.append({kept.isEmpty() ? 0 : run.start, run.color});
    }
    Line line = makeLine(text, kept.isEmpty() ? BLACK : kept.first().color);
    if (kept.size() > 1)
        line.runs = kept;
    return line;
}

QVector<ColorRun> LineStore::runsOf(const Line &line)
{
    return line.runs.isEmpty() ? QVector<ColorRun>{{0, line.color}} : line.runs;
}

// The characters from `from` to `to` of a line, with their colours.
LineStore::Line LineStore::sliceOf(const Line &line, int from, int to)
{
    const int length = lengthOf(line);
    if (from <= 0 && to >= length)
        return line;
    if (line.runs.isEmpty())
        return makeLine(textOf(line, from, to - from), line.color);
    QVector<ColorRun> runs;
    for (const ColorRun &run : line.runs)
        runs.append({std::max(0, run.start - from), run.color});
    // Of runs that now start at 0, the last is the one in force there.
    int first = 0;
    while (first + 1 < runs.size() && runs[first + 1].start == 0)
        ++first;
    return makeLine(textOf(line, from, to - from), runs.mid(first));
}

// One line of two. An empty part adds nothing, not even its colour.
LineStore::Line LineStore::joined(const Line &a, const Line &b)
{
    const int length = lengthOf(a);
    if (length == 0)
        return b;
    if (lengthOf(b) == 0)
        return a;
    QVector<ColorRun> runs = runsOf(a);
    for (const ColorRun &run : runsOf(b))
        runs.append({run.start + length, run.color});
    return makeLine(textOf(a, 0, length) + textOf(b, 0, lengthOf(b)), runs);
}

int LineStore::lengthOf(const Line &line)
{
    switch (line.kind) {
    case Latin1:
        return line.data.size();
    case Utf16:
        return line.data.size() / 2;
    case DumpUpper:
    case DumpLower:
        return line.stampSize + dumpRowLength(dumpCount(line));
    default:
        return line.stampSize + 3 * line.data.size();
    }
}

namespace {

// The offset of a dump part's first byte, before the part's bytes.
constexpr int DUMP_BASE_SIZE = 4;

quint32 dumpBase(const QByteArray &data)
{
    const auto *b = reinterpret_cast<const uchar *>(data.constData());
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

} // namespace

int LineStore::dumpCount(const Line &line)
{
    return std::clamp(line.data.size() - DUMP_BASE_SIZE - int(line.begin), 0, DUMP_ROW_BYTES);
}

int LineStore::dumpText(const Line &line, char *out)
{
    std::memcpy(out, line.stamp, line.stampSize);
    const auto *bytes = reinterpret_cast<const uchar *>(line.data.constData()) + DUMP_BASE_SIZE + line.begin;
    const char *end = writeDumpRow(out + line.stampSize, dumpBase(line.data) + line.begin, bytes,
                                   dumpCount(line), line.kind == DumpUpper);
    return int(end - out);
}

QString LineStore::textOf(const Line &line, int from, int count)
{
    const int length = lengthOf(line);
    from = std::clamp(from, 0, length);
    count = std::clamp(count, 0, length - from);
    switch (line.kind) {
    case Latin1:
        return QString::fromLatin1(line.data.constData() + from, count);
    case Utf16:
        return QString(reinterpret_cast<const QChar *>(line.data.constData()) + from, count);
    case DumpUpper:
    case DumpLower: {
        char text[DUMP_TEXT_MAX];
        dumpText(line, text);
        return QString::fromLatin1(text + from, count);
    }
    default:
        break;
    }
    QString text(count, Qt::Uninitialized);
    QChar *out = text.data();
    const char *hex = hexDigits(line.kind == HexUpper);
    for (int i = from; i < from + count; ++i) {
        if (i < line.stampSize) {
            *out++ = QLatin1Char(line.stamp[i]);
            continue;
        }
        const int k = i - line.stampSize;
        const auto byte = uchar(line.data[k / 3]);
        switch (k % 3) {
        case 0:
            *out++ = QLatin1Char(hex[byte >> 4]);
            break;
        case 1:
            *out++ = QLatin1Char(hex[byte & 15]);
            break;
        default:
            *out++ = QLatin1Char(' ');
        }
    }
    return text;
}

QString LineStore::lineText(int line) const
{
    const Line &l = _lines[size_t(line)];
    return textOf(l, 0, lengthOf(l));
}

QString LineStore::lineText(int line, int from, int count) const
{
    return textOf(_lines[size_t(line)], from, count);
}

QVector<ColorRun> LineStore::lineColors(int line) const { return runsOf(_lines[size_t(line)]); }

int LineStore::pairsStart(int line) const
{
    const Line &l = _lines[size_t(line)];
    return l.kind == HexUpper || l.kind == HexLower ? l.stampSize : -1;
}

bool LineStore::isDumpRow(int line) const
{
    const Kind kind = _lines[size_t(line)].kind;
    return kind == DumpUpper || kind == DumpLower;
}

bool LineStore::showsBytes(int line) const { return pairsStart(line) >= 0 || isDumpRow(line); }

QByteArray LineStore::lineBytes(int line) const
{
    const Line &l = _lines[size_t(line)];
    switch (l.kind) {
    case HexUpper:
    case HexLower:
        return l.data;
    case DumpUpper:
    case DumpLower:
        return l.data.mid(DUMP_BASE_SIZE + int(l.begin), dumpCount(l));
    default:
        return {};
    }
}

int LineStore::byteOffset(int line, int index) const
{
    const Line &l = _lines[size_t(line)];
    return l.stampSize + (isDumpRow(line) ? dumpPairOffset(index) : 3 * index);
}

QByteArray LineStore::dumpLatin1(int line) const
{
    char text[DUMP_TEXT_MAX];
    return QByteArray(text, dumpText(_lines[size_t(line)], text));
}

int LineStore::dumpShape(int line) const
{
    const Line &l = _lines[size_t(line)];
    if (l.kind != DumpUpper && l.kind != DumpLower)
        return -1;
    const int count = dumpCount(l);
    const char *bytes = l.data.constData() + DUMP_BASE_SIZE + l.begin;
    if (std::memchr(bytes, ' ', size_t(count)))
        return -1;
    int blanks = 0;
    while (blanks < l.stampSize && l.stamp[blanks] == ' ')
        ++blanks;
    if (std::memchr(l.stamp + blanks, ' ', size_t(l.stampSize - blanks)))
        return -1;
    return (blanks * (TIMESTAMP_SIZE + 1) + l.stampSize) * (DUMP_ROW_BYTES + 1) + count;
}

int LineStore::asciiStart(int line) const
{
    return isDumpRow(line) ? _lines[size_t(line)].stampSize + DUMP_ASCII_START : -1;
}

TextPosition LineStore::clamp(TextPosition position) const
{
    position.line = std::clamp(position.line, 0, lineCount() - 1);
    position.offset = std::clamp(position.offset, 0, lineLength(position.line));
    return position;
}

int LineStore::append(QStringView text, std::uint32_t color)
{
    const QVector<QStringView> parts = splitLines(text);
    int changed = lineCount();
    if (!parts.first().isEmpty()) {
        // Text that continues the last line: the line is stored anew.
        changed = lineCount() - 1;
        _lines.back() = joined(_lines.back(), makeLine(parts.first(), color));
    }
    for (int i = 1; i < parts.size(); ++i)
        _lines.push_back(makeLine(parts[i], color));
    return changed;
}

namespace {

// "00 " to "FF " (or "ff "), three characters a byte, for whole lines of pairs at a time.
struct PairTable {
    char pairs[256][3];
    explicit PairTable(const char *digits)
    {
        for (int b = 0; b < 256; ++b) {
            pairs[b][0] = digits[b >> 4];
            pairs[b][1] = digits[b & 15];
            pairs[b][2] = ' ';
        }
    }
};

const PairTable &pairTable(bool upperCase)
{
    static const PairTable upper(hexDigits(true)), lower(hexDigits(false));
    return upperCase ? upper : lower;
}

// Latin-1 bytes as UTF-8: ASCII as it is, the rest in two bytes each. Without a branch
// per byte, which text mixing both would mispredict at every other byte. `out` has room
// for two bytes each, since a last ASCII byte writes one beyond what it takes.
char *latin1ToUtf8(const uchar *in, int count, char *out)
{
    for (const uchar *end = in + count; in < end; ++in) {
        const uchar b = *in;
        const int high = b >> 7;
        out[0] = char(high ? 0xc0 | (b >> 6) : b);
        out[1] = char(0x80 | (b & 0x3f));
        out += 1 + high;
    }
    return out;
}

// An appended line's UTF-8 as far as its body: a line feed and `stamp`, in `out` sized
// for a body of up to `bodyMax` bytes after them. Returns where the body goes.
char *startAppendedLine(QByteArray &out, QStringView stamp, int bodyMax)
{
    const QByteArray prefix = stamp.toUtf8();
    out.resize(1 + prefix.size() + bodyMax);
    char *to = out.data();
    *to++ = '\n';
    std::memcpy(to, prefix.constData(), size_t(prefix.size()));
    return to + prefix.size();
}

} // namespace

int LineStore::appendPairs(QStringView stamp, const QByteArray &bytes, bool upperCase,
                           std::uint32_t color)
{
    // As the text would be stored: a stamp that is none, and no pairs, are text.
    if (bytes.isEmpty() || (!stamp.isEmpty() && !startsWithTimestamp(stamp)) ||
        stamp.size() > TIMESTAMP_SIZE)
        return append(QStringLiteral("\n") + stamp.toString() + formatHex(bytes, upperCase),
                      color);
    Line line;
    line.color = color;
    line.data = bytes;
    // Pairs without a letter read the same in either case, and the text is stored as
    // upper case then.
    bool letters = false;
    for (const char b : bytes)
        if ((uchar(b) >> 4) > 9 || (b & 15) > 9) {
            letters = true;
            break;
        }
    line.kind = upperCase || !letters ? HexUpper : HexLower;
    line.stampSize = std::uint8_t(stamp.size());
    for (int i = 0; i < line.stampSize; ++i)
        line.stamp[i] = char(stamp[i].unicode());
    const int changed = lineCount();
    _lines.push_back(std::move(line));
    return changed;
}

QByteArray LineStore::appendedPairsUtf8(QStringView stamp, const QByteArray &bytes,
                                        bool upperCase)
{
    const PairTable &table = pairTable(upperCase);
    QByteArray out;
    char *to = startAppendedLine(out, stamp, 3 * bytes.size());
    for (const char b : bytes) {
        std::memcpy(to, table.pairs[uchar(b)], 3);
        to += 3;
    }
    return out;
}

LineStore::Line LineStore::latin1Line(QByteArray text, std::uint32_t color)
{
    // Only a line whose third character, after any stamp, is a blank may be a line of
    // pairs, which makeLine stores as their bytes.
    const int body = startsWithTimestamp(text.constData(), text.size()) ? TIMESTAMP_SIZE : 0;
    if (body + 2 < text.size() && text[body + 2] == ' ')
        return makeLine(QString::fromLatin1(text.constData(), text.size()), color);
    Line line;
    line.color = color;
    line.kind = Latin1;
    line.data = std::move(text);
    return line;
}

int LineStore::appendLatin1(QStringView stamp, const QByteArray &bytes, std::uint32_t color)
{
    if (std::any_of(stamp.begin(), stamp.end(), [](QChar c) { return c.unicode() > 0xff; }))
        return append(QStringLiteral("\n") + stamp.toString() +
                          QString::fromLatin1(bytes.constData(), bytes.size()),
                      color);
    const int changed = lineCount();
    const char *const data = bytes.constData();
    const int size = bytes.size();
    int start = 0;
    for (;;) {
        int end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        // A chunk that is one line shares its bytes with the line.
        QByteArray text = start == 0 && end == size ? bytes : bytes.mid(start, end - start);
        if (start == 0 && !stamp.isEmpty())
            text.prepend(stamp.toLatin1());
        _lines.push_back(latin1Line(std::move(text), color));
        if (end == size)
            break;
        start = end + 1;
        if (data[end] == '\r' && start < size && data[start] == '\n')
            ++start;
    }
    return changed;
}

QByteArray LineStore::appendedLatin1Utf8(QStringView stamp, const QByteArray &bytes)
{
    QByteArray out;
    char *to = startAppendedLine(out, stamp, 2 * bytes.size());
    const auto *from = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *const end = from + bytes.size();
    for (;;) {
        const auto *cr = static_cast<const uchar *>(std::memchr(from, '\r', size_t(end - from)));
        to = latin1ToUtf8(from, int((cr ? cr : end) - from), to);
        if (!cr)
            break;
        // Every break the store splits at is one line feed.
        *to++ = '\n';
        from = cr + 1;
        if (from < end && *from == '\n')
            ++from;
    }
    out.truncate(int(to - out.constData()));
    return out;
}

namespace {

// The rows of a dump as text appended to the pane: each after a line feed, the first
// after `stamp`, the others after blanks as wide.
QString dumpLines(QStringView stamp, const QByteArray &bytes, bool upperCase, quint32 offset)
{
    const QStringList rows = formatDump(bytes, upperCase, offset);
    const QString blanks(int(stamp.size()), QLatin1Char(' '));
    QString text;
    for (int i = 0; i < rows.size(); ++i)
        text += QLatin1Char('\n') + (i == 0 ? stamp.toString() : blanks) + rows[i];
    return text;
}

} // namespace

int LineStore::appendDump(QStringView stamp, const QByteArray &bytes, bool upperCase,
                          quint32 offset, std::uint32_t color)
{
    // Rows keep a stamp of a stamp's width at most, in Latin-1; any other is text.
    if (stamp.size() > TIMESTAMP_SIZE
        || std::any_of(stamp.begin(), stamp.end(), [](QChar c) { return c.unicode() > 0xff; })) {
        return append(dumpLines(stamp, bytes, upperCase, offset), color);
    }
    QByteArray data(DUMP_BASE_SIZE + bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < DUMP_BASE_SIZE; ++i)
        data[i] = char(offset >> (8 * i));
    std::memcpy(data.data() + DUMP_BASE_SIZE, bytes.constData(), size_t(bytes.size()));
    const int changed = lineCount();
    const int rows = std::max(1, (int(bytes.size()) + DUMP_ROW_BYTES - 1) / DUMP_ROW_BYTES);
    Line row;
    row.color = color;
    row.kind = upperCase ? DumpUpper : DumpLower;
    row.data = data;
    row.stampSize = std::uint8_t(stamp.size());
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < row.stampSize; ++i)
            row.stamp[i] = r == 0 ? char(stamp[i].unicode()) : ' ';
        row.begin = std::uint32_t(r * DUMP_ROW_BYTES);
        _lines.push_back(row);
    }
    return changed;
}

bool LineStore::continuePairs(const QByteArray &bytes, bool upperCase)
{
    Line &last = _lines.back();
    if (last.kind != HexUpper && last.kind != HexLower)
        return false;
    const auto letters = [](const QByteArray &b) {
        return std::any_of(b.begin(), b.end(),
                           [](char c) { return (uchar(c) >> 4) > 9 || (c & 15) > 9; });
    };
    // A line without a letter reads the same in either case, so it takes the new one.
    const bool lineLetters = letters(last.data);
    if (lineLetters && (last.kind == HexUpper) != upperCase)
        return false;
    last.data += bytes;
    last.kind = upperCase || !(lineLetters || letters(bytes)) ? HexUpper : HexLower;
    if (!last.runs.isEmpty())
        last.runs.clear();
    return true;
}

int LineStore::appendReceived(const ReceivedText &r, std::uint32_t color)
{
    if (r.form == ReceivedText::Text && !r.runs.isEmpty()) {
        // Each coloured part on its own, so that lines its text begins take their colours.
        int changed = r.continues ? lineCount() : append(QString(QLatin1Char('\n') + r.stamp), color);
        const int size = int(r.text.size());
        int from = 0;
        for (int i = 0; i < r.runs.size(); ++i) {
            int to = i + 1 < r.runs.size() ? std::clamp(r.runs[i + 1].start, from, size) : size;
            // A CR LF that a colour change parts is still one line break.
            if (to > from && to < size && r.text[to - 1] == QLatin1Char('\r') && r.text[to] == QLatin1Char('\n'))
                ++to;
            if (to > from)
                changed = std::min(changed, append(QStringView(r.text).mid(from, to - from), r.runs[i].color));
            from = std::max(from, to);
        }
        return changed;
    }
    if (!r.continues) {
        switch (r.form) {
        case ReceivedText::Text:
            return append(QStringLiteral("\n") + r.stamp + r.text, color);
        case ReceivedText::Latin1:
            return appendLatin1(r.stamp, r.bytes, color);
        case ReceivedText::Pairs:
            return appendPairs(r.stamp, r.bytes, r.upperCase, color);
        case ReceivedText::Dump:
            break;
        }
    }
    switch (r.form) {
    case ReceivedText::Text:
        return append(r.text, color);
    case ReceivedText::Latin1:
        return append(QString::fromLatin1(r.bytes.constData(), r.bytes.size()), color);
    case ReceivedText::Pairs:
        // Of one colour with the line it goes on in, or it is text like any other.
        if (lineColor(lineCount() - 1) == color && _lines.back().runs.isEmpty()
            && continuePairs(r.bytes, r.upperCase))
            return lineCount() - 1;
        return append(formatHex(r.bytes, r.upperCase), color);
    case ReceivedText::Dump:
        return appendDump(r.stamp, r.bytes, r.upperCase, r.offset, color);
    }
    return lineCount();
}

QByteArray LineStore::receivedUtf8(const ReceivedText &r)
{
    // What follows the line feed that begins a line, for a part that goes on in one.
    const auto rest = [](const QByteArray &line) { return line.mid(1); };
    switch (r.form) {
    case ReceivedText::Text:
        return appendedUtf8(r.continues ? r.text : QStringLiteral("\n") + r.stamp + r.text);
    case ReceivedText::Latin1:
        return r.continues ? rest(appendedLatin1Utf8(QStringView(), r.bytes))
                           : appendedLatin1Utf8(r.stamp, r.bytes);
    case ReceivedText::Pairs:
        return r.continues ? rest(appendedPairsUtf8(QStringView(), r.bytes, r.upperCase))
                           : appendedPairsUtf8(r.stamp, r.bytes, r.upperCase);
    case ReceivedText::Dump: {
        // Made where the capture's thread writes it: rows straight into their bytes.
        const QByteArray stamp = r.stamp.toUtf8();
        const int count = r.bytes.size();
        const int rows = std::max(1, (count + DUMP_ROW_BYTES - 1) / DUMP_ROW_BYTES);
        QByteArray out(rows * (1 + stamp.size() + dumpRowLength(DUMP_ROW_BYTES)), Qt::Uninitialized);
        char *to = out.data();
        const auto *bytes = reinterpret_cast<const uchar *>(r.bytes.constData());
        for (int row = 0; row < rows; ++row) {
            *to++ = '\n';
            // The rows after the first under blanks as wide as the stamp's characters.
            if (row == 0) {
                std::memcpy(to, stamp.constData(), size_t(stamp.size()));
                to += stamp.size();
            } else {
                std::memset(to, ' ', size_t(r.stamp.size()));
                to += r.stamp.size();
            }
            const int from = row * DUMP_ROW_BYTES;
            to = writeDumpRow(to, r.offset + quint32(from), bytes + from,
                              std::min(DUMP_ROW_BYTES, count - from), r.upperCase);
        }
        out.truncate(int(to - out.constData()));
        return out;
    }
    }
    return {};
}

LineStore::Piece LineStore::pieceOf(QStringView text, std::uint32_t color)
{
    Piece piece;
    for (const QStringView part : splitLines(text))
        piece._lines.push_back(makeLine(part, color));
    return piece;
}

TextPosition LineStore::Piece::endFrom(TextPosition at) const
{
    const int last = lengthOf(_lines.back());
    if (_lines.size() == 1)
        return {at.line, at.offset + last};
    return {at.line + int(_lines.size()) - 1, last};
}

LineStore::Piece LineStore::Piece::joined(const Piece &a, const Piece &b)
{
    Piece piece = a;
    piece._lines.back() = LineStore::joined(a._lines.back(), b._lines.front());
    piece._lines.insert(piece._lines.end(), b._lines.begin() + 1, b._lines.end());
    return piece;
}

std::uint32_t LineStore::typingColor(TextPosition from, TextPosition to) const
{
    if (to < from)
        std::swap(from, to);
    auto colorAt = [](const Line &line, int offset) {
        std::uint32_t color = line.color;
        for (const ColorRun &run : line.runs)
            if (run.start <= offset)
                color = run.color;
        return color;
    };
    const Line &first = _lines[size_t(from.line)];
    if (from.offset > 0)
        return colorAt(first, from.offset - 1);
    const Line &last = _lines[size_t(to.line)];
    if (to.offset < lengthOf(last))
        return colorAt(last, to.offset);
    return first.color;
}

TextPosition LineStore::replace(TextPosition from, TextPosition to, QStringView text)
{
    return replace(from, to, pieceOf(text, typingColor(from, to)));
}

TextPosition LineStore::replace(TextPosition from, TextPosition to, const Piece &piece)
{
    if (to < from)
        std::swap(from, to);
    const Line &first = _lines[size_t(from.line)];
    const Line &last = _lines[size_t(to.line)];
    const Line head = sliceOf(first, 0, from.offset);
    const Line tail = sliceOf(last, to.offset, lengthOf(last));
    const TextPosition end = piece.endFrom(from);
    std::deque<Line> lines = piece._lines;
    // Where the piece's first or last line is empty and so is what it joins, the line
    // takes the piece's colour, the one typing there takes.
    lines.front() = joined(head, lines.front());
    if (lengthOf(tail) > 0)
        lines.back() = joined(lines.back(), tail);
    _lines.erase(_lines.begin() + from.line, _lines.begin() + to.line + 1);
    _lines.insert(_lines.begin() + from.line, lines.begin(), lines.end());
    return end;
}

LineStore::Piece LineStore::piece(TextPosition from, TextPosition to) const
{
    if (to < from)
        std::swap(from, to);
    Piece piece;
    for (int i = from.line; i <= to.line; ++i) {
        const Line &line = _lines[size_t(i)];
        piece._lines.push_back(sliceOf(line, i == from.line ? from.offset : 0,
                                       i == to.line ? to.offset : lengthOf(line)));
    }
    return piece;
}

TextPosition LineStore::nextCharacter(TextPosition p) const
{
    const int length = lineLength(p.line);
    if (p.offset >= length)
        return p.line + 1 < lineCount() ? TextPosition{p.line + 1, 0} : p;
    if (isSimple(p.line))
        return {p.line, p.offset + 1};
    const QString text = lineText(p.line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(p.offset);
    const int next = finder.toNextBoundary();
    return {p.line, next < 0 ? length : next};
}

TextPosition LineStore::previousCharacter(TextPosition p) const
{
    if (p.offset <= 0)
        return p.line > 0 ? TextPosition{p.line - 1, lineLength(p.line - 1)} : p;
    if (isSimple(p.line))
        return {p.line, p.offset - 1};
    const QString text = lineText(p.line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(p.offset);
    return {p.line, std::max(0, finder.toPreviousBoundary())};
}

TextPosition LineStore::previousCodePoint(TextPosition p) const
{
    if (p.offset <= 0)
        return p.line > 0 ? TextPosition{p.line - 1, lineLength(p.line - 1)} : p;
    if (isSimple(p.line) || p.offset < 2)
        return {p.line, p.offset - 1};
    const QString pair = lineText(p.line, p.offset - 2, 2);
    const bool surrogates = pair[0].isHighSurrogate() && pair[1].isLowSurrogate();
    return {p.line, p.offset - (surrogates ? 2 : 1)};
}

void LineStore::clear()
{
    _lines.clear();
    _lines.emplace_back();
}

QString LineStore::text(TextPosition from, TextPosition to) const
{
    if (to < from)
        std::swap(from, to);
    QString text;
    for (int i = from.line; i <= to.line; ++i) {
        const Line &line = _lines[size_t(i)];
        const int start = i == from.line ? from.offset : 0;
        const int end = i == to.line ? to.offset : lengthOf(line);
        if (i > from.line)
            text += QLatin1Char('\n');
        text += textOf(line, start, end - start);
    }
    return text;
}

qint64 LineStore::textLength(TextPosition from, TextPosition to) const
{
    if (to < from)
        std::swap(from, to);
    qint64 length = to.line - from.line;   // the line feeds
    for (int i = from.line; i <= to.line; ++i) {
        const int size = lengthOf(_lines[size_t(i)]);
        const int start = i == from.line ? std::clamp(from.offset, 0, size) : 0;
        const int end = i == to.line ? std::clamp(to.offset, 0, size) : size;
        length += std::max(0, end - start);
    }
    return length;
}

bool LineStore::writeUtf8(QIODevice *device, int pieceSize) const
{
    return writeUtf8(device, {}, pieceSize) == WriteResult::Written;
}

qint64 LineStore::storedSize() const
{
    qint64 size = 0;
    for (const Line &line : _lines)
        size += line.kind == DumpUpper || line.kind == DumpLower ? dumpCount(line) : line.data.size();
    return size;
}

LineStore::WriteResult LineStore::writeUtf8(QIODevice *device, const Progress &progress,
                                            int pieceSize) const
{
    pieceSize = std::max(16, pieceSize);
    const qint64 total = progress ? storedSize() : 0;
    qint64 done = 0;
    // Room for a piece and the most one step adds to it: a stamp, a line feed and the
    // UTF-8 of `step` characters of up to three bytes each, or a dump row.
    const int step = std::max(1, pieceSize / 4);
    QByteArray buffer(pieceSize + 3 * step + 64 + DUMP_TEXT_MAX, Qt::Uninitialized);
    char *const start = buffer.data();
    char *out = start;
    bool refused = false;
    // Writes what the buffer holds once it holds a piece; false to stop.
    auto flush = [&](bool always) {
        if (out == start || (!always && out - start < pieceSize))
            return true;
        // A write cut short (the disk filled up) is tried again for the rest, which then
        // fails with the device's reason.
        for (const char *from = start; from < out;) {
            const qint64 n = device->write(from, out - from);
            if (n <= 0) {
                refused = true;
                return false;
            }
            from += n;
        }
        out = start;
        return !progress || progress(done, total);
    };
    for (size_t i = 0; i < _lines.size(); ++i) {
        // Each line starts with less than a piece in the buffer, however short the lines.
        if (!flush(false))
            return refused ? WriteResult::Refused : WriteResult::Stopped;
        const Line &line = _lines[i];
        if (i > 0)
            *out++ = '\n';
        const int size = line.data.size();
        if (line.kind == DumpUpper || line.kind == DumpLower) {
            out += dumpText(line, out);
            done += dumpCount(line);
        } else if (line.kind == HexUpper || line.kind == HexLower) {
            const PairTable &table = pairTable(line.kind == HexUpper);
            std::memcpy(out, line.stamp, line.stampSize);
            out += line.stampSize;
            const auto *bytes = reinterpret_cast<const uchar *>(line.data.constData());
            for (int from = 0; from < size; from += step) {
                const int count = std::min(step, size - from);
                for (int k = 0; k < count; ++k, out += 3)
                    std::memcpy(out, table.pairs[bytes[from + k]], 3);
                done += count;
                if (!flush(false))
                    return refused ? WriteResult::Refused : WriteResult::Stopped;
            }
        } else if (line.kind == Latin1) {
            const auto *bytes = reinterpret_cast<const uchar *>(line.data.constData());
            for (int from = 0; from < size; from += step) {
                const int count = std::min(step, size - from);
                out = latin1ToUtf8(bytes + from, count, out);
                done += count;
                if (!flush(false))
                    return refused ? WriteResult::Refused : WriteResult::Stopped;
            }
        } else {
            const int length = size / 2;
            const auto *units = reinterpret_cast<const QChar *>(line.data.constData());
            for (int from = 0, count = 0; from < length; from += count) {
                count = std::min(step, length - from);
                // Keep a surrogate pair in one piece.
                if (from + count < length && units[from + count - 1].isHighSurrogate()
                    && units[from + count].isLowSurrogate())
                    ++count;
                const QByteArray utf8 = QStringView(units + from, count).toUtf8();
                std::memcpy(out, utf8.constData(), size_t(utf8.size()));
                out += utf8.size();
                done += 2 * count;
                if (!flush(false))
                    return refused ? WriteResult::Refused : WriteResult::Stopped;
            }
        }
    }
    if (!flush(true))
        return refused ? WriteResult::Refused : WriteResult::Stopped;
    return WriteResult::Written;
}
