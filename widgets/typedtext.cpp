/*
 * Gives a text edit its content and reads it back, keeping oversized text out of the layout. A
 * text within the bounds goes straight into the box; a larger one is stored in a helper object
 * that is a child of the box, and the box gets only a notice and an excerpt. Reading back asks
 * that helper first and falls back to the document when nothing is held.
 */
#include "widgets/typedtext.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// How much of a held text the box shows.
constexpr int kShownStart = 1000;

bool fitsSendBox(const QString &text)
{
    if (text.size() > kSendBoxMaxText)
        return false;
    // An empty text or a trailing line feed gives a last line of length 0. The loop ends because
    // that last line sets from to size + 1.
    for (int from = 0; from <= text.size();) {
        int end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        if (end - from > kSendBoxMaxLine)
            return false;
        from = end + 1;
    }
    return true;
}

// Lives as the box's child once a text has been held, and holds the next one too.
class HeldSendText : public QObject {
    Q_OBJECT

public:
    explicit HeldSendText(QTextEdit *box) : QObject(box), _box(box)
    {
        box->installEventFilter(this);
        connect(box->document(), &QTextDocument::contentsChanged, this,
                &HeldSendText::onContentsChanged);
    }

    bool holding() const { return _holding; }
    const QString &text() const { return _text; }

    void hold(const QString &text)
    {
        int shown = qMin(text.size(), kShownStart);
        // Cutting after a high surrogate would split a pair: if character 999 is one, 999
        // characters are shown instead of 1000.
        if (shown > 0 && text.at(shown - 1).isHighSurrogate())
            --shown;
        // The notice comes first, where the user looks.
        const QString notice = QStringLiteral("[%1 characters, sent and saved whole; Delete "
                                              "clears them]\n")
                                   .arg(text.size());
        // When one held text replaces another, _holding is already true, so without this flag the
        // notice's own change signal would call release().
        _settingNotice = true;
        _box->setPlainText(notice + text.left(shown) + QChar(0x2026));
        _settingNotice = false;
        _box->setReadOnly(true);
        _text = text;
        _holding = true;
    }

    void release()
    {
        _holding = false;
        _text.clear();
        _box->setReadOnly(false);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (_holding && watched == _box && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
                release();
                _box->clear();
                // Returning true consumes the key, so the box never handles it; other keys pass
                // through to the read-only box.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Whatever else sets the box's content replaces the held text.
    void onContentsChanged()
    {
        if (_holding && !_settingNotice)
            release();
    }

    QTextEdit *_box;
    QString _text;
    bool _holding = false;
    bool _settingNotice = false;
};

HeldSendText *heldText(const QTextEdit &box)
{
    return box.findChild<HeldSendText *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

QString typedText(const QTextDocument &document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void setSendBoxText(QTextEdit *box, const QString &text)
{
    if (fitsSendBox(text)) {
        box->setPlainText(text);   // also ends any held text
        return;
    }
    HeldSendText *held = heldText(*box);
    if (!held)
        held = new HeldSendText(box);
    held->hold(text);
}

QString sendBoxText(const QTextEdit &box)
{
    const HeldSendText *held = heldText(box);
    // The helper outlives release(), so finding it isn't enough: holding() decides.
    return held && held->holding() ? held->text() : typedText(*box.document());
}

#include "typedtext.moc"
