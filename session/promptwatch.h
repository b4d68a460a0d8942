#pragma once
// Watches the received bytes for the prompt that paced writes wait for, while any such
// write is queued, and tells the writer each time the prompt comes. Only received bytes
// count, as they are read and across chunk boundaries; they are not asked for when no
// write waits.

#include <string>

#include <QObject>

#include "formats/streammatcher.h"

class PortSession;

class PromptWatch : public QObject {
    Q_OBJECT
public:
    explicit PromptWatch(PortSession *session);

    // A write that waits for `prompt` has been queued; the latest prompt is the one looked for.
    void writeQueued(const std::string &prompt);
    // Such a write has ended.
    void writeEnded();

private:
    void onBytes(const QByteArray &bytes);

    PortSession *_session;
    StreamMatcher _matcher;
    std::string _prompt;
    int _waiting = 0;
};
