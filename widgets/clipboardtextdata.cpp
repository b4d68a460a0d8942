#include "widgets/clipboardtextdata.h"

#include <exception>
#include <new>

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
