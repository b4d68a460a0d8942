/*
 * Puts text of a LineStore on the clipboard or the selection, made at once for a copy and on each
 * request for an offer. Both hand the clipboard a ClipboardTextData with two callbacks, one that
 * gives the text and one that takes an error message. The offer's callback leads back to text(),
 * which checks the limit before it builds anything. Refusals and caught exceptions go to
 * reportFailure(), which shows a balloon later. The callbacks hold the StoreClipboard through a
 * QPointer, because the clipboard may keep the data longer than the object lives.
 */
#include "widgets/clipboardtextdata.h"

#include <exception>
#include <new>

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include "widgets/balloontip.h"

namespace {
const QString PLAIN_TEXT = QStringLiteral("text/plain");
} // namespace

ClipboardTextData::ClipboardTextData(Maker make, Failure failed)
    : _make(std::move(make)), _failed(std::move(failed))
{
}

QStringList ClipboardTextData::formats() const { return {PLAIN_TEXT}; }

bool ClipboardTextData::hasFormat(const QString &mimeType) const { return mimeType == PLAIN_TEXT; }

QVariant ClipboardTextData::retrieveData(const QString &mimeType, QVariant::Type type) const
{
    if (mimeType != PLAIN_TEXT)
        return QVariant();
    try {
        // Counted before the maker runs, so a request that ends in a null text or an exception
        // counts too.
        ++_renders;
        const QString text = _make();
        if (text.isNull())
            return QVariant();
        // Converted here rather than by Qt, so that running out of memory is caught.
        if (type == QVariant::ByteArray)
            return text.toUtf8();
        return text;
    } catch (const std::bad_alloc &) {
        report("There is not enough memory to copy the selection. Use Save Log to keep the output.");
    } catch (const std::exception &e) {
        report(e.what());
    } catch (...) {
        report("The selection could not be copied.");
    }
    return QVariant();
}

void ClipboardTextData::report(const char *message) const noexcept
{
    // Telling needs memory too; when even that fails, the request just gets no data.
    try {
        _failed(QString::fromUtf8(message));
    } catch (...) {
    }
}

StoreClipboard::StoreClipboard(const LineStore &store, QWidget *owner) : _store(store), _owner(owner) {}

bool StoreClipboard::copy(const Parts &parts)
{
    if (parts.empty() || parts.front().first == parts.back().second)
        return false;
    try {
        QString copied = text(parts);
        if (copied.isNull())
            return false;
        copied.replace(QChar(0xa0), QLatin1Char(' '));
        QPointer<const StoreClipboard> self(this);
        // The clipboard takes ownership of the data object. The lambda holds its own QString, so
        // later edits of the store leave the copied text as it was.
        QApplication::clipboard()->setMimeData(new ClipboardTextData(
            [copied] { return copied; },
            [self](const QString &message) {
                if (self)
                    self->reportFailure(message);
            }));
        return true;
    } catch (const std::bad_alloc &) {
        reportFailure(QStringLiteral("There is not enough memory to copy the selection. "
                                     "Use Save Log to keep the output."));
    } catch (const std::exception &e) {
        reportFailure(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void StoreClipboard::offer(const Parts &parts)
{
    QClipboard *clipboard = QApplication::clipboard();
    if (parts.empty() || parts.front().first == parts.back().second
        || (_selectionMode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    QPointer<const StoreClipboard> self(this);
    // The store's edit count at the time of the offer. After textMoved() the counts differ, and a
    // request gets a null text without a balloon.
    const quint64 edits = _edits;
    clipboard->setMimeData(new ClipboardTextData(
                               [self, parts, edits] {
                                   return self && self->_edits == edits ? self->text(parts) : QString();
                               },
                               [self](const QString &message) {
                                   if (self)
                                       self->reportFailure(message);
                               }),
                           _selectionMode);
}

QString StoreClipboard::text(const Parts &parts) const
{
    qint64 length = 0;
    for (const auto &part : parts)
        length += _store.textLength(part.first, part.second);
    // Checked before any part's text is asked for. The limit itself still passes: by default
    // 67108864 characters are given and 67108865 refused.
    if (length > _limit) {
        reportFailure(QStringLiteral("The selection holds %1 characters; the clipboard takes "
                                     "at most %2. Use Save Log to keep the output.")
                          .arg(length)
                          .arg(_limit));
        return QString();
    }
    if (parts.size() == 1)
        return _store.text(parts.front().first, parts.front().second);
    QString text;
    text.reserve(int(length));
    for (const auto &part : parts)
        text += _store.text(part.first, part.second);
    return text;
}

void StoreClipboard::reportFailure(const QString &message) const
{
    // Posted: a request for the selection is answered inside the window system's event
    // handling, no place to open a window.
    QWidget *owner = _owner;
    // The widget is the context of the posted call, so Qt drops the call if the widget is
    // destroyed first. The lambda captures the widget and not this object, which may be gone by
    // then.
    QMetaObject::invokeMethod(
        owner,
        [owner, message] {
            BalloonTip::showBalloon(QIcon(), QStringLiteral("Copy Failed"), message,
                                    owner->mapToGlobal(QPoint(20, 20)), BALLOON_TIMEOUT_MS);
        },
        Qt::QueuedConnection);
}
