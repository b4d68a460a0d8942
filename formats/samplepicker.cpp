/*
 * Finds the numbers in a line of text and gives each a name. pick clears the output and goes one
 * of two ways: by the capture groups of a pattern set beforehand, or automatically, where the line
 * is cut into fields, each field is classified by itself and neighbouring fields are then joined
 * into pairs of name and value. Both ways read numbers with readNumberField and leave out values
 * that are not finite. Names are handed over as pointer and size, into the line itself or into
 * lists the picker keeps, so the line must outlast the picked values.
 */
#include "formats/samplepicker.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "formats/errors.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// UTF-8 letters and signs (°, µ, é): every byte of them is at least 0x80.
bool isHigh(char c) { return uchar(c) >= 0x80; }

// Between fields: blanks, commas, semicolons, bars and control characters.
bool isSeparator(char c)
{
    // The cast matters where char is signed: a UTF-8 byte would be negative there and count as a
    // control character.
    return c == ' ' || c == ',' || c == ';' || c == '|' || uchar(c) < 0x20 || c == 0x7f;
}

bool isConnector(char c) { return c == '=' || c == ':'; }

bool isNameStart(char c) { return isLetter(c) || c == '_' || isHigh(c); }

bool isNameChar(char c)
{
    return isNameStart(c) || isDigit(c) || c == '.' || c == '-' || c == '[' || c == ']' ||
           c == '/' || c == '#';
}

bool isName(const char *p, const char *end)
{
    if (p == end || end - p > SamplePicker::kMaxNameBytes || !isNameStart(*p))
        return false;
    for (++p; p < end; ++p) {
        if (!isNameChar(*p))
            return false;
    }
    return true;
}

bool matchesWord(const char *p, const char *end, const char *word)
{
    for (; *word; ++word, ++p) {
        // Setting bit 0x20 lower-cases an ASCII letter, so `word` has to be given in lower case.
        if (p == end || (*p | 0x20) != *word)
            return false;
    }
    return p == end;
}

// A unit after a number: letters, UTF-8 signs, %, /, ^ and ' or ", with digits only after
// a ^ (m/s^2), so that a number run into a word (3rd2) stays no number.
bool isUnit(const char *p, const char *end)
{
    bool power = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (isDigit(c)) {
            if (!power)
                return false;
            continue;
        }
        if (!(isLetter(c) || isHigh(c) || c == '%' || c == '/' || c == '\'' || c == '"' || c == '^'))
            return false;
        power = c == '^';
    }
    return true;
}

} // namespace

// Takes a field only as a whole: sign, digits, exponent and unit must use up every character. The
// value counts only when this returns true, and it may then still be NaN or infinite, which the
// pick methods sort out.
bool readNumberField(const char *text, const char *end, double *value)
{
    const char *p = text;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    // nan and inf stand alone, without a unit.
    if (matchesWord(p, end, "nan")) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (matchesWord(p, end, "inf") || matchesWord(p, end, "infinity")) {
        *value = negative ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
        return true;
    }
    const char *const digits = p;
    while (p < end && isDigit(*p))
        ++p;
    const long whole = long(p - digits);
    long fraction = 0;
    if (p < end && *p == '.') {
        const char *const point = ++p;
        while (p < end && isDigit(*p))
            ++p;
        fraction = long(p - point);
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "-" and "." do not.
    if (whole + fraction == 0)
        return false;
    bool negativeExponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char *q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            negativeExponent = *q++ == '-';
        // An exponent needs a digit: "5e3" is 5000, while in "5eV" the e is left for the unit.
        if (q < end && isDigit(*q)) {
            while (q < end && isDigit(*q))
                ++q;
            p = q;
        } else {
            negativeExponent = false;   // an e that begins the unit
        }
    }
    // 0x1f and 0b101 are written in another base.
    if (whole == 1 && fraction == 0 && *digits == '0' && p < end &&
        (*p == 'x' || *p == 'X' || ((*p == 'b' || *p == 'B') && p + 1 < end && (p[1] == '0' || p[1] == '1'))))
        return false;
    if (!isUnit(p, end))
        return false;
    // from_chars takes no plus sign, and reads the same in every locale.
    const char *from = text < end && *text == '+' ? text + 1 : text;
    const std::from_chars_result result = std::from_chars(from, p, *value);
    // from_chars leaves the value untouched in this case, so it is set by hand: "1e-999" gives 0
    // and "1e999" infinity.
    if (result.ec == std::errc::result_out_of_range) {
        const double magnitude = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
        *value = negative ? -magnitude : magnitude;
    } else if (result.ec != std::errc() || result.ptr != p) {
        return false;
    }
    return true;
}

