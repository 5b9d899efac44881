/*
 * Turns the simulator's argument vector into the Options fields and supplies the usage text.
 * parse() walks the arguments once and accepts both "--name value" and "--name=value". For each
 * recognised name it sets a flag, copies a string, adds to a set, or reads a bounded number
 * through toNumber(). It stops at the first unknown option or bad value and leaves fields set by
 * earlier arguments in place. A repeated scalar option overrides the earlier one, while --error
 * and --error-once accumulate names.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Accepts decimal or 0x-prefixed hexadecimal, nothing else.
bool toNumber(const std::string &text, long min, long max, long &value)
{
    // strtol would skip a leading space and accept a sign, so both are refused before parsing;
    // "-5" therefore fails for every option.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    errno = 0;
    char *end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 0);
    // errno catches a value beyond long's range and *end rejects trailing text, while min and max
    // bound the rest. E.g. "9600x", and "20" for --baud (minimum 50), both fail.
    if (errno != 0 || *end != '\0' || n < min || n > max)
        return false;
    value = n;
    return true;
}

} // namespace

bool Options::parse(int argc, char **argv, std::string &error)
{
    // Upper bounds: a billion command lines for the count options, and 4 MiB for a BIG reply.
    constexpr long maxCount = 1000000000L;
    constexpr long maxBig = 4L * 1024 * 1024;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;
        const auto eq = name.find('=');
        // Only arguments starting with "--" are split at '='; "-h=1" stays a single name and is
        // rejected as unknown.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
            hasValue = true;
        }
        // Uses the inline value if there is one; otherwise it consumes the next argument by
        // advancing i, so the outer loop skips it. With no argument left it reports "NAME needs a
        // value".
        auto next = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Gets the text as next() does and then checks it against [min, max]; the rejected text
        // goes into the message.
        auto number = [&](long min, long max, long &out) {
            if (!next())
                return false;
            if (!toNumber(value, min, max, out)) {
                error = "bad value for " + name + ": " + value;
                return false;
            }
            return true;
        };
        bool ok = true;
        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--exit-on-stdin-eof") {
            exitOnStdinEof = true;
        } else if (name == "--link") {
            ok = next();
            link = value;
        } else if (name == "--transcript") {
            ok = next();
            transcript = value;
        } else if (name == "--flash-dump") {
            ok = next();
            flashDump = value;
        } else if (name == "--idn") {
            ok = next();
            identity = value;
        } else if (name == "--firmware-version") {
            ok = next();
            version = value;
        } else if (name == "--version") {
            // Before --firmware-version existed, --version HEX set the VER
            // reply; scripts still pass it that way, so only a bare --version
            // (last, or before another option) asks for the program's version.
            if (!hasValue && (i + 1 >= argc || std::string(argv[i + 1]).rfind("-", 0) == 0)) {
                // E.g. "--version --baud 9600" prints the program's version, while "--version
                // 0105" and "--version=0105" set the VER reply.
                showVersion = true;
            } else {
                ok = next();
                version = value;
            }
        } else if (name == "--build-date") {
            ok = next();
            buildDate = value;
        } else if (name == "--error") {
            ok = next();
            errorNames.insert(value);
        } else if (name == "--error-once") {
            ok = next();
            errorOnceNames.insert(value);
        } else if (name == "--chip-registers") {
            chipRegisters = true;
        } else if (name == "--count-round-trips") {
            countRoundTrips = true;
        } else if (name == "--baud") {
            // Limits: 50..4000000 baud, latency up to 1000 ms, and up to 600000 ms for --delay and
            // --restart-ms.
            ok = number(50, 4000000, baud);
        } else if (name == "--latency") {
            ok = number(0, 1000, latencyMs);
        } else if (name == "--delay") {
            ok = number(0, 600000, delayMs);
        } else if (name == "--restart-ms") {
            ok = number(0, 600000, restartMs);
        } else if (name == "--silent-after") {
            ok = number(0, maxCount, silentAfter);
        } else if (name == "--garbage-after") {
            ok = number(0, maxCount, garbageAfter);
        } else if (name == "--hangup-after") {
            ok = number(0, maxCount, hangupAfter);
        } else if (name == "--enq-reply") {
            // One byte, written in decimal or hex, e.g. 0x15.
            ok = number(0, 255, enqReply);
        } else if (name == "--big-reply") {
            ok = number(4, maxBig, bigReply);
        } else if (name == "--overload-above") {
            ok = number(0, 100000, overloadAboveMa);
        } else if (name == "--seed") {
            long s = 0;
            // Parsed as a long within 0..0x7fffffff and then stored unsigned, so it always fits.
            ok = number(0, 0x7fffffffL, s);
            seed = static_cast<unsigned long>(s);
        } else {
            // Any other argument is rejected here, a bare word without dashes included.
            error = "unknown option " + name;
            return false;
        }
        if (!ok)
            return false;
    }
    // Every argument was accepted. help and showVersion are acted on by main, not here.
    return true;
}

std::string Options::usage()
{
    // The defaults quoted in this text are written out by hand and must be kept in step with the
    // initialisers in options.h.
    return "Usage: hql3318-sim [options]\n"
           "Plays the HQL3318 demo board on a pseudo-terminal. The first line on\n"
           "standard output is the terminal's path; connect the application to it.\n"
           "\n"
           "  --link PATH            also make a symbolic link PATH to the terminal\n"
           "                         (removed at exit)\n"
           "  --exit-on-stdin-eof    exit when standard input reaches end of file\n"
           "  --transcript FILE      append every received line to FILE, control\n"
           "                         bytes as <ENQ> and <CAN>\n"
           "  --flash-dump FILE      write the flashed image to FILE on every\n"
           "                         validity marker and restart\n"
           "  --idn TEXT             reply to *IDN? (default: Velmora VelmoraMCU\n"
           "                         HQL3318 DemoBoard,SIM,1.0)\n"
           "  --firmware-version HEX version in the VER reply (default 0104); also\n"
           "                         --version HEX\n"
           "  --build-date TEXT      build date in the VER reply\n"
           "                         (default: Thu Dec 10 05:17:31 2026)\n"
           "  --error NAME           answer NAME:err to every set or get of NAME\n"
           "                         (repeatable; *IDN? is a name here too)\n"
           "  --error-once NAME      answer NAME:err to the first set or get of NAME\n"
           "                         only (repeatable)\n"
           "  --delay MS             wait MS before each reply line\n"
           "  --baud N               pace both directions at N baud, 10 bits a byte\n"
           "  --latency MS           hold each USB transfer MS in each direction, as an\n"
           "                         adapter's latency timer does\n"
           "  --restart-ms MS        silence after six CAN bytes (default 300)\n"
           "  --silent-after N       answer nothing after N command lines\n"
           "  --garbage-after N      send a burst of junk bytes after the reply to\n"
           "                         command line N\n"
           "  --hangup-after N       hang up and exit when command line N+1 arrives\n"
           "  --enq-reply BYTE       answer ENQ with BYTE instead of ACK (e.g. 0x15)\n"
           "  --big-reply N          get BIG answers one line of N bytes\n"
           "  --overload-above MA    a motor drawing more than MA milliamps sets the\n"
           "                         overload bits (SR3) of its two conducting\n"
           "                         switches; they stay set until SR3 is read\n"
           "                         after the overload has ended\n"
           "  --seed N               seed of the analog noise (default 1)\n"
           "  --chip-registers       get chipCR0 .. chipCR14, chipCR5A .. chipCR8B\n"
           "                         answer the chip's stored control registers\n"
           "  --count-round-trips    write <ROUND TRIP> to the transcript before each\n"
           "                         write from the PC that follows an answer\n"
           "  --version              show the program's version\n"
           "  --help                 show this text\n";
}
