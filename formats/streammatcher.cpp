/*
 * Finds byte sequences and regular expressions in a stream that arrives in pieces, reporting a hit
 * as a pattern index and the stream offset just past its end. Sequences run through one
 * Aho-Corasick automaton whose state carries over between pieces, while expressions are matched
 * again over a kept tail of text joined to the new piece. Both kinds take their indexes from one
 * list. The automaton is built by the first non-empty feed after the sequences change.
 */
#include "formats/streammatcher.h"

#include <algorithm>
#include <deque>

namespace {

// Text kept before the point where the next match may begin, so that ^, \b and a
// lookbehind see what came before it.
constexpr int CONTEXT = 64;

} // namespace

int StreamMatcher::addBytes(const QByteArray &bytes)
{
    Pattern p;
    p.length = bytes.size();
    _patterns.push_back(p);
    _sequences.push_back(bytes);
    // The rebuild in the next feed starts from the root, so a sequence that is half received at
    // that point is not carried on.
    _built = false;
    return int(_patterns.size()) - 1;
}

int StreamMatcher::addExpression(const QRegularExpression &expression)
{
    Pattern p;
    // An empty placeholder keeps _sequences in step with _patterns; build skips it. An invalid
    // expression still takes an index, which then never gets a hit.
    _sequences.emplace_back();
    if (expression.isValid()) {
        Expression e;
        e.re = expression;
        e.re.setPatternOptions(expression.patternOptions() | QRegularExpression::MultilineOption);
        e.re.optimize();
        e.pattern = int(_patterns.size());
        e.carryAt = _offset;
        p.expression = int(_expressions.size());
        _expressions.push_back(std::move(e));
    }
    _patterns.push_back(p);
    return int(_patterns.size()) - 1;
}

void StreamMatcher::clear()
{
    _patterns.clear();
    _sequences.clear();
    _expressions.clear();
    _nodes.clear();
    _built = false;
    reset();
}

// Keeps the patterns and the automaton but restarts the stream at offset 0. lastEnd has to go back
// with it, or early hits would be dropped as overlapping.
void StreamMatcher::reset()
{
    _state = 0;
    _offset = 0;
    for (Pattern &p : _patterns)
        p.lastEnd = 0;
    for (Expression &e : _expressions) {
        e.carry.clear();
        e.carryAt = 0;
        e.searchFrom = 0;
    }
}

// Returns -1 when there is no such child. The binary search relies on build keeping each node's
// moves sorted by byte.
int StreamMatcher::child(int node, unsigned char byte) const
{
    const auto &next = _nodes[size_t(node)].next;
    const auto it = std::lower_bound(next.begin(), next.end(), std::make_pair(byte, 0),
                                     [](const auto &a, const auto &b) { return a.first < b.first; });
    return it != next.end() && it->first == byte ? it->second : -1;
}

void StreamMatcher::build()
{
    _nodes.assign(1, Node());
    for (size_t p = 0; p < _sequences.size(); ++p) {
        const QByteArray &bytes = _sequences[p];
        if (bytes.isEmpty())
            continue;
        int node = 0;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            int next = child(node, byte);
            if (next < 0) {
                next = int(_nodes.size());
                _nodes.emplace_back();
                // Taken only after emplace_back, which may move the nodes and leave an earlier
                // reference dangling.
                auto &moves = _nodes[size_t(node)].next;
                moves.insert(std::upper_bound(moves.begin(), moves.end(), std::make_pair(byte, 0),
                                              [](const auto &a, const auto &b) { return a.first < b.first; }),
                             {byte, next});
            }
            node = next;
        }
        _nodes[size_t(node)].patterns.push_back(int(p));
    }

    // Breadth first, so that a node's fail target is complete before its children's.
    std::fill(std::begin(_rootNext), std::end(_rootNext), 0);
    std::deque<int> queue;
    for (const auto &[byte, next] : _nodes[0].next) {
        _rootNext[byte] = next;
        _nodes[size_t(next)].fail = 0;
        queue.push_back(next);
    }
    _nodes[0].output = -1;
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        Node &n = _nodes[size_t(node)];
        // The nearest node on the fail path, this one included, where a sequence ends. With "she"
        // and "he", the node for "she" fails to the one for "he", so the input "she" reports both
        // at offset 3.
        n.output = !n.patterns.empty() ? node : _nodes[size_t(n.fail)].output;
        for (const auto &[byte, next] : n.next) {
            int f = n.fail;
            int target = -1;
            while (f != 0 && (target = child(f, byte)) < 0)
                f = _nodes[size_t(f)].fail;
            if (f == 0)
                target = _rootNext[byte];
            _nodes[size_t(next)].fail = target;
            queue.push_back(next);
        }
    }
    _state = 0;
    _built = true;
}

