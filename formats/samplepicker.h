#pragma once
// The numbers of a line of text as a device prints it, picked out for the plot without a
// frame format to set up.
//
// Automatic: `name=value`, `name: value` and `name value` pairs give series by their names
// (`T=23.51C RH=45.2%` gives T and RH); a line of only numbers, between commas, tabs,
// semicolons or blanks, gives series "1", "2", "3"... by position; lines without numbers
// (boot messages) give nothing. A number is written as people print it: an integer or a
// decimal with a sign and an exponent if need be, a unit stuck to it allowed (`23.51C`,
// `45.2%`, `9.81m/s^2`). nan and inf are read and skipped. What looks like a number in a
// word is no number: hexadecimal `0x1f`, times `12:30:05`, dates `2024-01-31`, addresses
// `192.168.1.10`, versions `v1.2`. The `name value` form counts only in a line made of
// nothing but pairs, so that `ets Jun  8 2016` or `Retrying in 5 s` give nothing.
//
// Pattern: a regular expression; in a line it matches (first match), each capturing group
// that holds a number gives a sample to the series named after the group, or numbered by
// it when it has no name. Lines it does not match give nothing.

#include <vector>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

enum class PickMode { Automatic, Pattern };

// A number of a line and the series it belongs to; `name` points into the line or into the
// picker, and holds until the picker's next pick.
struct PickedValue {
    const char *name;
    int nameSize;
    double value;
};

// The number at the start of [text, end) with a unit stuck to it, making up the whole
// range: true and its value (a NaN or an infinity for nan and inf), or false.
bool readNumberField(const char *text, const char *end, double *value);

class SamplePicker {
public:
    // Longer names are no names: a line of noise cannot make a series of a kilobyte's name.
    static constexpr int kMaxNameBytes = 64;

    void setAutomatic();
    // Throws ValueError with the expression's fault and its place when it is not valid, and
    // when it has no capturing group; the mode is then as it was.
    void setPattern(const QString &pattern);
    PickMode mode() const { return _mode; }
    QString pattern() const { return _regex.pattern(); }

    // The finite numbers of one line (given without its line end) into `out`, in the order
    // they stand; `out` is cleared first.
    void pick(const char *line, int size, std::vector<PickedValue> &out);

private:
    void pickAutomatic(const char *line, int size, std::vector<PickedValue> &out);
    void pickPattern(const char *line, int size, std::vector<PickedValue> &out);
    const QByteArray &positionName(int position);

    PickMode _mode = PickMode::Automatic;
    QRegularExpression _regex;
    QList<QByteArray> _groupNames;      // a pattern's series, one a capturing group
    QList<QByteArray> _positionNames;   // "1", "2", ... as far as needed
    QString _lineText;                   // a pattern's line, decoded
    QByteArray _groupText;

    // A field of the line as the automatic reading sees it.
    enum class Kind { Word, Number, Name, NameConnector, Connector, ConnectorNumber, Pair };
    struct Field {
        Kind kind;
        const char *name;
        int nameSize;
        double value;
    };
    std::vector<Field> _fields;
    // `name value` pairs, which count only in a line of nothing but pairs, and where they
    // stand among the others.
    struct Bare {
        std::size_t at;
        const char *name;
        int nameSize;
        double value;
    };
    std::vector<Bare> _bares;
    std::vector<PickedValue> _named;
};
