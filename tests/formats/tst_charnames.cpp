// Looking characters up by name: the index must give what ICU gives, for every name.
#include "testhome.h"

#include "formats/charnames.h"
#include "formats/namealiases.h"

#include <optional>
#include <string>
#include <vector>

#include <unicode/uchar.h>

namespace {

struct Named {
    std::string name;
    char32_t code;
};

// ICU calls the lambda back for each code point in 0 to 0x10FFFF (the limit is exclusive) that has
// a name of the chosen kind. The lambda captures nothing, as it must convert to a plain C function
// pointer, so the vector travels through the context argument.
std::vector<Named> icuNames(UCharNameChoice choice)
{
    std::vector<Named> names;
    UErrorCode status = U_ZERO_ERROR;
    u_enumCharNames(
        0, 0x110000,
        [](void *context, UChar32 code, UCharNameChoice, const char *name, int32_t length) -> UBool {
            // The name is copied by its length, so the list does not depend on ICU's buffer after
            // the callback returns.
            static_cast<std::vector<Named> *>(context)->push_back(
                {std::string(name, size_t(length)), char32_t(code)});
            // Returning false would end the enumeration early.
            return true;
        },
        &names, choice, &status);
    return names;
}

// Changes A to Z and nothing else, so the result does not depend on the locale.
std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

class TestCharNames : public QObject {
    Q_OBJECT

private slots:
    // Every ICU name, those formed by rule among them, in either case; then every
    // correction alias and every entry of the program's alias table.
    void findsEveryNameAndAlias()
    {
        const std::vector<Named> names = icuNames(U_UNICODE_CHAR_NAME);
        // A failed or cut-off enumeration would leave a short list, and the loop below would then
        // pass having checked little or nothing.
        QVERIFY(names.size() > 140000);
        int wrong = 0;
        for (const Named &n : names) {
            // An empty optional is unequal to any code, so a name that is not found counts as
            // wrong too.
            if (codePointFromName(n.name) != n.code || codePointFromName(lower(n.name)) != n.code) {
                // The first five are printed; the count goes on, so the final check still sees the
                // full number.
                if (++wrong <= 5)
                    qWarning("wrong: %s", n.name.c_str());
            }
        }
        QCOMPARE(wrong, 0);

        for (const Named &n : icuNames(U_CHAR_NAME_ALIAS)) {
            // A correction is also somebody's name only by design accident; then the
            // name wins, as in ICU's own look-up.
            UErrorCode status = U_ZERO_ERROR;
            // ICU sets a failure status when no character bears the name, and then the alias's own
            // code is expected. The status starts anew for each entry because ICU calls do nothing
            // when handed an earlier failure.
            const UChar32 owner = u_charFromName(U_UNICODE_CHAR_NAME, n.name.c_str(), &status);
            QCOMPARE(codePointFromName(n.name), U_SUCCESS(status) ? char32_t(owner) : n.code);
        }
        for (const NameAlias &alias : NAME_ALIASES) {
            UErrorCode status = U_ZERO_ERROR;
            const UChar32 owner = u_charFromName(U_UNICODE_CHAR_NAME, alias.name, &status);
            QCOMPARE(codePointFromName(alias.name), U_SUCCESS(status) ? char32_t(owner) : alias.code);
        }
    }

    void looksUp_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("code"); // -1: no such name
        QTest::newRow("table only") << QByteArray("BEL") << 0x07;
        QTest::newRow("table only, lower case") << QByteArray("bel") << 0x07;
        QTest::newRow("name, not the alias") << QByteArray("BELL") << 0x1F514;
        QTest::newRow("correction") << QByteArray("latin capital letter gha") << 0x1A2;
        QTest::newRow("Hangul") << QByteArray("Hangul Syllable Gag") << 0xAC01;
        QTest::newRow("CJK by rule") << QByteArray("CJK UNIFIED IDEOGRAPH-20000") << 0x20000;
        QTest::newRow("compatibility ideograph") << QByteArray("cjk compatibility ideograph-f900") << 0xF900;
        QTest::newRow("Tangut by rule") << QByteArray("TANGUT IDEOGRAPH-17000") << 0x17000;
        // U+0041 is no ideograph: a well-formed number after the prefix is not enough, the code
        // point must really bear that name.
        QTest::newRow("rule, unassigned") << QByteArray("CJK UNIFIED IDEOGRAPH-0041") << -1;
        // 04E00 has the same value as 4E00, but the spelling differs from the name, so it must not
        // match.
        QTest::newRow("rule, leading zero") << QByteArray("CJK UNIFIED IDEOGRAPH-04E00") << -1;
        QTest::newRow("rule, beyond Unicode") << QByteArray("CJK UNIFIED IDEOGRAPH-110000") << -1;
        // U+4E00 exists, but its name begins with CJK UNIFIED IDEOGRAPH; prefix and range have to
        // belong together.
        QTest::newRow("rule, other prefix") << QByteArray("TANGUT IDEOGRAPH-4E00") << -1;
        QTest::newRow("unknown") << QByteArray("NO SUCH CHARACTER") << -1;
        QTest::newRow("prefix of a name") << QByteArray("LATIN SMALL LETTER") << -1;
        // A named sequence stands for several code points, which a single char32_t cannot hold.
        QTest::newRow("named sequence")
            << QByteArray("LATIN CAPITAL LETTER A WITH MACRON AND GRAVE") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("padded") << QByteArray(" SNOWMAN") << -1;
        // The explicit length of 8 keeps the NUL and what follows it in the array.
        QTest::newRow("NUL inside") << QByteArray("SNOW\0MAN", 8) << -1;
        QTest::newRow("non-ASCII") << QByteArray("SN\xc3\x96WMAN") << -1;
        QTest::newRow("very long") << QByteArray(4000, 'A') << -1;
    }
    void looksUp()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, code);
        // The view is built from pointer and size, so a NUL in the name reaches the look-up
        // instead of ending it.
        const std::optional<char32_t> found =
            codePointFromName(std::string_view(name.constData(), size_t(name.size())));
        QCOMPARE(found ? int(*found) : -1, code);
    }
};

NEROLITH_CORE_TEST_MAIN(TestCharNames)
#include "tst_charnames.moc"