void StreamMatcher::report(int pattern, qint64 end, std::vector<Hit> &hits)
{
    Pattern &p = _patterns[size_t(pattern)];
    // For "aa" in "aaaa" the ends are 2, 3 and 4: the second would start at 1, before 2, and is
    // dropped; the third starts at 2 and counts.
    if (end - p.length < p.lastEnd)
        return;   // it overlaps the one reported before
    p.lastEnd = end;
    hits.push_back({pattern, end});
}

std::vector<StreamMatcher::Hit> StreamMatcher::feed(const char *data, size_t size)
{
    std::vector<Hit> hits;
    if (size == 0)
        return hits;
    if (!_built)
        build();
    const qint64 at = _offset;
    if (_nodes.size() > 1) {
        int s = _state;
        for (size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            int next = -1;
            while (s != 0 && (next = child(s, byte)) < 0)
                s = _nodes[size_t(s)].fail;
            s = s != 0 ? next : _rootNext[byte];
            // Follows the shorter sequences that end at this same byte; the root's output of -1
            // ends the walk.
            for (int o = _nodes[size_t(s)].output; o > 0; o = _nodes[size_t(_nodes[size_t(o)].fail)].output) {
                for (const int pattern : _nodes[size_t(o)].patterns)
                    report(pattern, at + qint64(i) + 1, hits);
            }
        }
        _state = s;
    }
    _offset += qint64(size);
    if (!_expressions.empty()) {
        // Latin-1 turns each byte into one character, so positions in the text are byte offsets
        // too.
        const QString piece = QString::fromLatin1(data, int(size));
        for (Expression &e : _expressions)
            feedExpression(e, piece, at, hits);
    }
    if (hits.size() > 1) {
        // Expression hits were appended after all sequence hits, so the two are merged into stream
        // order here.
        std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
            return a.end != b.end ? a.end < b.end : a.pattern < b.pattern;
        });
    }
    return hits;
}

void StreamMatcher::feedExpression(Expression &e, const QString &piece, qint64 pieceAt,
                                   std::vector<Hit> &hits)
{
    const QString subject = e.carry.isEmpty() ? piece : e.carry + piece;
    const qint64 subjectAt = e.carry.isEmpty() ? pieceAt : e.carryAt;
    int from = e.carry.isEmpty() ? 0 : e.searchFrom;
    // Where the next match may begin: after the last one, or where one is still open at the
    // end. A match that began earlier and ran past the end would have been reported open.
    int next = subject.size();
    while (from <= subject.size()) {
        const QRegularExpressionMatch m =
            e.re.match(subject, from, QRegularExpression::PartialPreferCompleteMatch);
        if (m.hasMatch()) {
            const int start = m.capturedStart(), end = m.capturedEnd();
            if (end == start) {
                // Empty matches are not reported; stepping one character on keeps the loop from
                // finding the same one forever.
                from = start + 1;
                continue;
            }
            _patterns[size_t(e.pattern)].lastEnd = subjectAt + end;
            hits.push_back({e.pattern, subjectAt + end});
            from = end;
            continue;
        }
        if (m.hasPartialMatch())
            next = m.capturedStart();
        break;
    }
    // Gives up on an open match that reaches back too far, so the carry never exceeds
    // MAX_EXPRESSION_SPAN + CONTEXT characters. With 1000 characters and nothing open, next is
    // 1000, keep is 936 and searchFrom is 64.
    next = std::max(next, subject.size() - MAX_EXPRESSION_SPAN);
    const int keep = std::max(0, next - CONTEXT);
    e.carry = subject.mid(keep);
    e.carryAt = subjectAt + keep;
    e.searchFrom = next - keep;
}
