/*
 * Maps send forms to short codes and back through one table, and works out how many rows the
 * quick-send table needs once records are loaded.
 */
#include "formats/quicksendrules.h"

namespace {

const struct {
    SendForm form;
    const char *code;
} FORM_CODES[] = {
    {SendForm::Hex, "H"},          {SendForm::Ascii, "A"},     {SendForm::AsciiEscaped, "AS"},
    {SendForm::HexFile, "HF"},     {SendForm::AsciiFile, "AF"}, {SendForm::BinaryFile, "BF"},
};

constexpr int SPARE_ROWS_AFTER_LOAD = 10;

} // namespace

QString sendFormCode(SendForm form)
{
    for (const auto &entry : FORM_CODES) {
        if (entry.form == form)
            return QLatin1String(entry.code);
    }
    return QString();
}

std::optional<SendForm> sendFormFromCode(const QString &code)
{
    for (const auto &entry : FORM_CODES) {
        if (code == QLatin1String(entry.code))
            return entry.form;
    }
    // Codes match exactly, so "h" gives no form.
    return std::nullopt;
}

QStringList defaultQuickSendRecord(int row)
{
    return {QString::number(row + 1), sendFormCode(SendForm::Hex), QString()};
}

// With 100 rows, 120 records give 130 rows, or 120 if the last record is still the default "120",
// "H", empty; 100 records or fewer leave 100.
int quickSendRowsAfterLoad(int rows, const QList<QStringList> &records)
{
    if (records.size() <= rows)
        return rows;
    // Fields beyond the third are ignored when loading, so they do not count here either.
    const QStringList &last = records.last();
    // Default records number from one, so the last of 120 is compared with row index 119.
    const bool endsInDefaultRow =
        last.size() >= 3 && last.mid(0, 3) == defaultQuickSendRecord(records.size() - 1);
    return records.size() + (endsInDefaultRow ? 0 : SPARE_ROWS_AFTER_LOAD);
}
