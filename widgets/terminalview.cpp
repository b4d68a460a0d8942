#include "widgets/terminalview.h"

#include <cerrno>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <qtermwidget.h>

#include "formats/ansicolors.h"

namespace {

// How long the bell's flash lasts.
constexpr int FLASH_MS = 150;

QString rgbText(std::uint32_t color)
{
    return QStringLiteral("%1,%2,%3").arg((color >> 16) & 0xff).arg((color >> 8) & 0xff).arg(color & 0xff);
}

// The emulator's colour scheme, in its own file format, from the palette the text view
// uses too: black on white, the named colours readable on it, bold text in the bright
// ones. The emulator reads schemes from files only, so it is written once a run into a
// folder of its own; the file's name is the scheme's.
QString colorSchemePath()
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Nerolith.colorscheme"));
    if (!folder.isValid() || QFile::exists(path))
        return path;
    QString text;
    const auto group = [&text](const QString &name, std::uint32_t color, bool bold = false) {
        text += QStringLiteral("[%1]\nColor=%2\n%3\n").arg(name, rgbText(color),
                                                          bold ? QStringLiteral("Bold=true\n") : QString());
    };
    for (const char *suffix : {"", "Intense", "Faint"}) {
        const QString s = QString::fromLatin1(suffix);
        group(QStringLiteral("Background") + s, ansi::DEFAULT_BACKGROUND);
        group(QStringLiteral("Foreground") + s, ansi::DEFAULT_FOREGROUND, s == QLatin1String("Intense"));
        for (int i = 0; i < 8; ++i)
            group(QStringLiteral("Color%1").arg(i) + s,
                  ansi::color256(s == QLatin1String("Intense") ? i + 8 : i));
    }
    text += QStringLiteral("[General]\nDescription=Nerolith\nOpacity=1\n");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

} // namespace

TerminalView::TerminalView(QWidget *parent) : QWidget(parent)
{
    // Focus is taken when the view is shown, not while it is built.
    QWidget *const focused = QApplication::focusWidget();
    _term = new QTermWidget(0, this);
    if (focused)
        focused->setFocus();
    _term->setObjectName(QStringLiteral("termTerminal"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_term);
    setFocusProxy(_term);
    // The display fills what its cells leave free with its palette's background, which a
    // window's style sheet would set: it is the colour scheme's.
    setStyleSheet(QStringLiteral("Konsole--TerminalDisplay { background-color: #%1; }")
                      .arg(ansi::DEFAULT_BACKGROUND & 0xffffff, 6, 16, QLatin1Char('0')));

    // Ctrl+S and Ctrl+Q are bytes for the device, not a pause of the display.
    _term->setFlowControlEnabled(false);
    _term->setColorScheme(colorSchemePath());
    _term->setScrollBarPosition(QTermWidget::ScrollBarRight);
    _term->setHistorySize(DEFAULT_SCROLLBACK);
    _term->setBoldIntense(true);
    _term->startTerminalTeletype();
    _slave = _term->getPtySlaveFd();
    // Raw: no conversion of line ends or anything else on the way to the emulator, and
    // written without blocking, since the emulator reads the other side on this thread.
    termios tio{};
    if (_slave >= 0 && tcgetattr(_slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(_slave, TCSANOW, &tio);
        fcntl(_slave, F_SETFL, fcntl(_slave, F_GETFL) | O_NONBLOCK);
    }
    _writable = new QSocketNotifier(_slave, QSocketNotifier::Write, this);
    _writable->setEnabled(false);
    connect(_writable, &QSocketNotifier::activated, this, &TerminalView::writePending);

    connect(_term, &QTermWidget::sendData, this, &TerminalView::onSendData);
    connect(_term, &QTermWidget::bell, this, &TerminalView::flash);
    _flashEnd = new QTimer(this);
    _flashEnd->setSingleShot(true);
    _flashEnd->setInterval(FLASH_MS);
    connect(_flashEnd, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(display(), "swapColorTable"); });

    QWidget *const keys = display();
    keys->installEventFilter(this);
    // The display asks for its menu where a right click is not the device's (a program
    // that reads the mouse gets it, unless Shift is held).
    connect(keys, SIGNAL(configureRequest(QPoint)), this, SLOT(showMenu(QPoint)));

    actionCopy = new QAction(QStringLiteral("Copy"), this);
    actionCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    actionCopy->setEnabled(false);
    connect(actionCopy, &QAction::triggered, _term, &QTermWidget::copyClipboard);
    connect(_term, &QTermWidget::copyAvailable, actionCopy, &QAction::setEnabled);
    actionPaste = new QAction(QStringLiteral("Paste"), this);
    actionPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connect(actionPaste, &QAction::triggered, this,
            [this] { emit pasteRequested(QApplication::clipboard()->text()); });
    actionFind = new QAction(QStringLiteral("Find…"), this);
    actionFind->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    connect(actionFind, &QAction::triggered, this, &TerminalView::openSearch);
    actionClear = new QAction(QStringLiteral("Clear"), this);
    connect(actionClear, &QAction::triggered, this, &TerminalView::clear);
    for (QAction *action : {actionCopy, actionPaste, actionFind}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
}

TerminalView::~TerminalView() = default;

QWidget *TerminalView::display() const { return _term->focusProxy(); }

void TerminalView::setScrollback(int lines) { _term->setHistorySize(lines); }

void TerminalView::setTerminalFont(const QFont &font) { _term->setTerminalFont(font); }

void TerminalView::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    _pending += bytes;
    writePending();
}

void TerminalView::writePending()
{
    while (_pendingAt < _pending.size()) {
        const ssize_t n = ::write(_slave, _pending.constData() + _pendingAt,
                                  size_t(_pending.size() - _pendingAt));
        if (n > 0) {
            _pendingAt += int(n);
        } else if (n < 0 && errno == EAGAIN) {
            // Full: the emulator reads the other side when the event loop turns, and the
            // notifier goes on from there.
            break;
        } else if (n < 0 && errno != EINTR) {
            // The emulator's pseudo-terminal refuses bytes for good: nothing more can show.
            _pending.clear();
            _pendingAt = 0;
        }
    }
    if (_pendingAt == _pending.size()) {
        _pending.clear();
        _pendingAt = 0;
    } else if (_pendingAt >= (1 << 20)) {
        // What was written does not stay in memory behind a long backlog.
        _pending.remove(0, _pendingAt);
        _pendingAt = 0;
    }
    _writable->setEnabled(_pendingAt < _pending.size());
}

void TerminalView::onSendData(const char *bytesSent, int size)
{
    const QByteArray bytes(bytesSent, size);
    emit keyBytes(bytes);
    // What the emulator sends on its own (answers to the device's questions, mouse
    // reports) is not typed, so it is no echo.
    if (_localEcho && _inKey)
        feed(bytes);
}

void TerminalView::sendKey(const QByteArray &bytes, const QByteArray &echo)
{
    emit keyBytes(bytes);
    if (_localEcho)
        feed(echo);
}

bool TerminalView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != display())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Every key is the device's, Ctrl+B and F3 too, but for the view's own.
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(int(key->modifiers() & ~Qt::KeypadModifier) | key->key());
        for (const QAction *action : {actionCopy, actionPaste, actionFind})
            if (action->shortcut() == pressed)
                return false;
        event->accept();
        return true;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        const QByteArray alt = mods & Qt::AltModifier ? QByteArray("\x1b") : QByteArray();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(mods & Qt::ControlModifier)) {
            sendKey(alt + lineEndingChars(_enter).toLatin1(), "\r\n");
            return true;
        }
        if (key->key() == Qt::Key_Backspace) {
            // As in xterm, Ctrl turns Backspace into the other of DEL and BS.
            BackspaceKey sent = _backspace;
            if (mods & Qt::ControlModifier)
                sent = sent == BackspaceKey::Del ? BackspaceKey::Bs : BackspaceKey::Del;
            sendKey(alt + QByteArray(1, backspaceByte(sent)), "\b \b");
            return true;
        }
        if (key->key() == Qt::Key_Space && (mods & Qt::ControlModifier)) {
            sendKey(QByteArray(1, '\0'), QByteArray());
            return true;
        }
        // The display's own handling, past this filter, with what it sends marked as typed.
        _inKey = true;
        static_cast<QObject *>(watched)->event(event);
        _inKey = false;
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::MiddleButton ||
            (programUsesMouse() && !(mouse->modifiers() & Qt::ShiftModifier)))
            return false;
        // The selection is pasted as any paste is, through the owner.
        if (event->type() == QEvent::MouseButtonPress)
            emit pasteRequested(QApplication::clipboard()->text(QClipboard::Selection));
        return true;
    }
    default:
        return false;
    }
}

