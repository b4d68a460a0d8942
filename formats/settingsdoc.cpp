#include "formats/settingsdoc.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <QTextCodec>

#include "formats/errors.h"

namespace {

struct Field {
    const char *path[3];
    QString SettingsValues::*member;
    // Elements added after the first file form are left out while they hold their
    // default, so such a file stays exactly as before.
    bool onlyWhenSet = false;
};

// In the order the elements are written; each parent comes before its children.
const Field kFields[] = {
    {{"GUISettings", "PortConfig", "port"}, &SettingsValues::port},
    {{"GUISettings", "PortConfig", "baudrate"}, &SettingsValues::baudrate},
    {{"GUISettings", "PortConfig", "databits"}, &SettingsValues::databits},
    {{"GUISettings", "PortConfig", "parity"}, &SettingsValues::parity},
    {{"GUISettings", "PortConfig", "stopbits"}, &SettingsValues::stopbits},
    {{"GUISettings", "PortConfig", "rtscts"}, &SettingsValues::rtscts},
    {{"GUISettings", "PortConfig", "xonxoff"}, &SettingsValues::xonxoff},
    {{"GUISettings", "View", "ReceiveView"}, &SettingsValues::receiveView},
    {{"Contents", "Send", "Value"}, &SettingsValues::sendText},
    {{"Contents", "Send", "LineEnding"}, &SettingsValues::sendLineEnding, true},
    {{"GUISettings", "ControlLines", "DTRAtOpen"}, &SettingsValues::dtrAtOpen, true},
    {{"GUISettings", "ControlLines", "RTSAtOpen"}, &SettingsValues::rtsAtOpen, true},
    {{"GUISettings", "ControlLines", "PulseMs"}, &SettingsValues::pulseMs, true},
    {{"GUISettings", "ControlLines", "BreakMs"}, &SettingsValues::breakMs, true},
    {{"Capture", "Last", "Folder"}, &SettingsValues::captureFolder, true},
    {{"Capture", "Last", "Form"}, &SettingsValues::captureForm, true},
    {{"Capture", "EveryPort", "Enabled"}, &SettingsValues::captureEveryPort, true},
    {{"Capture", "EveryPort", "Folder"}, &SettingsValues::captureEveryPortFolder, true},
    // Written into PortConfig, after the elements that are there already.
    {{"GUISettings", "PortConfig", "reopen"}, &SettingsValues::reopen, true},
    {{"GUISettings", "PortConfig", "RecentAddresses"}, &SettingsValues::recentAddresses, true},
    {{"GUISettings", "Pace", "Mode"}, &SettingsValues::paceMode, true},
    {{"GUISettings", "Pace", "CharacterMs"}, &SettingsValues::paceCharacterMs, true},
    {{"GUISettings", "Pace", "LineMs"}, &SettingsValues::paceLineMs, true},
    {{"GUISettings", "Pace", "Prompt"}, &SettingsValues::pacePrompt, true},
    {{"GUISettings", "Pace", "TimeoutMs"}, &SettingsValues::paceTimeoutMs, true},
    {{"GUISettings", "View", "TextEncoding"}, &SettingsValues::textEncoding, true},
    {{"GUISettings", "View", "ColourCodes"}, &SettingsValues::colourCodes, true},
    {{"GUISettings", "Terminal", "Enter"}, &SettingsValues::terminalEnter, true},
    {{"GUISettings", "Terminal", "Backspace"}, &SettingsValues::terminalBackspace, true},
    {{"GUISettings", "Terminal", "LocalEcho"}, &SettingsValues::terminalLocalEcho, true},
    {{"GUISettings", "Terminal", "Scrollback"}, &SettingsValues::terminalScrollback, true},
    {{"GUISettings", "Terminal", "PasteDelayMs"}, &SettingsValues::terminalPasteDelayMs, true},
    {{"GUISettings", "Plot", "Mode"}, &SettingsValues::plotMode, true},
    {{"GUISettings", "Plot", "Pattern"}, &SettingsValues::plotPattern, true},
    {{"GUISettings", "Plot", "XAxis"}, &SettingsValues::plotXAxis, true},
    {{"GUISettings", "Plot", "SampleLimit"}, &SettingsValues::plotSampleLimit, true},
    // Written into View, after ReceiveView.
    {{"GUISettings", "View", "NewLineAt"}, &SettingsValues::newLineAt, true},
    {{"GUISettings", "View", "TimeForm"}, &SettingsValues::timeForm, true},
    {{"GUISettings", "View", "HexDumpCase"}, &SettingsValues::hexDumpCase, true},
};

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct BufferFree {
    void operator()(xmlBuffer *buffer) const { xmlBufferFree(buffer); }
};
struct ParserFree {
    void operator()(xmlParserCtxt *ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const xmlChar *xmlText(const char *latin)
{
    return reinterpret_cast<const xmlChar *>(latin);
}

QString fromXml(const xmlChar *text)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

// QString::fromUtf8 drops a leading byte-order mark, but at the start of a value U+FEFF is
// one of the value's characters; a mark at the start of the file never reaches here.
QString valueFromUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
}

bool isXmlChar(uint code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// libxml2 writes such characters as they are and its own reader then refuses the file,
// so they are stopped before anything is built.
void checkXmlChars(const QString &value, const char *element)
{
    const int size = value.size();
    for (int i = 0; i < size; ++i) {
        uint code = value.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < size && value.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(value.at(i), value.at(i + 1));
            ++i;
        }
        if (!isXmlChar(code)) {
            throw ValueError(QStringLiteral("The value of %1 holds the character U+%2, which "
                                            "an XML file cannot hold")
                                 .arg(QLatin1String(element),
                                      QString::number(code, 16).toUpper().rightJustified(
                                          4, QLatin1Char('0'))));
        }
    }
}

xmlNode *childElement(xmlNode *parent, const char *name)
{
    for (xmlNode *child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && !child->ns &&
            xmlStrEqual(child->name, xmlText(name)))
            return child;
    }
    return nullptr;
}

// The reader walks the document once and builds no tree, so that its time grows with the
// file's length whatever the file holds (a tree of a million elements took seconds to
// build and free). A value is the own text (text and CDATA, child elements skipped) of the
// first element of its name, in no namespace, below the element matched one level up.
struct Step {
    int parent;          // index of the step above, -1 for the root
    const char *name;    // nullptr for the root, whatever it is named
    int field;           // index into kFields for a value's element, else -1
};

std::vector<Step> valueSteps()
{
    std::vector<Step> steps{{-1, nullptr, -1}};
    for (int f = 0; f < int(std::size(kFields)); ++f) {
        int parent = 0;
        for (int level = 0; level < 3; ++level) {
            const char *name = kFields[f].path[level];
            int found = -1;
            for (int i = 0; i < int(steps.size()); ++i) {
                if (steps[i].parent == parent && qstrcmp(steps[i].name, name) == 0)
                    found = i;
            }
            if (found < 0) {
                steps.push_back({parent, name, level == 2 ? f : -1});
                found = int(steps.size()) - 1;
            }
            parent = found;
        }
    }
    return steps;
}

struct ReadState {
    QString refusal;                 // the first refused construct
    std::vector<Step> steps = valueSteps();
    std::vector<bool> entered = std::vector<bool>(steps.size(), false);
    std::vector<int> open;           // for each open element, its step or -1
    QByteArray texts[std::size(kFields)];
    bool present[std::size(kFields)] = {};
};

ReadState &stateOf(void *ctx)
{
    return *static_cast<ReadState *>(static_cast<xmlParserCtxt *>(ctx)->_private);
}

void refuse(void *ctx, const QString &reason)
{
    ReadState &state = stateOf(ctx);
    if (state.refusal.isEmpty())
        state.refusal = reason;
    xmlStopParser(static_cast<xmlParserCtxt *>(ctx));
}

// libxml2's own limit, which XML_PARSE_HUGE lifts with the text limit; millions of open
// elements took over a second. The file is four levels deep.
constexpr size_t kMaxDepth = 256;

void onStartElement(void *ctx, const xmlChar *localname, const xmlChar *prefix,
                    const xmlChar *uri, int, const xmlChar **, int, int, const xmlChar **)
{
    ReadState &state = stateOf(ctx);
    if (state.open.size() >= kMaxDepth) {
        refuse(ctx, QStringLiteral("The settings file nests elements more than %1 deep, which "
                                   "is not accepted")
                        .arg(kMaxDepth));
        return;
    }
    int step = -1;
    if (state.open.empty()) {
        step = 0;
        state.entered[0] = true;
    } else if (state.open.back() >= 0 && !prefix && !uri) {
        const int parent = state.open.back();
        for (int i = 0; i < int(state.steps.size()); ++i) {
            if (state.steps[i].parent == parent &&
                xmlStrEqual(localname, xmlText(state.steps[i].name))) {
                // Only the first element of the name counts; later ones are skipped whole.
                if (!state.entered[i]) {
                    state.entered[i] = true;
                    step = i;
                }
                break;
            }
        }
    }
    if (step >= 0 && state.steps[step].field >= 0)
        state.present[state.steps[step].field] = true;
    state.open.push_back(step);
}

void onEndElement(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *)
{
    ReadState &state = stateOf(ctx);
    if (!state.open.empty())
        state.open.pop_back();
}

void onText(void *ctx, const xmlChar *text, int length)
{
    ReadState &state = stateOf(ctx);
    if (state.open.empty() || state.open.back() < 0)
        return;
    const int field = state.steps[state.open.back()].field;
    if (field >= 0)
        state.texts[field].append(reinterpret_cast<const char *>(text), length);
}

// The file never needs a document type declaration, and libxml2 spends time quadratic in
// the size of one (default attribute values, for one), so any is refused before it is read.
void onDocumentType(void *ctx, const xmlChar *name, const xmlChar *, const xmlChar *)
{
    refuse(ctx, QStringLiteral("The settings file has a document type declaration (%1), which "
                               "is not accepted")
                    .arg(fromXml(name)));
}

// libxml2 checks an element's attributes against each other pairwise, which took minutes
// for one element of a million attributes. The file has none; a few are read and ignored.
constexpr int kMaxAttributes = 64;

bool startsWith(const char *p, const char *end, const char *literal)
{
    const size_t length = std::strlen(literal);
    return size_t(end - p) >= length && std::memcmp(p, literal, length) == 0;
}

const char *after(const char *p, const char *end, const char *literal)
{
    const size_t length = std::strlen(literal);
    const char *found = std::search(p, end, literal, literal + length);
    return found == end ? end : found + length;
}

// Counts the attributes of every start tag without parsing: a tag ends at the first '>'
// outside quotes, and comments, CDATA sections and processing instructions are passed
// over. In a document that is not well-formed the count may be off; the parser refuses
// such a document anyway.
void checkAttributeCounts(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    while ((p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p))))) {
        ++p;
        if (startsWith(p, end, "!--")) {
            p = after(p + 3, end, "-->");
        } else if (startsWith(p, end, "![CDATA[")) {
            p = after(p, end, "]]>");
        } else if (startsWith(p, end, "?")) {
            p = after(p, end, "?>");
        } else if (!startsWith(p, end, "!") && !startsWith(p, end, "/")) {
            int count = 0;
            char quote = 0;
            for (; p < end && (quote || *p != '>'); ++p) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '=' && ++count > kMaxAttributes) {
                    throw ValueError(QStringLiteral("The settings file has an element with more "
                                                    "than %1 attributes, which is not accepted")
                                         .arg(kMaxAttributes));
                }
            }
        }
    }
}

} // namespace

