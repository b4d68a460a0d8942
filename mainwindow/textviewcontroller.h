#pragma once
// The text view's choices in the View menu: "Interpret Colour Codes" and the "Text
// Encoding" (Latin-1, the text view's own, or UTF-8), and what the settings file keeps of
// them. The encoding also chooses how text sends go out: a character above U+00FF fails
// in Latin-1 and goes out as its UTF-8 bytes in UTF-8.
//
// The receive worker reads received text for the Ascii view as they say, from the moment
// they change (ReaderThread::setTextDecoding).

#include <QList>
#include <QObject>

#include "formats/textencoding.h"

class QAction;
class QActionGroup;
class QMenu;
class ReaderThread;
struct SettingsValues;

class TextViewController : public QObject {
    Q_OBJECT
public:
    TextViewController(ReaderThread *reader, QObject *parent);
    ~TextViewController() override;

    // The View menu's entries: the colour codes and the encoding's submenu.
    QList<QAction *> menuEntries() const;

    TextEncoding textEncoding() const;
    bool colourCodes() const;

    void load(const SettingsValues &v);
    void save(SettingsValues &v) const;

    QAction *actionColour_Codes = nullptr;
    QMenu *menuText_Encoding = nullptr;
    QAction *actionLatin1 = nullptr;
    QAction *actionUtf8 = nullptr;

signals:
    // A choice has changed.
    void changed();

private:
    void apply();

    ReaderThread *_reader;
    QActionGroup *_encodings = nullptr;
};
