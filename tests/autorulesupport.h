#pragma once
// A rule of the automatic responses in one line, for the tests of the rules, the
// responder and the window.

#include "formats/autoresponse.h"

namespace testsupport {

inline AutoRule autoRule(MatchForm matchForm, const QString &match, ResponseForm responseForm,
                         const QString &response, int delayMs = 0, int times = 0)
{
    AutoRule r;
    r.matchForm = matchForm;
    r.match = match;
    r.responseForm = responseForm;
    r.response = response;
    r.delayMs = delayMs;
    r.times = times;
    return r;
}

} // namespace testsupport