void SamplePicker::setAutomatic() { _mode = PickMode::Automatic; }

void SamplePicker::setPattern(const QString &pattern)
{
    // Checked in a local first, so that a pattern that throws leaves the current mode, pattern and
    // names in force.
    QRegularExpression regex(pattern);
    if (!regex.isValid()) {
        throw ValueError(QStringLiteral("The pattern is not valid at character %1: %2")
                             .arg(regex.patternErrorOffset() + 1)
                             .arg(regex.errorString()));
    }
    if (regex.captureCount() < 1)
        throw ValueError(QStringLiteral("The pattern has no group in parentheses to take a number from"));
    regex.optimize();
    _regex = regex;
    _groupNames.clear();
    const QStringList names = _regex.namedCaptureGroups();
    // Group 0 is the whole match and gets no name. With a first group named t and a second without
    // a name, the list is "t", "2".
    for (int group = 1; group <= _regex.captureCount(); ++group) {
        const QString name = group < names.size() ? names[group] : QString();
        _groupNames.append(name.isEmpty() ? QByteArray::number(group) : name.toUtf8());
    }
    _mode = PickMode::Pattern;
}

void SamplePicker::pick(const char *line, int size, std::vector<PickedValue> &out)
{
    out.clear();
    if (_mode == PickMode::Pattern)
        pickPattern(line, size, out);
    else
        pickAutomatic(line, size, out);
}

// `position` counts from 1. Names are made when a line first has that many numbers, and kept for
// later lines.
const QByteArray &SamplePicker::positionName(int position)
{
    while (_positionNames.size() < position)
        _positionNames.append(QByteArray::number(_positionNames.size() + 1));
    return _positionNames[position - 1];
}

void SamplePicker::pickPattern(const char *line, int size, std::vector<PickedValue> &out)
{
    _lineText = QString::fromUtf8(line, size);
    const QRegularExpressionMatch match = _regex.match(_lineText);
    if (!match.hasMatch())
        return;
    for (int group = 1; group <= _groupNames.size(); ++group) {
        if (match.capturedStart(group) < 0)
            continue;
        _groupText = match.capturedRef(group).trimmed().toUtf8();
        double value = 0;
        if (readNumberField(_groupText.constBegin(), _groupText.constEnd(), &value) && std::isfinite(value)) {
            const QByteArray &name = _groupNames[group - 1];
            out.push_back({name.constData(), name.size(), value});
        }
    }
}

