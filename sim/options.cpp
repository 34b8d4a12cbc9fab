/*
 * Turns a string of blank-separated name=value words into an Options. ParseOptions cuts out each
 * word and hands its two halves to Apply, which finds the name in the kOptions table and calls
 * that entry's function on the value. Those functions share small parsers built on Fields and
 * Number, which give nothing for malformed text, so one test of the result decides whether to
 * store it or refuse it. A refusal travels back as a non-empty reason, and the first one ends the
 * parse. Options held in lists gather repeated words, while a repeated single-valued option keeps
 * its last value.
 */
#include "sim/options.h"

#include <sstream>
#include <utility>

namespace sim {
namespace {

struct ReplyWord {
    const char* name;
    Reply reply;
};
// Read both ways: ReplyNamed goes from word to Reply and ReplyName from Reply to word, so an entry
// added here serves both. The words are also spelled out in kReplyWords for the refusals.
constexpr ReplyWord kReplies[] = {
    {"count", Reply::Count},       {"size", Reply::Size},         {"thumbsize", Reply::ThumbSize},
    {"status10", Reply::Status10}, {"status27", Reply::Status27},
};

// Splits at ':' into exactly n fields, or returns nothing.
std::optional<std::vector<std::string>> Fields(const std::string& text, size_t n) {
    // Empty fields are kept: "3::2" gives "3", "" and "2", and an empty text gives one empty
    // field. It is left to the caller's parsers to refuse them.
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        // At the last field colon is npos, so the count is huge and substr stops at the end of the
        // text.
        out.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (out.size() != n) return std::nullopt;
    return out;
}

// A decimal number, or a hexadecimal one after "0x" where hex is allowed,
// no larger than max.
std::optional<uint64_t> Number(const std::string& text, uint64_t max, bool hex = false) {
    size_t i = 0;
    unsigned base = 10;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and refused at the
    // 'x'.
    if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Tests the limit before multiplying, so value never overflows. With max 255 and value 25,
        // a digit 5 passes because (255 - 5) / 10 is 25, while a digit 6 gives 24 and is refused.
        // The subtraction is unsigned, so max must be no smaller than the largest digit of the
        // base.
        if (value > (max - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

std::optional<Reply> ReplyNamed(const std::string& text) {
    for (const auto& r : kReplies)
        if (text == r.name) return r.reply;
    return std::nullopt;
}

// "P" names page P's picture, "tP" its thumbnail.
std::optional<PacketRef> Transfer(const std::string& page, const std::string& packet) {
    PacketRef ref;
    std::string digits = page;
    // "t3" is the thumbnail of page 3. A lone "t" leaves no digits, which Number refuses.
    if (!digits.empty() && digits[0] == 't') {
        ref.thumbnail = true;
        digits.erase(0, 1);
    }
    auto p = Number(digits, UINT32_MAX);
    auto k = Number(packet, UINT32_MAX);
    // Pages and packets count from 1, so a 0 could match no transfer.
    if (!p || !k || *p == 0 || *k == 0) return std::nullopt;
    ref.page = static_cast<uint32_t>(*p);
    ref.packet = static_cast<uint32_t>(*k);
    return ref;
}

// PAGE:PACKET:N, or nothing.
std::optional<std::pair<PacketRef, uint64_t>> TransferAnd(const std::string& value, uint64_t max, bool hex = false) {
    // If the field count is wrong, ref and n both stay empty, so the one test below covers every
    // failure. "t3:2:500" gives the thumbnail of page 3, packet 2, and 500.
    auto f = Fields(value, 3);
    auto ref = f ? Transfer((*f)[0], (*f)[1]) : std::nullopt;
    auto n = f ? Number((*f)[2], max, hex) : std::nullopt;
    if (!ref || !n) return std::nullopt;
    return std::pair{*ref, *n};
}

// REPLY:N, or nothing.
std::optional<std::pair<Reply, uint64_t>> ReplyAnd(const std::string& value, uint64_t max, bool hex = false) {
    auto f = Fields(value, 2);
    auto reply = f ? ReplyNamed((*f)[0]) : std::nullopt;
    auto n = f ? Number((*f)[1], max, hex) : std::nullopt;
    if (!reply || !n) return std::nullopt;
    return std::pair{*reply, *n};
}

const std::string kTransferWords = "PAGE:PACKET with PAGE a page number or tPAGE for its thumbnail";
const std::string kReplyWords = "count, size, thumbsize, status10 or status27";

// A time in milliseconds into one of the options.
template <uint64_t Options::*field>
std::string Milliseconds(Options& o, const std::string& value) {
    // The field is a template argument, so each use in kOptions is a plain function of the type
    // OptionWord::apply wants. The limit keeps any typed number below Options::kForever.
    auto n = Number(value, UINT32_MAX);
    if (!n) return "wants milliseconds";
    o.*field = *n;
    return "";
}

// A packet whose head lies, into one of the two lists.
template <std::vector<PacketHeadFault> Options::*list, uint64_t max, const char* what>
std::string PacketHead(Options& o, const std::string& value) {
    // Only the last field may be hexadecimal: "3:2:0x15" gives 21, but the page and packet must be
    // decimal. The template's max bounds the value before it is stored.
    auto f = TransferAnd(value, max, true);
    if (!f) return "wants " + kTransferWords + ":" + what;
    (o.*list).push_back({f->first, static_cast<uint32_t>(f->second)});
    return "";
}

// A reply whose word lies, into one of the two lists.
template <std::vector<WordFault> Options::*list>
std::string ReplyWord(Options& o, const std::string& value) {
    // The limit of 0xFFFF makes the cast to uint16_t below lossless.
    auto f = ReplyAnd(value, 0xFFFF, true);
    if (!f) return "wants REPLY:WORD with REPLY " + kReplyWords;
    (o.*list).push_back({f->first, static_cast<uint16_t>(f->second)});
    return "";
}

template <bool always>
std::string Checksum(Options& o, const std::string& value) {
    auto f = Fields(value, 2);
    auto ref = f ? Transfer((*f)[0], (*f)[1]) : std::nullopt;
    if (!ref) return "wants " + kTransferWords;
    o.checksum.push_back({*ref, always});
    return "";
}

// Named arrays because a string literal cannot be a template argument, as PacketHead's last
// parameter needs.
constexpr char kType[] = "TYPE";
constexpr char kLength[] = "LENGTH";

// Each option word: its name, and how its value goes into the options,
// giving the reason a value is refused, or "".
struct OptionWord {
    const char* name;
    // A plain function pointer, so a lambda in the table must capture nothing.
    std::string (*apply)(Options& o, const std::string& value);
};

const OptionWord kOptions[] = {
    {"packet",
     [](Options& o, const std::string& value) -> std::string {
         auto n = Number(value, 65535);
         if (!n) return "wants a payload size from 0 to 65535";
         o.packet = static_cast<uint32_t>(*n);
         return "";
     }},
    {"ack-timeout", Milliseconds<&Options::ackTimeoutMs>},
    {"delay", Milliseconds<&Options::delayMs>},
    {"off", Milliseconds<&Options::offMs>},
    {"stall",
     [](Options& o, const std::string& value) -> std::string {
         auto f = TransferAnd(value, UINT32_MAX);
         if (!f) return "wants " + kTransferWords + ":MS";
         o.stall.push_back({f->first, f->second});
         return "";
     }},
    {"rate",
     [](Options& o, const std::string& value) -> std::string {
         auto n = Number(value, UINT32_MAX);
         if (!n || (*n != 19200 && *n != 38400 && *n != 57600 && *n != 115200))
             return "wants 19200, 38400, 57600 or 115200";
         o.startRate = static_cast<uint32_t>(*n);
         return "";
     }},
    {"restart",
     [](Options& o, const std::string& value) -> std::string {
         if (value != "0" && value != "1") return "wants 0 or 1";
         o.restart = value == "1";
         return "";
     }},
    {"late",
     [](Options& o, const std::string& value) -> std::string {
         auto f = ReplyAnd(value, UINT32_MAX);
         if (!f) return "wants REPLY:MS with REPLY " + kReplyWords;
         o.late.push_back({f->first, f->second});
         return "";
     }},
    {"babble",
     [](Options& o, const std::string& value) -> std::string {
         // Fields wants an exact count, so one field is tried first and then two. "100" gives a
         // gap of 0 and "100:5" a gap of 5. "1:2:3" fails both tries, which leaves after empty and
         // so is refused.
         auto f = Fields(value, 1);
         if (!f) f = Fields(value, 2);
         auto after = f ? Number((*f)[0], UINT32_MAX) : std::nullopt;
         auto gap = f && f->size() == 2 ? Number((*f)[1], UINT32_MAX) : std::optional<uint64_t>(0);
         if (!after || !gap) return "wants BYTES or BYTES:MS";
         o.babble = BabbleFault{*after, *gap};
         return "";
     }},
    {"pages",
     [](Options& o, const std::string& value) -> std::string {
         auto n = Number(value, UINT32_MAX);
         if (!n) return "wants a page count from 0 to 4294967295";
         o.pages = static_cast<uint32_t>(*n);
         return "";
     }},
    {"checksum", Checksum<false>},
    {"checksum-always", Checksum<true>},
    {"cut",
     [](Options& o, const std::string& value) -> std::string {
         auto f = ReplyAnd(value, 9);
         if (!f) return "wants REPLY:BYTES with REPLY " + kReplyWords + " and BYTES 0 to 9";
         o.cut.push_back({f->first, static_cast<uint32_t>(f->second)});
         return "";
     }},
    {"cut-packet",
     [](Options& o, const std::string& value) -> std::string {
         auto f = TransferAnd(value, 65540);
         if (!f) return "wants " + kTransferWords + ":BYTES";
         o.cutPacket.push_back({f->first, static_cast<uint32_t>(f->second)});
         return "";
     }},
    {"packet-type", PacketHead<&Options::packetType, 0xFF, kType>},
    {"packet-length", PacketHead<&Options::packetLength, 0xFFFF, kLength>},
    {"silence",
     [](Options& o, const std::string& value) -> std::string {
         // The word is the only way to kForever, since Number stops at UINT32_MAX.
         if (value == "forever") {
             o.silenceMs = Options::kForever;
             return "";
         }
         auto n = Number(value, UINT32_MAX);
         if (!n) return "wants milliseconds or forever";
         o.silenceMs = *n;
         return "";
     }},
    {"short-count",
     [](Options& o, const std::string& value) -> std::string {
         auto f = Fields(value, 1);
         if (!f) f = Fields(value, 2);
         auto n = f ? Number((*f)[0], UINT32_MAX) : std::nullopt;
         // Without a second field the replies keep 9 bytes: "2" means two replies of 9 bytes,
         // "2:4" two of 4.
         auto bytes = f && f->size() == 2 ? Number((*f)[1], 9) : std::optional<uint64_t>(9);
         if (!n || !bytes) return "wants ATTEMPTS or ATTEMPTS:BYTES with BYTES 0 to 9";
         o.shortCount = static_cast<uint32_t>(*n);
         o.shortCountBytes = static_cast<uint32_t>(*bytes);
         return "";
     }},
    {"reply-type", ReplyWord<&Options::typeWord>},
    {"reply-length", ReplyWord<&Options::lengthWord>},
    {"junk",
     [](Options& o, const std::string& value) -> std::string {
         std::vector<uint8_t> bytes;
         std::stringstream list(value);
         std::string item;
         while (std::getline(list, item, ',')) {
             // The prefix is added where it is missing, so "ff" and "0xff" both give 255. An empty
             // item, as in "1,,2", becomes a bare "0x" and is refused.
             auto b = Number(item.rfind("0x", 0) == 0 ? item : "0x" + item, 0xFF, true);
             if (!b) return "wants hexadecimal bytes separated by commas";
             bytes.push_back(static_cast<uint8_t>(*b));
         }
         // An empty value yields no item at all, so the loop above never gets to refuse it.
         if (bytes.empty()) return "wants hexadecimal bytes separated by commas";
         o.junk = bytes;
         return "";
     }},
};

// Applies one "name=value" word; returns the reason it is refused, or "".
std::string Apply(Options& o, const std::string& name, const std::string& value) {
    // Names are compared whole, so "packet" and "packet-type" do not clash and the table's order
    // does not matter.
    for (const OptionWord& option : kOptions)
        if (name == option.name) return option.apply(o, value);
    return "is not an option";
}

}  // namespace

const char* ReplyName(Reply reply) {
    for (const auto& r : kReplies)
        if (r.reply == reply) return r.name;
    return "?";
}

std::optional<Options> ParseOptions(const std::string& text, std::string* error) {
    Options options;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // Only the first '=' separates. An empty value still goes to the option's own function,
        // which words the refusal.
        size_t eq = word.find('=');
        std::string reason;
        if (eq == std::string::npos || eq == 0) {
            reason = "is not of the form name=value";
        } else {
            reason = Apply(options, word.substr(0, eq), word.substr(eq + 1));
        }
        if (!reason.empty()) {
            // Each reason is phrased to follow the quoted word, as in: camera option 'restart=2'
            // wants 0 or 1.
            if (error) *error = "camera option '" + word + "' " + reason;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace sim
