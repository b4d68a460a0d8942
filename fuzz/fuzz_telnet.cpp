// The Telnet stream of a network port: any bytes decode the same whole or cut in two
// anywhere, give no more data than came, answer only with whole negotiation commands,
// and data escaped for sending decode back to themselves.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/telnetcodec.h"

namespace {

struct Result {
    std::string data, reply;
    std::vector<telnet::ComPortAnswer> answers;
};

Result decode(const std::string &stream, size_t cut)
{
    telnet::TelnetClient client(true);
    client.greeting();
    Result r;
    for (const std::string &part : {stream.substr(0, cut), stream.substr(cut)}) {
        std::string piece = part;
        const size_t n = client.decode(&piece[0], piece.size(), r.reply);
        if (n > piece.size())
            std::abort();
        r.data += piece.substr(0, n);
        for (const telnet::ComPortAnswer &a : client.takeAnswers())
            r.answers.push_back(a);
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string stream(reinterpret_cast<const char *>(data) + 1, size - 1);
    const size_t cut = stream.empty() ? 0 : data[0] % (stream.size() + 1);
    const Result whole = decode(stream, stream.size());
    const Result split = decode(stream, cut);
    if (whole.data != split.data || whole.reply != split.reply || whole.answers != split.answers)
        std::abort();
    if (whole.data.size() > stream.size() || whole.reply.size() % 3 != 0)
        std::abort();
    for (size_t i = 0; i < whole.reply.size(); i += 3) {
        const unsigned char verb = static_cast<unsigned char>(whole.reply[i + 1]);
        if (static_cast<unsigned char>(whole.reply[i]) != telnet::IAC
            || verb < telnet::WILL || verb > telnet::DONT)
            std::abort();
    }
    std::string escaped;
    telnet::escape(stream.data(), stream.size(), escaped);
    telnet::TelnetClient client(false);
    std::string reply;
    const size_t n = client.decode(&escaped[0], escaped.size(), reply);
    if (escaped.substr(0, n) != stream || !reply.empty() || client.heardCommand())
        std::abort();
    return 0;
}
