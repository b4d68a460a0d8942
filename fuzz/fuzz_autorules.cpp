// The rules file's reader: any text gives rules or ValueError; the rules survive being
// written and read again, and each either works or says why not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "formats/autoresponse.h"
#include "formats/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QList<AutoRule> rules;
    try {
        rules = parseAutoRules(text);
    } catch (const ValueError &) {
        return 0;
    }
    if (rules.size() > AUTO_RULES_MAX)
        std::abort();
    for (const AutoRule &rule : rules) {
        if (rule.delayMs < 0 || rule.delayMs > AUTO_RULE_MAX_DELAY_MS || rule.times < 0)
            std::abort();
        // The table's texts for a rule read back as the rule.
        if (timesFromName(timesName(rule.times)) != rule.times)
            std::abort();
        ruleProblem(rule);
    }
    const QString written = writeAutoRules(rules);
    if (parseAutoRules(written) != rules || writeAutoRules(parseAutoRules(written)) != written)
        std::abort();
    return 0;
}