bool TerminalView::programUsesMouse() const
{
    bool uses = false;
    QMetaObject::invokeMethod(display(), "usesMouse", Qt::DirectConnection, Q_RETURN_ARG(bool, uses));
    return uses;
}

void TerminalView::showMenu(const QPoint &pos)
{
    if (_menu)
        _menu->deleteLater();
    // A selection made other than with the mouse says nothing of itself.
    actionCopy->setEnabled(!selectedText().isEmpty());
    _menu = new QMenu(this);
    _menu->setAttribute(Qt::WA_DeleteOnClose);
    _menu->addActions({actionCopy, actionPaste});
    _menu->addSeparator();
    _menu->addActions({actionFind, actionClear});
    if (!_menuEntries.isEmpty()) {
        _menu->addSeparator();
        _menu->addActions(_menuEntries);
    }
    _menu->popup(display()->mapToGlobal(pos));
}

void TerminalView::flash()
{
    if (_flashEnd->isActive())
        return;
    // The display's own visual bell: foreground and background change places a moment.
    QMetaObject::invokeMethod(display(), "swapColorTable");
    _flashEnd->start();
}

bool TerminalView::isFlashing() const { return _flashEnd->isActive(); }

void TerminalView::clear()
{
    // What was received before the click goes with what is shown.
    _pending.clear();
    _pendingAt = 0;
    _writable->setEnabled(false);
    _term->clear();
}

void TerminalView::toggleSearch() { _term->toggleShowSearchBar(); }

void TerminalView::openSearch()
{
    if (!isSearchOpen())
        _term->toggleShowSearchBar();
    if (auto *field = _term->findChild<QWidget *>(QStringLiteral("searchTextEdit")))
        field->setFocus();
}

QString TerminalView::bracketed(QString text) const
{
    _term->bracketText(text);
    return text;
}

bool TerminalView::isSearchOpen() const
{
    const QWidget *bar = _term->findChild<QWidget *>(QStringLiteral("SearchBar"));
    return bar && !bar->isHidden();
}

QString TerminalView::text() const
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    _term->saveHistory(&buffer);
    // Written through a text stream in the locale's encoding; read back the same way.
    buffer.seek(0);
    QTextStream in(&buffer);
    return in.readAll();
}

QString TerminalView::selectedText() const { return _term->selectedText(); }

QMenu *TerminalView::contextMenu() const { return _menu; }