// First sorts the fields into kinds, then joins neighbours. Explicit pairs go straight to `out`;
// bare ones such as "T 21" wait in _bares until the whole line is known, because a stray word, as
// in "Got 5 bytes", means the line is prose and not data.
void SamplePicker::pickAutomatic(const char *line, int size, std::vector<PickedValue> &out)
{
    // The fields, each classified on its own.
    _fields.clear();
    const char *const end = line + size;
    for (const char *p = line; p < end;) {
        while (p < end && isSeparator(*p))
            ++p;
        if (p == end)
            break;
        const char *const start = p;
        while (p < end && !isSeparator(*p))
            ++p;
        Field field{Kind::Word, nullptr, 0, 0};
        if (p - start == 1 && isConnector(*start)) {
            field.kind = Kind::Connector;
        } else if (readNumberField(start, p, &field.value)) {
            field.kind = Kind::Number;
        } else if (isConnector(*start) && readNumberField(start + 1, p, &field.value)) {
            field.kind = Kind::ConnectorNumber;
        } else {
            // name=value or name: with the value after the last connector and the name after
            // the one before it (sensor:T=21 gives T; 12:30:05 gives nothing).
            const char *last = p;
            // Stops just after the last connector, or at `start` when the field has none: in
            // "sensor:T=21" it stops at "21".
            while (last > start && !isConnector(last[-1]))
                --last;
            if (last > start) {
                const char *const connector = last - 1;
                const char *nameStart = connector;
                while (nameStart > start && !isConnector(nameStart[-1]))
                    --nameStart;
                if (isName(nameStart, connector)) {
                    field.name = nameStart;
                    field.nameSize = int(connector - nameStart);
                    // Nothing follows the connector, so the value may be the next field. Text that
                    // is no number, as in "T=on", leaves the field a Word.
                    if (last == p)
                        field.kind = Kind::NameConnector;
                    else if (readNumberField(last, p, &field.value))
                        field.kind = Kind::Pair;
                }
            } else if (isName(start, p)) {
                field.kind = Kind::Name;
                field.name = start;
                field.nameSize = int(p - start);
            }
        }
        _fields.push_back(field);
    }
    if (_fields.empty())
        return;

    // Pairs across fields: "T: 21", "T = 21", "T =21", and the bare "T 21", which counts
    // only when nothing but pairs make up the line.
    const auto add = [&out](const char *name, int nameSize, double value) {
        // Dropped only here, so that a nan still counts as a number while fields are paired: "T
        // nan" is a pair that gives no value.
        if (std::isfinite(value))
            out.push_back({name, nameSize, value});
    };
    bool onlyPairs = true, onlyNumbers = true;
    _bares.clear();
    const std::size_t count = _fields.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Field &f = _fields[i];
        if (f.kind != Kind::Number)
            onlyNumbers = false;
        const Field *next = i + 1 < count ? &_fields[i + 1] : nullptr;
        if (f.kind == Kind::Pair) {
            add(f.name, f.nameSize, f.value);
        } else if (f.kind == Kind::NameConnector && next && next->kind == Kind::Number) {
            add(f.name, f.nameSize, next->value);
            onlyNumbers = false;
            // The next field is used up as the value; without this step it would count as a number
            // without a name and clear onlyPairs.
            ++i;
        } else if (f.kind == Kind::Name && next && next->kind == Kind::ConnectorNumber) {
            add(f.name, f.nameSize, next->value);
            ++i;
        } else if (f.kind == Kind::Name && next && next->kind == Kind::Connector && i + 2 < count &&
                   _fields[i + 2].kind == Kind::Number) {
            add(f.name, f.nameSize, _fields[i + 2].value);
            i += 2;
        } else if (f.kind == Kind::Name && next && next->kind == Kind::Number) {
            // out.size() is the number of explicit pairs before this one, which fixes its place
            // should it be kept.
            _bares.push_back({out.size(), f.name, f.nameSize, next->value});
            ++i;
        } else if (f.kind != Kind::Number) {
            onlyPairs = false;
        } else {
            onlyPairs = false;   // a number without a name
        }
    }
    // Names follow the position in the line: "1.5,nan,3" gives values named 1 and 3, so a missing
    // value does not shift the later ones.
    if (onlyNumbers) {
        out.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const QByteArray &name = positionName(int(i) + 1);
            add(name.constData(), name.size(), _fields[i].value);
        }
        return;
    }
    // The explicit pairs found so far stay in `out`; only the bare ones are lost.
    if (!onlyPairs || _bares.empty())
        return;
    // Put each bare pair where it stood among the others.
    _named.swap(out);
    // After the swap `out` holds what _named kept from an earlier line.
    out.clear();
    std::size_t taken = 0;
    // _bares is in order of `at`, so one walk merges both lists. "A 1 B=2 C 3" has A at 0, C at 1
    // and B in _named, which gives A, B, C.
    for (const Bare &b : _bares) {
        while (taken < b.at)
            out.push_back(_named[taken++]);
        add(b.name, b.nameSize, b.value);
    }
    while (taken < _named.size())
        out.push_back(_named[taken++]);
}
