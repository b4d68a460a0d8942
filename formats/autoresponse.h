#pragma once
// The automatic responses' rules without a port: what a rule matches and answers, how its
// texts become bytes, and the rules file (AutoResponse.csv), a header record and one
// record a rule.

#include <optional>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// How a rule's match is written: text (one byte a character), text with the quick-send
// escapes (\r \n \t \' \" \\), hexadecimal bytes, or a regular expression over the
// received bytes read as Latin-1 text.
enum class MatchForm { Text, TextEscaped, Hex, Expression };
// How its response is written: text with escapes, hexadecimal bytes, or the number of a
// quick-send row (counted from 1), sent as that row is.
enum class ResponseForm { TextEscaped, Hex, QuickSendRow };

struct AutoRule {
    bool enabled = true;
    MatchForm matchForm = MatchForm::Text;
    QString match;
    ResponseForm responseForm = ResponseForm::TextEscaped;
    QString response;
    int delayMs = 0;
    // 0: every time; N: at most N times each time the port opens.
    int times = 0;

    friend bool operator==(const AutoRule &a, const AutoRule &b)
    {
        return a.enabled == b.enabled && a.matchForm == b.matchForm && a.match == b.match &&
               a.responseForm == b.responseForm && a.response == b.response &&
               a.delayMs == b.delayMs && a.times == b.times;
    }
    friend bool operator!=(const AutoRule &a, const AutoRule &b) { return !(a == b); }
};

constexpr int AUTO_RULE_MAX_DELAY_MS = 600000;   // ten minutes
constexpr int AUTO_RULE_MAX_TIMES = 1000000;
// As long as the longest match of a regular expression (StreamMatcher).
constexpr int AUTO_RULE_MAX_MATCH_BYTES = 4096;
// A longer file is no rules file a person wrote; reading it whole would only cost memory.
constexpr int AUTO_RULES_MAX_FILE_BYTES = 4 * 1024 * 1024;
constexpr int AUTO_RULES_MAX = 10000;

// The codes the file keeps: "A", "AS", "H", "RE"; "AS", "H", "QS".
QString matchFormCode(MatchForm form);
QString responseFormCode(ResponseForm form);
// The names the rules table shows.
QStringList matchFormNames();      // in the order of MatchForm
QStringList responseFormNames();   // in the order of ResponseForm
// "Every time", "Once per open", "N times".
QString timesName(int times);
// The inverse of timesName, also for a plain number; none for anything else.
std::optional<int> timesFromName(const QString &text);

// The bytes a literal match stands for; throws ValueError when the text cannot be turned
// into them or is empty. Not for MatchForm::Expression.
QByteArray matchBytes(const AutoRule &rule);
// The rule's expression; throws ValueError when it is empty, does not compile or matches
// an empty text. Only for MatchForm::Expression.
QRegularExpression matchExpression(const AutoRule &rule);
// The bytes of a text or hexadecimal response (an empty response sends nothing); throws
// ValueError when they cannot be made. Not for ResponseForm::QuickSendRow.
QByteArray responseBytes(const AutoRule &rule);
// The row of a quick-send response, counted from 0; throws ValueError for a text that is
// no row number.
int responseRow(const AutoRule &rule);
// Why the rule can neither match nor answer as written, empty when it can. A quick-send
// row is only checked to be a number: its contents may change until the rule fires.
QString ruleProblem(const AutoRule &rule);

// The echo line's text of a response's bytes: hexadecimal pairs for a hexadecimal
// response, else the bytes as Latin-1 text with CR and LF written <CR> and <LF>, so that
// the line stays one line.
QString responseEcho(const QByteArray &bytes, bool hex);

// The file's text: the header record, then one record a rule, written as the quick-send
// file is (comma-separated, quoted only where needed, LF after every record).
QString writeAutoRules(const QList<AutoRule> &rules);
// Reads the file's text, already decoded. Throws ValueError, naming the record, for a file
// that does not begin with the header, a record with too few fields, a code, number or
// switch that is none of those written, or more than AUTO_RULES_MAX rules. Empty records
// are skipped; fields after the known ones are ignored. What a rule's texts say is not
// checked here (see ruleProblem): a half-written rule is kept as the user left it.
QList<AutoRule> parseAutoRules(const QString &text);
