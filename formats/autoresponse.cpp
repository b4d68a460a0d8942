/*
 * Turns an AutoRule into what is needed to apply it (bytes, a compiled expression or a row index),
 * and lists of rules into CSV text and back. The conversions report unusable text by throwing
 * ValueError. ruleProblem runs those same conversions and hands back the message, so its verdict
 * follows whatever they accept. parseAutoRules checks the form of the file but stores the match
 * and response texts unconverted.
 */
#include "formats/autoresponse.h"

#include "formats/csv.h"
#include "formats/errors.h"
#include "formats/payload.h"

namespace {

// The order is the file's column order: writeAutoRules lists its fields in it and parseAutoRules
// reads them by index, 0 to 6. Renaming a column makes files written earlier fail the header
// check.
const QStringList HEADER = {QStringLiteral("Enabled"),     QStringLiteral("Match As"),
                            QStringLiteral("Match"),       QStringLiteral("Response As"),
                            QStringLiteral("Response"),    QStringLiteral("Delay ms"),
                            QStringLiteral("Times")};

// Indexed by the value of MatchForm in both directions, so the order must follow the enum.
const QString MATCH_CODES[] = {QStringLiteral("A"), QStringLiteral("AS"), QStringLiteral("H"),
                               QStringLiteral("RE")};
// Indexed by ResponseForm. "AS" is 0 here but 1 in MATCH_CODES, so a code means nothing without
// its table.
const QString RESPONSE_CODES[] = {QStringLiteral("AS"), QStringLiteral("H"), QStringLiteral("QS")};

const QString ON = QStringLiteral("on");
const QString OFF = QStringLiteral("off");
const QString EVERY = QStringLiteral("every");
const QString ONCE = QStringLiteral("once");

// A whole number from `low` to `high` written in plain decimal digits; none otherwise.
std::optional<int> plainNumber(const QString &text, int low, int high)
{
    // Nine digits reach 999999999 at most, which fits an int, so toInt cannot overflow. Leading
    // zeros count towards the length.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    // toInt alone would also take a sign or surrounding blanks, such as "+5".
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The position of the code becomes the enum value: "H" is at index 2 of MATCH_CODES and gives
// MatchForm::Hex. Letter case counts.
template <typename Form, size_t N>
std::optional<Form> formFromCode(const QString (&codes)[N], const QString &code)
{
    for (size_t i = 0; i < N; ++i)
        if (codes[i] == code)
            return Form(i);
    return std::nullopt;
}

// Never returning is what lets parseAutoRules dereference an optional right after its check.
[[noreturn]] void refuse(int record, const QString &what)
{
    // The text goes in last, so a percent sign in a quoted field is not taken for a placeholder.
    throw ValueError(QStringLiteral("Record %1 of the rules file: %2").arg(record).arg(what));
}

} // namespace

QString matchFormCode(MatchForm form) { return MATCH_CODES[int(form)]; }

QString responseFormCode(ResponseForm form) { return RESPONSE_CODES[int(form)]; }

QStringList matchFormNames()
{
    return {QStringLiteral("Text"), QStringLiteral("Text with escapes"), QStringLiteral("Hex"),
            QStringLiteral("Regular expression")};
}

QStringList responseFormNames()
{
    return {QStringLiteral("Text with escapes"), QStringLiteral("Hex"),
            QStringLiteral("Quick Send row")};
}

QString timesName(int times)
{
    if (times <= 0)
        return QStringLiteral("Every time");
    if (times == 1)
        return QStringLiteral("Once per open");
    return QStringLiteral("%1 times").arg(times);
}

std::optional<int> timesFromName(const QString &text)
{
    const QString t = text.trimmed();
    // Compared with timesName's own output, so rewording a name there keeps both directions in
    // step.
    for (int times : {0, 1})
        if (t.compare(timesName(times), Qt::CaseInsensitive) == 0)
            return times;
    QString number = t;
    // "5 times" loses its last six characters and leaves "5". A bare "times" has no blank before
    // it, stays whole and is refused as a number.
    if (number.endsWith(QLatin1String(" times"), Qt::CaseInsensitive))
        number.chop(6);
    return plainNumber(number.trimmed(), 0, AUTO_RULE_MAX_TIMES);
}

QByteArray matchBytes(const AutoRule &rule)
{
    QByteArray bytes;
    switch (rule.matchForm) {
    case MatchForm::Text: bytes = latin1Bytes(rule.match); break;
    // Escapes are resolved before the conversion, so a typed \r becomes one byte, not two.
    case MatchForm::TextEscaped: bytes = latin1Bytes(applyEscapePasses(rule.match)); break;
    case MatchForm::Hex: bytes = parseHexText(rule.match); break;
    case MatchForm::Expression: throw ValueError(QStringLiteral("A regular expression has no bytes"));
    }
    if (bytes.isEmpty())
        throw ValueError(QStringLiteral("Nothing to match"));
    // The limit counts converted bytes, not typed characters: the hexadecimal text "0D 0A" counts
    // as two.
    if (bytes.size() > AUTO_RULE_MAX_MATCH_BYTES)
        throw ValueError(QStringLiteral("A match may be %1 bytes long at most")
                             .arg(AUTO_RULE_MAX_MATCH_BYTES));
    return bytes;
}

QRegularExpression matchExpression(const AutoRule &rule)
{
    if (rule.match.isEmpty())
        throw ValueError(QStringLiteral("Nothing to match"));
    const QRegularExpression re(rule.match);
    // The offset counts from 0, the message from 1. A pattern such as "a*" passes this check but
    // is refused by the next one.
    if (!re.isValid())
        throw ValueError(QStringLiteral("The regular expression does not compile at character %1: %2")
                             .arg(re.patternErrorOffset() + 1)
                             .arg(re.errorString()));
    // It would answer every piece that comes.
    if (re.match(QString()).hasMatch())
        throw ValueError(QStringLiteral("The regular expression matches an empty text"));
    return re;
}

// Unlike matchBytes, this accepts an empty result and sets no limit on length.
QByteArray responseBytes(const AutoRule &rule)
{
    switch (rule.responseForm) {
    case ResponseForm::TextEscaped: return latin1Bytes(applyEscapePasses(rule.response));
    case ResponseForm::Hex: return parseHexText(rule.response);
    case ResponseForm::QuickSendRow: break;
    }
    throw ValueError(QStringLiteral("A quick-send row is sent as its row is"));
}

int responseRow(const AutoRule &rule)
{
    // Blanks around the number are allowed; " 3 " gives index 2. The upper bound is the largest
    // value plainNumber can read.
    const std::optional<int> row = plainNumber(rule.response.trimmed(), 1, 999999999);
    if (!row)
        throw ValueError(QStringLiteral("'%1' is no quick-send row number").arg(rule.response));
    return *row - 1;
}

QString ruleProblem(const AutoRule &rule)
{
    // The results are discarded; only whether they can be made matters. The match is tried first,
    // so when both texts are wrong only its problem is reported.
    try {
        if (rule.matchForm == MatchForm::Expression)
            matchExpression(rule);
        else
            matchBytes(rule);
        if (rule.responseForm == ResponseForm::QuickSendRow)
            responseRow(rule);
        else
            responseBytes(rule);
    } catch (const ValueError &e) {
        return failureText(e);
    }
    return QString();
}

QString responseEcho(const QByteArray &bytes, bool hex)
{
    if (hex)
        return hexEcho(bytes);
    // Latin-1 maps each byte to one character, so no byte is lost or merged: 4F 4B 0D 0A becomes
    // OK<CR><LF>.
    QString text = QString::fromLatin1(bytes);
    text.replace(QLatin1Char('\r'), QLatin1String("<CR>"));
    text.replace(QLatin1Char('\n'), QLatin1String("<LF>"));
    return text;
}

QString writeAutoRules(const QList<AutoRule> &rules)
{
    QList<QStringList> records{HEADER};
    for (const AutoRule &rule : rules) {
        // Zero and one are written as words, so digits begin at 2. A negative count is written as
        // "every" and reads back as 0.
        const QString times = rule.times <= 0   ? EVERY
                              : rule.times == 1 ? ONCE
                                                : QString::number(rule.times);
        records << QStringList{rule.enabled ? ON : OFF,
                               matchFormCode(rule.matchForm),
                               rule.match,
                               responseFormCode(rule.responseForm),
                               rule.response,
                               QString::number(rule.delayMs),
                               times};
    }
    return writeCsv(records);
}

QList<AutoRule> parseAutoRules(const QString &text)
{
    const QList<QStringList> records = parseCsv(text);
    // Only the first seven fields are compared, so further columns may follow them. The empty test
    // must come first, as first() needs an element.
    if (records.isEmpty() || records.first().mid(0, HEADER.size()) != HEADER)
        throw ValueError(QStringLiteral("This is no rules file: its first line is not \"%1\"")
                             .arg(HEADER.join(QLatin1Char(','))));
    QList<AutoRule> rules;
    for (int i = 1; i < records.size(); ++i) {
        const QStringList &f = records.at(i);
        // The header is record 1, so the first rule is record 2. Empty records are skipped but
        // still counted.
        const int record = i + 1;
        if (f.isEmpty())
            continue;
        // This must precede the f.at() calls below, which require the index to exist.
        if (f.size() < HEADER.size())
            refuse(record, QStringLiteral("%1 fields, not %2").arg(f.size()).arg(HEADER.size()));
        // Tested before the rule is added, so exactly AUTO_RULES_MAX rules pass and the next one
        // is refused.
        if (rules.size() == AUTO_RULES_MAX)
            refuse(record, QStringLiteral("more than %1 rules").arg(AUTO_RULES_MAX));
        AutoRule rule;
        if (f.at(0) != ON && f.at(0) != OFF)
            refuse(record, QStringLiteral("'%1' is neither on nor off").arg(f.at(0)));
        rule.enabled = f.at(0) == ON;
        const std::optional<MatchForm> match = formFromCode<MatchForm>(MATCH_CODES, f.at(1));
        if (!match)
            refuse(record, QStringLiteral("'%1' is no form of match").arg(f.at(1)));
        rule.matchForm = *match;
        rule.match = f.at(2);
        const std::optional<ResponseForm> response =
            formFromCode<ResponseForm>(RESPONSE_CODES, f.at(3));
        if (!response)
            refuse(record, QStringLiteral("'%1' is no form of response").arg(f.at(3)));
        rule.responseForm = *response;
        rule.response = f.at(4);
        const std::optional<int> delay = plainNumber(f.at(5), 0, AUTO_RULE_MAX_DELAY_MS);
        if (!delay)
            refuse(record, QStringLiteral("'%1' is no delay from 0 to %2 ms")
                               .arg(f.at(5))
                               .arg(AUTO_RULE_MAX_DELAY_MS));
        rule.delayMs = *delay;
        // The lower bound is 1, so a written "0" is refused and only "every" gives 0, although
        // timesFromName takes "0".
        const std::optional<int> times = f.at(6) == EVERY  ? std::optional<int>(0)
                                         : f.at(6) == ONCE ? std::optional<int>(1)
                                                           : plainNumber(f.at(6), 1, AUTO_RULE_MAX_TIMES);
        if (!times)
            refuse(record, QStringLiteral("'%1' is neither every, once nor a number of times").arg(f.at(6)));
        rule.times = *times;
        rules << rule;
    }
    // Reached only when every record passed; one bad record throws and no partial list is
    // returned.
    return rules;
}
