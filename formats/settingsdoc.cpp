#include "formats/settingsdoc.h"

#include <memory>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "app/errors.h"

namespace {

struct Field {
    const char *path[3];
    QString SettingsValues::*member;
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

// The element's own text: its text and CDATA children joined, child elements skipped.
QString elementText(const xmlNode *element)
{
    QString text;
    for (const xmlNode *child = element->children; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
            child->content)
            text += fromXml(child->content);
    }
    return text;
}

// What the reader refuses, noted by the SAX hooks below. Parsing stops at the first
// refused declaration, before any entity could be expanded or any resource fetched.
struct Refusal {
    QString reason;
};

void refuse(void *ctx, const QString &reason)
{
    auto *ctxt = static_cast<xmlParserCtxt *>(ctx);
    auto *refusal = static_cast<Refusal *>(ctxt->_private);
    if (refusal->reason.isEmpty())
        refusal->reason = reason;
    xmlStopParser(ctxt);
}

// The file never needs a document type declaration, and libxml2 spends time quadratic in
// the size of one (default attribute values, for one), so any is refused before it is read.
void onDocumentType(void *ctx, const xmlChar *name, const xmlChar *, const xmlChar *)
{
    refuse(ctx, QStringLiteral("The settings file has a document type declaration (%1), which "
                               "is not accepted")
                    .arg(fromXml(name)));
}

void onEntityDecl(void *ctx, const xmlChar *name, int, const xmlChar *, const xmlChar *,
                  xmlChar *)
{
    refuse(ctx, QStringLiteral("The settings file declares the entity \"%1\", which is not "
                               "accepted")
                    .arg(fromXml(name)));
}

void onUnparsedEntityDecl(void *ctx, const xmlChar *name, const xmlChar *, const xmlChar *,
                          const xmlChar *)
{
    onEntityDecl(ctx, name, 0, nullptr, nullptr, nullptr);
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
    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw ValueError(QStringLiteral("Could not set up the settings file reader"));
    Refusal refusal;
    ctxt->_private = &refusal;
    ctxt->sax->internalSubset = onDocumentType;
    ctxt->sax->externalSubset = onDocumentType;
    ctxt->sax->entityDecl = onEntityDecl;
    ctxt->sax->unparsedEntityDecl = onUnparsedEntityDecl;

    // The text is handed over as UTF-8 whatever its declaration names (IGNORE_ENC): it was
    // decoded before. No entity substitution, no DTD loading, no network. With entities
    // refused nothing can grow while parsing, so a send text over libxml2's default 10 MB
    // text limit is read back rather than lost (HUGE).
    const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | XML_PARSE_HUGE;
    DocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.constData(), bytes.size(), nullptr, "UTF-8",
                                 options));
    if (!refusal.reason.isEmpty())
        throw ValueError(refusal.reason);
    if (!doc) {
        const xmlError *error = xmlCtxtGetLastError(ctxt.get());
        QString message = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                  : QStringLiteral("unknown error");
        throw ValueError(QStringLiteral("The settings file is not well-formed XML: line %1: %2")
                             .arg(error ? error->line : 0)
                             .arg(message));
    }

    xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root)
        throw ValueError(QStringLiteral("The settings file has no root element"));
    SettingsValues values = defaultSettingsValues();
    for (const Field &field : kFields) {
        xmlNode *node = root;
        for (const char *step : field.path) {
            node = childElement(node, step);
            if (!node)
                break;
        }
        if (node)
            values.*field.member = elementText(node);
    }
    return values;
}
