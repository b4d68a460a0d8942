/*
 * Builds the checkable actions for colour codes and text encoding, and passes their state to the
 * reader thread. The checked states are the only copy of the choices: the getters, apply and save
 * all read them from the actions. A user's pick emits changed, which runs apply, while load sets
 * the actions and then calls apply itself.
 */
#include "mainwindow/textviewcontroller.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "formats/settingsdoc.h"
#include "serial/readerthread.h"

TextViewController::TextViewController(ReaderThread *reader, QObject *parent)
    : QObject(parent), _reader(reader)
{
    actionColour_Codes = new QAction(QStringLiteral("Interpret Colour Codes"), this);
    actionColour_Codes->setObjectName(QStringLiteral("actionColour_Codes"));
    actionColour_Codes->setCheckable(true);
    actionColour_Codes->setStatusTip(
        QStringLiteral("Show the colours of ANSI colour codes and leave other control sequences out"));
    connect(actionColour_Codes, &QAction::toggled, this, &TextViewController::changed);

    // Without a parent widget, as the View menu it goes into.
    menuText_Encoding = new QMenu();
    menuText_Encoding->setObjectName(QStringLiteral("menuText_Encoding"));
    menuText_Encoding->setTitle(QStringLiteral("Text Encoding"));
    _encodings = new QActionGroup(this);
    _encodings->setExclusive(true);
    // Having the group as parent also puts the action in it, which makes the two encodings
    // exclusive.
    actionLatin1 = new QAction(textEncodingName(TextEncoding::Latin1), _encodings);
    actionLatin1->setObjectName(QStringLiteral("actionLatin1"));
    actionLatin1->setStatusTip(QStringLiteral("Each byte is one character, as ISO 8859-1"));
    actionUtf8 = new QAction(textEncodingName(TextEncoding::Utf8), _encodings);
    actionUtf8->setObjectName(QStringLiteral("actionUtf8"));
    actionUtf8->setStatusTip(
        QStringLiteral("Received text is read as UTF-8 and text is sent as UTF-8"));
    for (QAction *action : {actionLatin1, actionUtf8}) {
        action->setCheckable(true);
        menuText_Encoding->addAction(action);
    }
    actionLatin1->setChecked(true);
    // The group's triggered signal comes from a user's pick, not from setChecked, so load changes
    // the encoding without it.
    connect(_encodings, &QActionGroup::triggered, this, &TextViewController::changed);
    connect(this, &TextViewController::changed, this, &TextViewController::apply);
}

void TextViewController::apply() { _reader->setTextDecoding(textEncoding(), colourCodes()); }

// The menu has no parent to delete it; the actions go with this object and the group.
TextViewController::~TextViewController() { delete menuText_Encoding; }

QList<QAction *> TextViewController::menuEntries() const
{
    return {actionColour_Codes, menuText_Encoding->menuAction()};
}

TextEncoding TextViewController::textEncoding() const
{
    return actionUtf8->isChecked() ? TextEncoding::Utf8 : TextEncoding::Latin1;
}

bool TextViewController::colourCodes() const { return actionColour_Codes->isChecked(); }

void TextViewController::load(const SettingsValues &v)
{
    (textEncodingFromName(v.textEncoding) == TextEncoding::Utf8 ? actionUtf8 : actionLatin1)
        ->setChecked(true);
    // Any value but exactly "on" means off. A change here emits changed at once, so the encoding
    // is set first.
    actionColour_Codes->setChecked(v.colourCodes == QLatin1String("on"));
    // Needed when only the encoding differs, as nothing has emitted changed then.
    apply();
}

// Writes only choices that differ from Latin-1 and off; otherwise the field in v keeps what it
// held.
void TextViewController::save(SettingsValues &v) const
{
    if (textEncoding() != TextEncoding::Latin1)
        v.textEncoding = textEncodingName(textEncoding());
    if (colourCodes())
        v.colourCodes = QStringLiteral("on");
}
