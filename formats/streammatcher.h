#pragma once
// Finds many patterns at once in a stream of bytes that comes in pieces: byte sequences
// through one Aho-Corasick automaton, regular expressions through PCRE2's partial matching
// (QRegularExpression), so that a match split over two pieces is found once, when its last
// byte comes. Each pattern's matches do not overlap: a match is reported only when it
// begins after the end of the pattern's previous one.
//
// A regular expression sees each byte as the Latin-1 character of its value, with ^ and $
// at line starts and ends. Its match is at most MAX_EXPRESSION_SPAN bytes long: the text
// kept for a match still open is no longer than that. A match of no bytes is no match.

#include <cstddef>
#include <vector>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

class StreamMatcher {
public:
    static constexpr int MAX_EXPRESSION_SPAN = 4096;

    struct Hit {
        int pattern;     // as numbered by add...()
        qint64 end;      // offset in the stream just after the match's last byte
        friend bool operator==(const Hit &a, const Hit &b)
        {
            return a.pattern == b.pattern && a.end == b.end;
        }
    };

    // Numbers the patterns from 0 in the order they are added. An empty sequence, or an
    // invalid expression, never matches but takes its number.
    int addBytes(const QByteArray &bytes);
    int addExpression(const QRegularExpression &expression);
    int patternCount() const { return int(_patterns.size()); }
    // No patterns, and a new stream.
    void clear();
    // A new stream: partial matches and the offset are forgotten.
    void reset();

    // The next piece of the stream; the matches that end in it, by their end, then by the
    // pattern's number.
    std::vector<Hit> feed(const char *data, size_t size);
    std::vector<Hit> feed(const QByteArray &bytes) { return feed(bytes.constData(), size_t(bytes.size())); }

private:
    struct Pattern {
        int length = 0;            // of a byte sequence; 0 for an expression
        int expression = -1;       // index into _expressions
        qint64 lastEnd = 0;        // end of the last match reported
    };
    struct Node {
        int fail = 0;
        int output = -1;           // the nearest node on the fail chain, itself included, with patterns
        std::vector<int> patterns; // the sequences that end here
        std::vector<std::pair<unsigned char, int>> next;   // sorted by byte
    };
    struct Expression {
        QRegularExpression re;
        int pattern = -1;
        QString carry;             // the stream's text kept before the next piece
        qint64 carryAt = 0;        // its offset in the stream
        int searchFrom = 0;        // where in carry + piece the next match may begin
    };

    void build();
    int child(int node, unsigned char byte) const;
    void report(int pattern, qint64 end, std::vector<Hit> &hits);
    void feedExpression(Expression &e, const QString &piece, qint64 pieceAt, std::vector<Hit> &hits);

    std::vector<Pattern> _patterns;
    std::vector<QByteArray> _sequences;   // by pattern, empty for an expression
    std::vector<Expression> _expressions;
    std::vector<Node> _nodes;
    int _rootNext[256] = {};              // the root's moves, all 256 of them
    bool _built = false;
    int _state = 0;
    qint64 _offset = 0;
};
