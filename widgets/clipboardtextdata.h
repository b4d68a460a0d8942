#pragma once
// Plain text offered to the clipboard or the X11 selection, made only when a program (or
// a paste) asks for it, so that offering the selection of a huge pane costs nothing.
// Requests arrive from the window system's event handling, where an exception would pass
// by QApplication::notify and end the program: every failure while the text is made or
// converted is caught here, handed to `failed`, and the request gets no data.

#include <functional>

#include <QMimeData>
#include <QString>
#include <QStringList>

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
