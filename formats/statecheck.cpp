/*
 * Walks a saved window state once from front to back and throws ValueError at the first fault,
 * building nothing from what it reads. The reader keeps a cursor and checks bounds before each
 * read, and the checker calls it field by field in the order the blob was written. A field read
 * out of order or left out shifts every later one. Dock areas and floating groups share one
 * recursive routine and one set of dock names, so a name repeated between them is caught too.
 */
#include "formats/statecheck.h"

#include <QSet>
#include <QString>

#include "formats/errors.h"

// The layout mirrors QMainWindowLayoutState::saveState of Qt 5.15 and the three writers it
// calls (QDockAreaLayout, QDockAreaLayoutInfo, QToolBarAreaLayout). Every field is a
// big-endian QDataStream value; names are QStrings (a byte length, then UTF-16).

namespace {

constexpr qint32 kVersionMarker = 0xff;
constexpr quint8 kDockWidgetStateMarker = 0xfd;
constexpr quint8 kFloatingDockWidgetTabMarker = 0xf9;
// The same value as the sequence marker. Position tells them apart: this one is read between
// sections, the other where a dock area or item begins.
constexpr quint8 kToolBarStateMarkerEx = 0xfc;
constexpr quint8 kSequenceMarker = 0xfc;
constexpr quint8 kTabMarker = 0xfa;
constexpr quint8 kWidgetMarker = 0xfb;
constexpr quint8 kStateFlagFloating = 2;

constexpr qint32 kAreaCount = 4;            // left, right, top, bottom
constexpr qint32 kWidgetSizeMax = 16777215; // QWIDGETSIZE_MAX
// Each nesting level splits a dock area once more; a window with a few docks needs two or
// three. The bound keeps a crafted blob from running Qt's recursive reader out of stack.
constexpr int kMaxNesting = 16;

// The fewest bytes each repeated item can take, so that a count is checked against what
// is left before anything loops over it.
constexpr int kMinDockItemBytes = 1 + 4 + 1 + 4 * 4;     // marker, empty name, flags, 4 ints
// The minimum is for a sequence; a tab group takes four bytes more for its current tab.
constexpr int kMinAreaInfoBytes = 1 + 1 + 4;             // marker, orientation, count
constexpr int kMinDockAreaBytes = 4 + 2 * 4 + kMinAreaInfoBytes;
constexpr int kMinToolBarItemBytes = 4 + 1 + 4 * 4;      // empty name, shown, 4 ints
constexpr int kMinToolBarLineBytes = 4 + 4;

class StateReader {
public:
    explicit StateReader(const QByteArray &data) : _data(data) {}

    // Never negative, since the cursor moves only after a bounds check; string() relies on this
    // when it compares unsigned.
    int remaining() const { return _data.size() - _pos; }
    bool atEnd() const { return _pos == _data.size(); }

    quint8 byte(const char *what)
    {
        need(1, what);
        return quint8(_data.at(_pos++));
    }

    qint32 int32(const char *what)
    {
        need(4, what);
        // Gathered unsigned, high byte first, so that shifting into the top bit is well defined:
        // 00 00 00 ff gives 255, ff ff ff ff gives -1 after the cast.
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | quint8(_data.at(_pos++));
        return qint32(value);
    }

    qint32 int32In(qint32 low, qint32 high, const char *what)
    {
        // Kept from before the read, so that the error names the field's first byte and not the
        // one after it. Both bounds are inclusive.
        const int at = _pos;
        const qint32 value = int32(what);
        if (value < low || value > high)
            fail(at, QStringLiteral("%1 %2 is outside %3..%4")
                         .arg(QLatin1String(what))
                         .arg(value)
                         .arg(low)
                         .arg(high));
        return value;
    }

    // A count of items that take at least `minItemBytes` each: no more than fit in what is left.
    qint32 count(int minItemBytes, const char *what)
    {
        // The limit is worked out before the count is read, so it includes the count's own four
        // bytes: with 100 bytes left and items of 22, at most 4 pass. An item that still does not
        // fit fails at its own reads. A negative count is refused by the lower bound.
        return int32In(0, remaining() / minItemBytes, what);
    }

    QString string(const char *what)
    {
        const int at = _pos;
        const quint32 length = quint32(int32(what));
        // QDataStream writes this length for a null string. It has to be caught before the length
        // test, which would refuse it as odd.
        if (length == 0xffffffffu)
            return QString();
        // UTF-16 takes two bytes a character, so an odd length is damage. The unsigned comparison
        // also refuses lengths with the top bit set, and the string allocated below can't outgrow
        // the blob.
        if (length % 2 != 0 || length > quint32(remaining()))
            fail(at, QStringLiteral("%1 has a length of %2 bytes, which does not fit")
                         .arg(QLatin1String(what))
                         .arg(length));
        QString text(int(length / 2), Qt::Uninitialized);
        for (int i = 0; i < text.size(); ++i) {
            text[i] = QChar(ushort((quint8(_data.at(_pos)) << 8) | quint8(_data.at(_pos + 1))));
            _pos += 2;
        }
        return text;
    }

