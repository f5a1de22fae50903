/*
 * Turns the program's arguments into a CommandLine. ParseCommandLine walks the arguments once and
 * looks each option up in a table of handler lambdas; each handler reads the option's value,
 * checks its range and stores it in the CommandLine or its DeviceOptions. The handlers share the
 * cursor `i`, the current option name and `error`, so a handler that takes a value moves the walk
 * past it, and any failure stops the parse with a reason. The arguments are kept as given so that
 * BoardOptions can parse them again with one board's own options appended, and BoardSeed derives
 * each board's fault seed.
 */
#include "devsim/command_line.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

namespace tellwick::devsim {
namespace {

// Accepts only a whole decimal number that fills the text and lies in [low, high]: from_chars
// takes a leading '-' but no '+' or blanks, so "12x", " 12", "+3" and "" all fail, and a value too
// large for long long fails through its error code.
bool ParseInt(const std::string& text, long long low, long long high, long long& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= low && out <= high;
}

bool ParseDouble(const std::string& text, double low, double high, double& out) {
    // Without this, strtod would stop at the start of an empty string, `end` would equal the
    // string's end, and "" would pass as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The whole text must be consumed. strtod also reads "nan" and "inf", but NaN fails both
    // comparisons and an infinity lies outside any finite bound, so only finite values within the
    // bounds pass.
    return end == text.c_str() + text.size() && out >= low && out <= high;
}

bool ParseVersion(const std::string& text, std::array<std::uint8_t, 3>& out) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // The first two parts end at the next dot; the third runs to the end of the text.
        const std::size_t dot = i < 2 ? text.find('.', begin) : text.size();
        if (dot == std::string::npos)
            return false;
        long long value = 0;
        if (!ParseInt(text.substr(begin, dot - begin), 0, 255, value))
            return false;
        out[i] = static_cast<std::uint8_t>(value);
        begin = dot + 1;
    }
    return true;
}

// A finite value within a float's range, or NaN or an infinity: what a lying device sends.
std::optional<float> ParseTemperature(const std::string& text) {
    // These exact spellings are handled first because ParseDouble rejects every value that is not
    // finite; other spellings such as "NaN" or "-nan" are refused.
    if (text == "nan")
        return std::numeric_limits<float>::quiet_NaN();
    if (text == "inf" || text == "-inf")
        return (text[0] == '-' ? -1 : 1) * std::numeric_limits<float>::infinity();
    double t = 0;
    // Bounds of ±3.4e38 lie just inside a float's largest finite value, so the cast below never
    // turns a finite input into an infinity.
    if (!ParseDouble(text, -3.4e38, 3.4e38, t))
        return std::nullopt;
    return static_cast<float>(t);
}

// Splits on spaces and tabs, dropping empty pieces: "  --done-after\t5 " gives {"--done-after",
// "5"}, and text of blanks only gives an empty vector.
std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        // When no blank follows, `end` is npos; substr then takes the rest of the text and setting
        // `at` to npos ends the loop.
        const std::size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

