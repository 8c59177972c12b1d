/*
 * Turns the results of reading a list into English. One function scans the mistakes a check has
 * gathered and describes the earliest that matters; the other two switch on the same refusal
 * reason, one writing a full sentence to a stream, the other returning a clause to fit inside a
 * sentence. A reason reworded in one switch needs the same change in the other.
 */
#include "list_words.h"

#include "words.h"

std::string hiding_words(list_check& c, const char* header_read) {
    const mistake_seen* hiding = nullptr;
    mistake kind = mistake::offset_form;
    for (int m = 0; m < mistake_kinds; ++m) {
        const mistake_seen& s = c.seen(static_cast<mistake>(m));
        // With mistakes at records 5 and 2, record 2 wins whatever the loop order. On equal
        // records a header displaces the one held; otherwise the lower enum value stays.
        bool first = !hiding || s.record < hiding->record ||
                     (s.record == hiding->record && static_cast<mistake>(m) == mistake::header);
        if (s.times && hides_the_original(static_cast<mistake>(m)) && first) {
            hiding = &s;
            kind = static_cast<mistake>(m);
        }
    }
    if (!hiding) return "";
    std::string q = hiding->quote;
    // The last branch takes every other kind, so a new hiding mistake needs its own branch here.
    std::string what = kind == mistake::present_form
                           ? "has a present value that is not two hex digits, \"" + q +
                                 "\", so the byte it replaced is not known"
                       : kind == mistake::header
                           ? "is a file-compare header, \"" + q + "\", " + header_read
                           : "has an offset word not of the form the first one sets, \"" + q +
                                 "\", so its columns may be shifted";
    return "record " + grouped(hiding->record) + " " + what;
}

void refusal_report(std::ostream& out, const list_result& r, std::uint64_t length) {
    switch (r.why) {
        case refusal::offset_word_too_long:
            out << "The first offset word has more than 11 characters: \"" << r.quote << '"';
            break;
        case refusal::offset_past_end:
            out << "Offset at or past the end of GAME.DAT (" << length << " bytes): \"" << r.quote << '"';
            break;
        // Besides read_failed this also catches none and no_memory, so callers must rule those out
        // first.
        default:
            out << "The file could not be read to its end.";
            break;
    }
}

std::string refusal_words(const list_result& r, std::uint64_t length) {
    switch (r.why) {
        case refusal::offset_word_too_long:
            return std::string("its first offset word has more than 11 characters: \"") + r.quote + "\"";
        case refusal::offset_past_end:
            return "an offset lies at or past the end of GAME.DAT (" + grouped(length) + " bytes): \"" + r.quote +
                   "\"";
        default:
            return "it could not be read to its end";
    }
}