    void skip(int bytes, const char *what)
    {
        need(bytes, what);
        _pos += bytes;
    }

    [[noreturn]] void fail(int at, const QString &reason) const
    {
        throw ValueError(QStringLiteral("the window state is damaged at byte %1: %2")
                             .arg(at)
                             .arg(reason));
    }

    int position() const { return _pos; }

private:
    // Compares with what is left instead of adding to the cursor, so the sum can't overflow.
    void need(int bytes, const char *what) const
    {
        if (remaining() < bytes)
            fail(_pos, QStringLiteral("it ends inside %1").arg(QLatin1String(what)));
    }

    // Not a copy: the array must outlive the reader.
    const QByteArray &_data;
    int _pos = 0;
};

class StateCheck {
public:
    explicit StateCheck(const QByteArray &state) : _in(state) {}

    // Good for one call on each object, as neither the cursor nor the set of names is reset.
    void run(int version)
    {
        // The marker fills bytes 0 to 3 and the version bytes 4 to 7, hence the fixed offsets in
        // the two errors.
        if (_in.int32("the version marker") != kVersionMarker)
            _in.fail(0, QStringLiteral("the version marker is not %1").arg(kVersionMarker));
        const qint32 stored = _in.int32("the version");
        if (stored != version)
            _in.fail(4, QStringLiteral("it is version %1, not %2").arg(stored).arg(version));

        // Qt writes the dock areas, then any floating tab groups, then the tool bars.
        expectMarker(kDockWidgetStateMarker, "the dock areas");
        dockAreas();
        // Read one marker ahead: each floating group is followed by another marker, and the one
        // that ends the loop has already been consumed, so its error points one byte back.
        quint8 marker = _in.byte("a section marker");
        while (marker == kFloatingDockWidgetTabMarker) {
            for (int i = 0; i < 4; ++i)
                _in.int32In(-kWidgetSizeMax, kWidgetSizeMax, "a floating group's edge");
            areaInfo(0);
            marker = _in.byte("a section marker");
        }
        if (marker != kToolBarStateMarkerEx)
            _in.fail(_in.position() - 1,
                     QStringLiteral("section marker 0x%1 is not the tool bars'")
                         .arg(marker, 2, 16, QLatin1Char('0')));
        toolBars();
        if (!_in.atEnd())
            _in.fail(_in.position(), QStringLiteral("%1 bytes follow the tool bars")
                                         .arg(_in.remaining()));
    }

private:
    void expectMarker(quint8 expected, const char *what)
    {
        const int at = _in.position();
        const quint8 marker = _in.byte(what);
        if (marker != expected)
            _in.fail(at, QStringLiteral("marker 0x%1 where %2 begin")
                             .arg(marker, 2, 16, QLatin1Char('0'))
                             .arg(QLatin1String(what)));
    }

    // Width, then height; -1 is what an invalid QSize holds.
    void size(const char *what)
    {
        _in.int32In(-1, kWidgetSizeMax, what);
        _in.int32In(-1, kWidgetSizeMax, what);
    }

    void dockAreas()
    {
        const qint32 areas = _in.count(kMinDockAreaBytes, "the dock area count");
        // The count's own limit depends only on the blob's length: 180 bytes left would let 10
        // areas through.
        if (areas > kAreaCount)
            _in.fail(_in.position() - 4, QStringLiteral("%1 dock areas").arg(areas));
        qint32 previous = -1;
        for (qint32 i = 0; i < areas; ++i) {
            // Qt indexes its four areas with this value unchecked; it writes them in order.
            const qint32 area = _in.int32In(previous + 1, kAreaCount - 1, "a dock area index");
            previous = area;
            size("a dock area size");
            areaInfo(0);
        }
        size("the central area size");
        for (int corner = 0; corner < 4; ++corner) {
            const int at = _in.position();
            const qint32 area = _in.int32("a corner's dock area");
            // Corners hold Qt::DockWidgetArea flags (left 1, right 2, top 4, bottom 8), not the 0
            // to 3 indexes used above.
            if (area != 1 && area != 2 && area != 4 && area != 8)
                _in.fail(at, QStringLiteral("corner %1 names dock area %2").arg(corner).arg(area));
        }
    }