// Lists the options that the handler table in ParseCommandLine accepts, with the ranges that its
// handlers enforce.
std::string HelpText() {
    return R"(Usage: tellwick-devsim [options]

A simulated Orlam wireless system device on a pseudo-terminal. It prints the path of the
terminal that a host opens as its serial port on the first line of its output, then one line
of JSON for every firmware update it has received. It checks every host frame strictly and
exits with status 1 if it saw any violation of the protocol.

Terminal and run:
  --link PATH              also make a symbolic link to the terminal at PATH (PATH.I for
                           device I of several)
  --devices N              simulate N independent devices, one terminal each (default 1);
                           every other option applies to each of them
  --updates N              exit after N complete updates, of each device (default: run until
                           SIGINT/SIGTERM)
  --image-out FILE         write the image received by each update to FILE (FILE.I for
                           device I of several)
  --summary FILE           append each update's JSON line to FILE as well
  --help                   show this text
  --write-sample FILE      write the sample firmware image that tests and demos send to
                           FILE and exit: the same bytes on every machine, no two 128-byte
                           blocks alike
  --sample-bytes N         its size (default 65536, at most 2310720)

Device answers and timing:
  --version-answer X.Y.Z   version numbers of the version answer, each 0..255 (default 1.2.10)
  --temperature VALUE      temperature in the TemperatureReply (default 25.5); nan, inf
                           and -inf send those values
  --erase-ms N             time from the erase answer to ReadyNotice (default 50)
  --reply-delay-ms N       delay before every answer (default 0)
  --done-delay-ms N        time from the last block's acceptance to DoneNotice (default 0)
  --baud [RATE]            emulate the line speed, 115200 baud 8N1 unless RATE is given:
                           every byte takes 10 bit times in both directions

Faults (deterministic for a given --seed; RATE is a share from 0 to 1):
  --seed N                 seed of the fault dice (default 1); device I of several uses
                           seed + I
  --silent                 answer nothing at all
  --resend-same RATE       ask for a block again instead of accepting it
  --resend-back RATE       answer a block with a jump back to an earlier block
  --noise RATE             send 1 to 16 noise bytes ahead of a reply
  --bad-check RATE         send a reply with a wrong check byte first, then the right one
  --split                  cut every reply into 2 or 3 pieces, 1 to 5 ms apart
  --junk RATE              send a burst of 1,025 to 2,000 junk bytes ahead of a reply
  --drop-after-block N     close the terminal once block N has arrived (the line is lost)
  --mute-after-block N     answer nothing more once block N has arrived (the line stays)
  --hold-after-block N     once block N has arrived, take nothing more from the host, as a
                           device that never raises CTS (block N is not answered)
  --echo                   no device at all: a loopback line that returns every byte the
                           host sends, as TX tied to RX does
  --lacks-target N         a device without target N (0 main board, 1 panel, 2 SPI flash):
                           it answers the reset request, never a selection of that target

A lying device (each once per update):
  --resend-to BLOCK@AFTER  answer block AFTER, the first time it arrives, with a resend
                           request for BLOCK (an earlier block, or one past the image's end)
  --done-after N           send DoneNotice once N ProgramBlocks have arrived, repeats
                           included, whatever has been accepted
  --done-during-erase      send DoneNotice right after the answer to the erase request
  --done-twice             send DoneNotice a second time right after the first
  --stray-accept AFTER     accept block AFTER twice: a second acceptance follows the first
  --resend-after-last BLOCK
                           after accepting the last block, throw block BLOCK away and ask
                           for it again (a block past the image's end included); DoneNotice
                           follows once the image is whole again
  --drop-ack BLOCK         lose the acceptance of block BLOCK once: the block is kept, and
                           its repeat is answered with a request for the next block
  --no-done                accept every block, and never send DoneNotice
  --done-while-owed BLOCK  after accepting the last block and waiting --done-delay-ms, ask
                           for block BLOCK again and send DoneNotice at once, before it came
  --back-then-done BLOCK   after accepting the last block and waiting --done-delay-ms, ask
                           for block BLOCK again and send DoneNotice as soon as it is
                           accepted, though the blocks after it were never sent again
  --late-erase-answer      send one more erase answer (StatusReply 0x03) right after the
                           ReadyNotice, as if to a repeated erase request, and never send
                           the ReadyNotice again
  --version-bytes N        answer the version request with N numbers (0 to 255) instead
                           of 3: those of --version-answer, then zeros
  --calibration-ack CODE   acknowledge a calibration with StatusReply sub-code CODE (0 to
                           255, such as 0x22) instead of 0xCC

A sequence of boards on one socket (needs --link, the socket's stable name):
  --boards N               play N boards one after another; each summary line begins with
                           board (its index from 0), and --image-out FILE gets .bI
                           appended for board I
  --board I:OPTIONS        board I (from 0) also takes OPTIONS, such as
                           "--board 3:--done-after 5" (blank-separated, in one argument)
  --stay-ms N              a board leaves N ms after its update ended or its line dropped
                           (default 3000)
  --board-ms N             a board whose update never ends (one that fell silent, say)
                           leaves N ms after it came (default 60000)
  --gap-ms N               time between a board's leaving and the next one's coming
                           (default 500)
  --leave unlink|silent    how a board leaves: unlink closes its terminal and removes the
                           link (a board with its own USB adapter, the default); silent
                           makes it answer nothing until the next board takes the link (a
                           board on an adapter fixed to the station)
  Board I throws its fault dice with --seed plus I (with --devices, plus 1000 times the
  device's index).

Summary fields: target, image_size, image_crc (CRC-16/CCITT-FALSE of the image), blocks,
resends, frames (host frames by message), violations, violation_texts and phase_ms (reset,
connect, erase, ready, header, program, done, total). With several devices the first N lines
are the terminal paths in device order, and each summary begins with device (its index from
0) and path.

Exit status: 0 when no violation was seen, 1 after violations, 2 for a bad command line,
3 when the terminal cannot be set up or the sample cannot be written.
)";
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    // Each parse starts from defaults, including the nested parses made for --name=value, --board
    // and BoardOptions.
    CommandLine cl;
    // Kept so that BoardOptions can parse the same list again with a board's own options appended.
    cl.args = args;
    DeviceOptions& d = cl.device;
    // No handler sets this, so a parsed command line never keeps host frames.
    d.keep_host_frames = false;

    // The cursor shared by the loop and every lambda below; a lambda that takes a value advances
    // it.
    std::size_t i = 0;
    std::string option;
    // Takes the argument after the option; when the option is the last argument, as in a trailing
    // "--link", it fails with "--link needs a value".
    const auto value = [&](std::string& out) {
        if (i + 1 >= args.size()) {
            error = option + " needs a value";
            return false;
        }
        out = args[++i];
        return true;
    };
    // The error names the option, the text and the range, such as "--devices: 'x' is not a whole
    // number from 1 to 256".
    const auto integer = [&](long long low, long long high, long long& out) {
        std::string text;
        if (!value(text))
            return false;
        if (ParseInt(text, low, high, out))
            return true;
        error = option + ": '" + text + "' is not a whole number from " + std::to_string(low) +
                " to " + std::to_string(high);
        return false;
    };
    // Durations run from 0 to 3,600,000 ms, one hour.
    const auto milliseconds = [&](std::chrono::milliseconds& out) {
        long long n = 0;
        if (!integer(0, 3'600'000, n))
            return false;
        out = std::chrono::milliseconds(n);
        return true;
    };
    // Shares are real numbers from 0 to 1 inclusive; "1.5" and "-0.1" are refused.
    const auto rate = [&](double& out) {
        std::string text;
        if (!value(text))
            return false;
        if (ParseDouble(text, 0, 1, out))
            return true;
        error = option + ": '" + text + "' is not a share from 0 to 1";
        return false;
    };

    // Block numbers run from 0 to 65,535, the range of a 16-bit block number.
    const auto block = [&](int& out) {
        long long n = 0;
        if (!integer(0, 65'535, n))
            return false;
        out = static_cast<int>(n);
        return true;
    };
    // Used both for a target (high 2) and for a count of version numbers (high 255); the narrowing
    // cast is lossless within those bounds.
    const auto byte = [&](long long high, std::optional<std::uint8_t>& out) {
        long long n = 0;
        if (!integer(0, high, n))
            return false;
        out = static_cast<std::uint8_t>(n);
        return true;
    };

    // Maps each option to a handler returning whether it succeeded; every failing path sets
    // `error` first. Flag handlers return the assignment's value, which is true.
    const std::map<std::string, std::function<bool()>> handlers = {
        {"--help", [&] { return cl.help = true; }},
        {"--link", [&] { return value(d.link_path); }},
        {"--write-sample", [&] { return value(cl.sample_file); }},
        {"--sample-bytes",
         [&] {
             long long n = 0;
             // Same bounds as the help text gives for --sample-bytes; zero is refused.
             if (!integer(1, 2'310'720, n))
                 return false;
             cl.sample_bytes = static_cast<std::size_t>(n);
             return true;
         }},
        {"--updates",
         [&] {
             long long n = 0;
             // Zero is refused here; the field's default of 0 keeps the device running until it is
             // stopped.
             if (!integer(1, 1'000'000, n))
                 return false;
             cl.updates = static_cast<int>(n);
             return true;
         }},
        {"--devices",
         [&] {
             long long n = 0;
             // Between 1 and 256 devices.
             if (!integer(1, 256, n))
                 return false;
             cl.devices = static_cast<int>(n);
             return true;
         }},
        {"--image-out", [&] { return value(cl.image_out); }},
        {"--summary", [&] { return value(cl.summary_file); }},
        {"--version-answer",
         [&] {
             std::string text;
             if (!value(text))
                 return false;
             // ParseVersion writes straight into the options; a partial write on failure does no
             // harm because the whole parse then fails.
             if (ParseVersion(text, d.version))
                 return true;
             error = "--version-answer: '" + text + "' is not X.Y.Z with numbers 0 to 255";
             return false;
         }},
        {"--temperature",
         [&] {
             std::string text;
             if (!value(text))
                 return false;
             const std::optional<float> t = ParseTemperature(text);
             if (!t) {
                 error = "--temperature: '" + text + "' is not a number, nan, inf or -inf";
                 return false;
             }
             d.temperature = *t;
             return true;
         }},
        {"--erase-ms", [&] { return milliseconds(d.erase_time); }},
        {"--reply-delay-ms", [&] { return milliseconds(d.reply_delay); }},
        {"--done-delay-ms", [&] { return milliseconds(d.done_delay); }},
        {"--baud",
         [&] {
             // The rate is optional, so the flag is set whether or not a number follows.
             d.emulate_baud = true;
             long long baud = 0;
             // The next argument is taken only if it is a whole number from 1 to 100,000,000:
             // "--baud 9600 --silent" sets 9600, while "--baud --silent" keeps the default rate
             // and leaves --silent to be read as an option.
             if (i + 1 < args.size() && ParseInt(args[i + 1], 1, 100'000'000, baud)) {
                 d.baud_rate = static_cast<std::uint32_t>(baud);
                 ++i;
             }
             return true;
         }},
        {"--seed",
         [&] {
             long long n = 0;
             // Covers the full range of a 32-bit seed.
             if (!integer(0, 0xFFFFFFFFll, n))
                 return false;
             d.seed = static_cast<std::uint32_t>(n);
             return true;
         }},
        {"--silent", [&] { return d.silent = true; }},
        {"--resend-same", [&] { return rate(d.resend_same_rate); }},
        {"--resend-back", [&] { return rate(d.resend_back_rate); }},
        {"--noise", [&] { return rate(d.noise_rate); }},
        {"--bad-check", [&] { return rate(d.bad_check_rate); }},
        {"--split", [&] { return d.split_replies = true; }},
        {"--junk", [&] { return rate(d.junk_burst_rate); }},
        {"--resend-to",
         [&] {
             std::string text;
             if (!value(text))
                 return false;
             // The text splits at the first '@': "5@9" asks for block 5 when block 9 first
             // arrives; "5@9@1" fails because "9@1" is not a number.
             const auto at = text.find('@');
             long long block = 0;
             long long after = 0;
             if (at == std::string::npos || !ParseInt(text.substr(0, at), 0, 65'535, block) ||
                 !ParseInt(text.substr(at + 1), 0, 65'535, after)) {
                 error =
                     "--resend-to: '" + text + "' is not BLOCK@AFTER with block numbers 0 to 65535";
                 return false;
             }
             d.resend_to = DeviceOptions::ResendTo{static_cast<std::uint16_t>(block),
                                                   static_cast<std::uint16_t>(after)};
             return true;
         }},
        {"--done-after",
         [&] {
             // Counted ProgramBlocks run from 1 to 1,000,000.
             long long n = 0;
             if (!integer(1, 1'000'000, n))
                 return false;
             d.done_after_blocks = static_cast<int>(n);
             return true;
         }},
        {"--done-during-erase", [&] { return d.done_during_erase = true; }},
        {"--done-twice", [&] { return d.done_twice = true; }},
        {"--stray-accept", [&] { return block(d.stray_accept_after); }},
        {"--resend-after-last", [&] { return block(d.resend_after_last); }},
        {"--drop-ack", [&] { return block(d.drop_ack); }},
        {"--no-done", [&] { return d.no_done = true; }},
        {"--done-while-owed", [&] { return block(d.done_while_owed); }},
        {"--back-then-done", [&] { return block(d.back_then_done); }},
        {"--late-erase-answer", [&] { return d.late_erase_answer = true; }},
        {"--echo", [&] { return d.echo = true; }},
        {"--lacks-target", [&] { return byte(2, d.lacks_target); }},
        {"--version-bytes", [&] { return byte(255, d.version_numbers); }},
        {"--calibration-ack",
         [&] {
             std::string text;
             if (!value(text))
                 return false;
             long long code = 0;
             // A code with a 0x or 0X prefix is read as hexadecimal and any other text as decimal,
             // so "0x22" and "34" give the same code.
             const bool hex = text.starts_with("0x") || text.starts_with("0X");
             const std::string digits = hex ? text.substr(2) : text;
             const char* end = digits.data() + digits.size();
             const auto [ptr, ec] = std::from_chars(digits.data(), end, code, hex ? 16 : 10);
             // "0x" alone leaves no digits and fails; a negative number such as "-1" or "0x-1"
             // parses but fails the range test.
             if (digits.empty() || ec != std::errc() || ptr != end || code < 0 || code > 255) {
                 error = "--calibration-ack: '" + text + "' is not a code from 0 to 255";
                 return false;
             }
             d.calibration_ack = static_cast<std::uint8_t>(code);
             return true;
         }},
        {"--mute-after-block", [&] { return block(d.mute_after_block); }},
        {"--boards",
         [&] {
             long long n = 0;
             if (!integer(1, 100'000, n))
                 return false;
             cl.boards = static_cast<int>(n);
             return true;
         }},
        {"--board",
         [&] {
             std::string text;
             if (!value(text))
                 return false;
             // The board number ends at the first colon: in "3:--done-after 5" the board is 3 and
             // the rest is its options.
             const auto colon = text.find(':');
             long long index = 0;
             if (colon == std::string::npos ||
                 !ParseInt(text.substr(0, colon), 0, 100'000, index)) {
                 error = "--board: '" + text + "' is not I:OPTIONS with a board number I";
                 return false;
             }
             // Several words may share one argument, split on blanks.
             std::vector<std::string> own = SplitBlanks(text.substr(colon + 1));
             std::string own_error;
             // The board's options are parsed alone only to report their mistakes now; the result
             // is dropped and they are parsed again in BoardOptions.
             if (!ParseCommandLine(own, own_error)) {
                 error = "--board " + text + ": " + own_error;
                 return false;
             }
             // Repeated --board options for the same board accumulate: "--board 2:--silent --board
             // 2:--echo" gives board 2 both.
             auto& options = cl.board_options[static_cast<int>(index)];
             options.insert(options.end(), own.begin(), own.end());
             return true;
         }},
        {"--stay-ms", [&] { return milliseconds(cl.board_stay); }},
        {"--gap-ms", [&] { return milliseconds(cl.board_gap); }},
        {"--board-ms", [&] { return milliseconds(cl.board_most); }},
        {"--leave",
         [&] {
             std::string text;
             if (!value(text))
                 return false;
             // Only these two exact words are accepted.
             if (text != "unlink" && text != "silent") {
                 error = "--leave: '" + text + "' is neither unlink nor silent";
                 return false;
             }
             cl.leave = text == "unlink" ? CommandLine::Leave::Unlink : CommandLine::Leave::Silent;
             return true;
         }},
        {"--drop-after-block",
         [&] {
             // The line-fault options take block numbers from 0 to 65,535 and store them as int.
             long long n = 0;
             if (!integer(0, 65'535, n))
                 return false;
             d.drop_line_after_block = static_cast<int>(n);
             return true;
         }},
        {"--hold-after-block",
         [&] {
             long long n = 0;
             if (!integer(0, 65'535, n))
                 return false;
             d.hold_line_after_block = static_cast<int>(n);
             return true;
         }},
    };

    // Each handler that consumes a value has already advanced `i`, so this increment moves to the
    // next option.
    for (; i < args.size(); ++i) {
        option = args[i];
        // Only an argument starting with "--" is split, at its first '=':
        // "--board=3:--done-after=5" becomes "--board" and "3:--done-after=5", and the nested
        // --board parse splits "--done-after=5" in turn.
        if (const auto eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
            // --name=value is taken as --name value.
            std::vector<std::string> split(args.begin(), args.begin() + static_cast<long>(i));
            split.push_back(option.substr(0, eq));
            split.push_back(option.substr(eq + 1));
            split.insert(split.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            // The whole list is parsed again from the start with a fresh CommandLine, so the
            // returned `args` hold the split form.
            return ParseCommandLine(split, error);
        }
        // A word that is not an option, a value left over after an option or a misspelt name all
        // end here.
        const auto handler = handlers.find(option);
        if (handler == handlers.end()) {
            error = "unknown option '" + option + "' (see --help)";
            return std::nullopt;
        }
        // The handler has already set `error`.
        if (!handler->second())
            return std::nullopt;
    }
    // Checked after the loop so that --boards and --link may come in either order.
    if (cl.boards > 0 && d.link_path.empty()) {
        error = "--boards needs --link: the socket's name, which each board takes in turn";
        return std::nullopt;
    }
    return cl;
}

// Gives each board its own reproducible seed: with --seed 1, socket 2 and board 3 it is 1 + 3 +
// 2000 = 2004; a socket below 0 adds nothing. Unsigned arithmetic wraps modulo 2^32.
std::uint32_t BoardSeed(std::uint32_t seed, int socket, int board) {
    return seed + static_cast<std::uint32_t>(board) +
           1000u * static_cast<std::uint32_t>(socket < 0 ? 0 : socket);
}

// A board with no options of its own shares the device options parsed for every board.
DeviceOptions BoardOptions(const CommandLine& cl, int index) {
    const auto own = cl.board_options.find(index);
    if (own == cl.board_options.end())
        return cl.device;
    // The board's own options come last, so a value they give overwrites the one given for every
    // board.
    std::vector<std::string> args = cl.args;
    args.insert(args.end(), own->second.begin(), own->second.end());
    std::string error;
    // Both parts were taken when the command line was read.
    const auto parsed = ParseCommandLine(args, error);
    // If the combined list fails to parse, the board falls back to the shared options.
    return parsed ? parsed->device : cl.device;
}

}  // namespace tellwick::devsim