SettingsValues defaultSettingsValues()
{
    SettingsValues v;
    v.port = QString();
    v.baudrate = QStringLiteral("38400");
    v.databits = QStringLiteral("8");
    v.parity = QStringLiteral("None");
    v.stopbits = QStringLiteral("1");
    v.rtscts = QStringLiteral("off");
    v.xonxoff = QStringLiteral("off");
    v.receiveView = QStringLiteral("HEX(UPPERCASE)");
    v.sendText = QString();
    v.sendLineEnding = QString();
    v.reopen = QString();
    return v;
}

QString buildSettingsXml(const QString &rootName, const SettingsValues &v)
{
    const QByteArray root = rootName.toUtf8();
    if (xmlValidateName(xmlText(root.constData()), 0) != 0)
        throw ValueError(QStringLiteral("\"%1\" cannot name an XML element").arg(rootName));
    for (const Field &field : kFields)
        checkXmlChars(v.*field.member, field.path[2]);

    DocPtr doc(xmlNewDoc(xmlText("1.0")));
    xmlNode *rootNode = xmlNewDocNode(doc.get(), nullptr, xmlText(root.constData()), nullptr);
    xmlDocSetRootElement(doc.get(), rootNode);
    for (const Field &field : kFields) {
        if (field.onlyWhenSet && (v.*field.member).isEmpty())
            continue;
        xmlNode *parent = rootNode;
        for (int level = 0; level < 2; ++level) {
            xmlNode *child = childElement(parent, field.path[level]);
            if (!child)
                child = xmlNewChild(parent, nullptr, xmlText(field.path[level]), nullptr);
            parent = child;
        }
        const QByteArray value = (v.*field.member).toUtf8();
        // A text child, not parsed content, so that markup and ampersands stay text.
        xmlNewTextChild(parent, nullptr, xmlText(field.path[2]),
                        value.isEmpty() ? nullptr : xmlText(value.constData()));
    }

    // libxml2's own declaration would differ from the fixed first line, so it is left out
    // and written here.
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    xmlSaveCtxt *save = xmlSaveToBuffer(buffer.get(), "UTF-8",
                                        XML_SAVE_FORMAT | XML_SAVE_NO_EMPTY | XML_SAVE_NO_DECL);
    if (!save)
        throw ValueError(QStringLiteral("Could not set up the settings document writer"));
    const long written = xmlSaveDoc(save, doc.get());
    xmlSaveClose(save);
    if (written < 0)
        throw ValueError(QStringLiteral("Could not write the settings document"));

    return QString::fromLatin1(kDeclaration) +
           QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer.get())),
                             xmlBufferLength(buffer.get()));
}

