/*
 * Counts the queued writes that wait for a prompt and asks the session for arrivals only while
 * that count is above zero. Each match the matcher finds in them becomes one promptSeen() call on
 * the writer.
 */
#include "session/promptwatch.h"

#include "session/portsession.h"

PromptWatch::PromptWatch(PortSession *session) : QObject(session), _session(session)
{
    connect(_session, &PortSession::arrived, this, &PromptWatch::onBytes);
}

void PromptWatch::writeQueued(const std::string &prompt)
{
    // The pattern count matters when the first prompt is empty: it equals the initial _prompt.
    if (prompt != _prompt || _matcher.patternCount() == 0) {
        _prompt = prompt;
        _matcher.clear();
        _matcher.addBytes(QByteArray::fromStdString(prompt));
    }
    if (_waiting++ == 0) {
        // What came before the write tells nothing of its first line.
        _matcher.reset();
        _session->wantArrivals(this, true);
    }
}

void PromptWatch::writeEnded()
{
    if (_waiting > 0 && --_waiting == 0)
        _session->wantArrivals(this, false);
}

void PromptWatch::onBytes(const QByteArray &bytes)
{
    if (_waiting == 0)
        return;
    for (size_t i = _matcher.feed(bytes).size(); i > 0; --i)
        _session->writer()->promptSeen();
}
