// The decoder of received text: UTF-8 over pieces, colour codes and the other escape
// sequences, the text view's escapes. The first byte chooses the options and where the
// input is cut into pieces; without backslash escapes (which each piece reads on its own)
// the cuts must change nothing, and with none of the options it is the text view.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzzcheck.h"
#include "formats/chunkformat.h"
#include "formats/textdecoder.h"

namespace {

void checkRuns(const TextDecoder::Text &t)
{
    check(t.text.isEmpty() == t.runs.isEmpty());
    for (int i = 0; i < t.runs.size(); ++i) {
        check(t.runs[i].start < t.text.size());
        if (i == 0)
            check(t.runs[i].start == 0);
        else
            check(t.runs[i].start > t.runs[i - 1].start && t.runs[i].color != t.runs[i - 1].color);
    }
}

// The pieces' texts joined, their runs placed in the whole.
TextDecoder::Text decodeInPieces(const TextDecoder::Options &options, const char *data,
                                 size_t size, const std::vector<size_t> &cuts)
{
    TextDecoder decoder(options);
    TextDecoder::Text all;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(size);
    for (size_t i = 0; i <= ends.size(); ++i) {
        const bool last = i == ends.size();
        const TextDecoder::Text part =
            last ? decoder.flush() : decoder.decode(data + from, ends[i] - from);
        checkRuns(part);
        check(part.text.size() <= int(last ? 3 : ends[i] - from + 3));
        for (const ColorRun &r : part.runs)
            if (all.runs.isEmpty() || all.runs.last().color != r.color)
                all.runs.append({r.start + all.text.size(), r.color});
        all.text += part.text;
        if (!last)
            from = ends[i];
    }
    check(decoder.held() == 0);
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned choice = data[0];
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    TextDecoder::Options options;
    options.encoding = choice & 1 ? TextEncoding::Utf8 : TextEncoding::Latin1;
    options.escapes = choice & 2;
    options.colourCodes = choice & 4;
    options.logText = choice & 8;
    // Cuts every (choice >> 4) + 1 bytes.
    std::vector<size_t> cuts;
    const size_t step = (choice >> 4) + 1;
    for (size_t at = step; at < length; at += step)
        cuts.push_back(at);

    const TextDecoder::Text pieces = decodeInPieces(options, bytes, length, cuts);
    const TextDecoder::Text whole = decodeInPieces(options, bytes, length, {});
    if (!options.escapes) {
        check(pieces.text == whole.text);
        check(pieces.runs == whole.runs);
    }
    if (options.encoding == TextEncoding::Latin1 && options.escapes && !options.colourCodes &&
        !options.logText)
        check(whole.text == decodeTextView(bytes, length));
    return 0;
}
