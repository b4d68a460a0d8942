#pragma once
// Plain text offered to the clipboard or the X11 selection, made only when a program (or
// a paste) asks for it, so that offering the selection of a huge pane costs nothing.
// Requests arrive from the window system's event handling, where an exception would pass
// by QApplication::notify and end the program: every failure while the text is made or
// converted is caught here, handed to `failed`, and the request gets no data.

#include <functional>
#include <utility>
#include <vector>

#include <QClipboard>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QStringList>

#include "pane/linestore.h"

class QWidget;

class ClipboardTextData : public QMimeData {
    Q_OBJECT
public:
    // `make` gives the text, or a null text when it will not be given (and has said why).
    using Maker = std::function<QString()>;
    using Failure = std::function<void(const QString &message)>;

    ClipboardTextData(Maker make, Failure failed);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // How many times the text has been made so far.
    int renders() const { return _renders; }

protected:
    QVariant retrieveData(const QString &mimeType, QVariant::Type type) const override;

private:
    void report(const char *message) const noexcept;

    Maker _make;
    Failure _failed;
    mutable int _renders = 0;
};

// Parts of a LineStore on the clipboard and in the X11 selection, for the widget that shows
// them: copied at once, or offered and made only when a program asks for them. More than
// the limit is refused with a balloon over the widget. The store and the widget must
// outlive this object; what it offered gives nothing once it is gone.
class StoreClipboard : public QObject {
public:
    // A copy of more characters than this is refused with a balloon that points to Save
    // Log: the clipboard's conversions hold the text several times over at once, and a
    // pane of hours would exhaust memory.
    static constexpr qint64 LIMIT = qint64(64) << 20;

    StoreClipboard(const LineStore &store, QWidget *owner);

    qint64 limit() const { return _limit; }
    void setLimit(qint64 characters) { _limit = characters; }
    // Where offers go: the X11 primary selection by default, where the platform has one.
    void setSelectionMode(QClipboard::Mode mode) { _selectionMode = mode; }

    // Parts of the text, each from its first position to its second, whose texts are
    // given joined.
    using Parts = std::vector<std::pair<TextPosition, TextPosition>>;

    // Puts the text between two positions (in either order) on the clipboard, no-break
    // spaces as blanks. False when there is none; false with a balloon when it is refused
    // or cannot be made.
    bool copy(TextPosition from, TextPosition to) { return copy(ordered(from, to)); }
    bool copy(const Parts &parts);
    // Offers the text between two positions (in either order) where the selection goes,
    // without making it: selecting everything in a pane of hundreds of megabytes stays
    // instant, and the text is made, within the limit, only when it is asked for.
    void offer(TextPosition from, TextPosition to) { offer(ordered(from, to)); }
    void offer(const Parts &parts);
    // The store's text was edited or cleared: the positions offered no longer hold what
    // was offered, and nothing is given for them.
    void textMoved() { ++_edits; }

private:
    static Parts ordered(TextPosition from, TextPosition to)
    {
        return from < to ? Parts{{from, to}} : Parts{{to, from}};
    }
    // The parts' text, or a null text, with a balloon, when it is more than the limit.
    QString text(const Parts &parts) const;
    void reportFailure(const QString &message) const;

    const LineStore &_store;
    QWidget *_owner;
    qint64 _limit = LIMIT;
    QClipboard::Mode _selectionMode = QClipboard::Selection;
    quint64 _edits = 0;   // counts the changes that can move text already there
};