SettingsValues parseSettingsXml(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    checkAttributeCounts(bytes);
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw ValueError(QStringLiteral("Could not set up the settings file reader"));
    ReadState state;
    ctxt->_private = &state;
    xmlSAXHandler *sax = ctxt->sax;
    // Nothing builds a document: only the hooks below see what is read.
    sax->startDocument = nullptr;
    sax->endDocument = nullptr;
    sax->startElementNs = onStartElement;
    sax->endElementNs = onEndElement;
    sax->characters = onText;
    sax->ignorableWhitespace = onText;
    sax->cdataBlock = onText;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->reference = nullptr;
    sax->internalSubset = onDocumentType;
    sax->externalSubset = onDocumentType;

    // The text is handed over as UTF-8 whatever its declaration names (IGNORE_ENC): it was
    // decoded before. No entity substitution, no DTD loading, no network. With no document
    // type nothing can grow while parsing, so a send text over libxml2's default 10 MB
    // text limit is read back rather than lost (HUGE).
    const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | XML_PARSE_HUGE;
    DocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), bytes.size(), nullptr, "UTF-8",
                                 options));
    if (!state.refusal.isEmpty())
        throw ValueError(state.refusal);
    if (!ctxt->wellFormed) {
        const xmlError *error = xmlCtxtGetLastError(ctxt.get());
        QString message = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                  : QStringLiteral("unknown error");
        throw ValueError(QStringLiteral("The settings file is not well-formed XML: line %1: %2")
                             .arg(error ? error->line : 0)
                             .arg(message));
    }
    if (!state.entered[0])
        throw ValueError(QStringLiteral("The settings file has no root element"));

    SettingsValues values = defaultSettingsValues();
    for (int f = 0; f < int(std::size(kFields)); ++f) {
        if (state.present[f])
            values.*kFields[f].member = valueFromUtf8(state.texts[f]);
    }
    return values;
}