    void areaInfo(int depth)
    {
        // Tested before anything is read, so recursion stops at a fixed depth however long the
        // blob is. The outermost area has depth 0.
        if (depth > kMaxNesting)
            _in.fail(_in.position(), QStringLiteral("dock areas are nested more than %1 deep")
                                         .arg(kMaxNesting));
        const int at = _in.position();
        const quint8 marker = _in.byte("a dock area's marker");
        if (marker != kSequenceMarker && marker != kTabMarker)
            _in.fail(at, QStringLiteral("marker 0x%1 where a dock sequence or tab group begins")
                             .arg(marker, 2, 16, QLatin1Char('0')));
        // A sequence stores no current tab; -1 lets it pass the range test below.
        qint32 current = -1;
        const int currentAt = _in.position();
        if (marker == kTabMarker)
            current = _in.int32("the current tab");
        const int orientationAt = _in.position();
        const quint8 orientation = _in.byte("an orientation");
        if (orientation != Qt::Horizontal && orientation != Qt::Vertical)
            _in.fail(orientationAt, QStringLiteral("orientation %1").arg(orientation));
        // A nested area takes at least 23 bytes (marker, 16 bytes of numbers, then 6), so the 22
        // of a dock widget serve as the minimum for both kinds.
        const qint32 items = _in.count(kMinDockItemBytes, "a dock item count");
        // Can be tested only now, as the tab comes before the item count in the blob. With 3 items
        // -1 to 2 pass; with none, only -1.
        if (current < -1 || current >= items)
            _in.fail(currentAt, QStringLiteral("current tab %1 of %2").arg(current).arg(items));

        for (qint32 i = 0; i < items; ++i) {
            const int itemAt = _in.position();
            const quint8 kind = _in.byte("a dock item's marker");
            if (kind == kWidgetMarker) {
                dockWidget();
            } else if (kind == kSequenceMarker) {
                _in.int32In(-1, kWidgetSizeMax, "a nested area's position");
                _in.int32In(-1, kWidgetSizeMax, "a nested area's size");
                _in.skip(8, "a nested area's limits");   // read and dropped by Qt
                areaInfo(depth + 1);
            } else {
                _in.fail(itemAt, QStringLiteral("marker 0x%1 where a dock item begins")
                                     .arg(kind, 2, 16, QLatin1Char('0')));
            }
        }
    }

    // Begins after the item's marker, which areaInfo has consumed. Whichever branch is taken, 16
    // bytes follow the flags.
    void dockWidget()
    {
        const int nameAt = _in.position();
        const QString name = _in.string("a dock widget's name");
        const quint8 flags = _in.byte("a dock widget's flags");
        // A null name counts as empty too. Such items never enter the set, so several may appear.
        if (name.isEmpty()) {
            _in.skip(16, "an unnamed dock widget");   // skipped by Qt
            return;
        }
        // A widget placed twice would be laid out in two places at once.
        if (_dockNames.contains(name))
            _in.fail(nameAt, QStringLiteral("the dock widget \"%1\" appears twice").arg(name));
        _dockNames.insert(name);
        // Only this bit changes how the next four numbers are read; the other flags are not
        // checked.
        if (flags & kStateFlagFloating) {
            for (int i = 0; i < 4; ++i)
                _in.int32In(-kWidgetSizeMax, kWidgetSizeMax, "a floating dock's edge");
        } else {
            _in.int32In(-1, kWidgetSizeMax, "a dock widget's position");
            _in.int32In(-1, kWidgetSizeMax, "a dock widget's size");
            _in.skip(8, "a dock widget's limits");   // read and dropped by Qt
        }
    }

    void toolBars()
    {
        const qint32 lines = _in.count(kMinToolBarLineBytes, "the tool bar line count");
        for (qint32 line = 0; line < lines; ++line) {
            // Unlike dock areas, lines may name the same area again and in any order, since one
            // side can hold several lines of tool bars.
            _in.int32In(0, kAreaCount - 1, "a tool bar area index");
            const qint32 bars = _in.count(kMinToolBarItemBytes, "a tool bar count");
            for (qint32 bar = 0; bar < bars; ++bar) {
                // Read to move the cursor past it; repeated tool bar names are not refused.
                _in.string("a tool bar's name");
                _in.byte("a tool bar's flags");
                _in.int32In(-1, kWidgetSizeMax, "a tool bar's position");
                _in.int32In(-1, kWidgetSizeMax, "a tool bar's preferred size");
                _in.skip(8, "a tool bar's packed geometry");   // 16-bit fields, bounded
            }
        }
    }

    StateReader _in;
    QSet<QString> _dockNames;
};

} // namespace

void checkMainWindowState(const QByteArray &state, int version)
{
    // The temporary refers to `state` only until this statement ends. Returning without an
    // exception means that the blob passed.
    StateCheck(state).run(version);
}
