// The output files of pelmora-headless.
#include "shell/headless/headlessOutput.h"

#include <cinttypes>

#include "machine/machine.h"
#include "machine/machineFields.h"
#include "video/video.h"

// The pixel values go out untouched as grey levels (P5 is the binary form, 255 its top level), so
// the image holds palette values and not the colours shown in a window. The final ferror also
// catches a header that failed to print, which the fwrite count alone would miss.
bool writePgm(FILE* file, const uint8_t* frame) {
    std::fprintf(file, "P5\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
    size_t size = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
    return std::fwrite(frame, 1, size, file) == size && !std::ferror(file);
}

bool writeStateJson(FILE* file, int64_t framesPresented, int64_t framesRun) {
    // The opening brace serves as the first separator, so the loop puts a comma before every later
    // field without a test for the first.
    const char* separator = "{";
    for (const MachineField& field : MACHINE_FIELDS) {
        std::fprintf(file, "%s\"%s\": %d", separator, field.name, fieldValue(machine, field));
        separator = ", ";
    }
    std::fprintf(file, ", \"framesPresented\": %" PRId64, framesPresented);
    // Zero is a real count and is written; a negative value, the default, leaves the key out.
    if (framesRun >= 0) {
        std::fprintf(file, ", \"framesRun\": %" PRId64, framesRun);
    }
    std::fputs("}\n", file);
    // The results of the prints above are not looked at one by one: a stream's error flag stays
    // set once raised, so one check covers them all.
    return !std::ferror(file);
}

bool writeMemoryImage(FILE* file) {
    return std::fwrite(machine.memory, 1, IMAGE_SIZE, file) == IMAGE_SIZE;
}

namespace {

// The length of the UTF-8 sequence starting at text[at], or 0 when it is not a valid one.
size_t utf8Length(const std::string& text, size_t at) {
    // Read as unsigned, because where char is signed a byte from 0x80 up would be negative and
    // pass for ASCII below.
    const unsigned char first = static_cast<unsigned char>(text[at]);
    // Continuation bytes (0x80 to 0xBF) cannot start a sequence, 0xC0 and 0xC1 could only start
    // overlong ones, and 0xF5 and up would lie past U+10FFFF: all of them get 0.
    size_t length = first < 0x80                     ? 1
                    : first >= 0xC2 && first <= 0xDF ? 2
                    : first >= 0xE0 && first <= 0xEF ? 3
                    : first >= 0xF0 && first <= 0xF4 ? 4
                                                     : 0;
    // A sequence cut off by the end of the text is refused here, before the loop reads its bytes.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // starts as 2, becomes 0x82 and ends as 0x20AC.
    uint32_t code = length == 1 ? first : first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (next & 0x3F);
    }
    // Indexed by length: the lowest code point that needs that many bytes. E0 80 80 decodes to 0,
    // below 0x800, and is refused.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;  // overlong, past Unicode, or a surrogate
    }
    return length;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        size_t length = utf8Length(text, at);
        // Only one byte is passed over, so reading resumes at the very next one: a text ending in
        // a lone E2 82 gives two replacement characters.
        if (length == 0) {
            json += "\\ufffd";
            ++at;
        } else if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
            ++at;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
            ++at;
        } else {
            json.append(text, at, length);
            at += length;
        }
    }
    return json + "\"";
}

std::string escapedBytes(const std::string& text) {
    std::string escaped;
    // Set once a byte had to be written as hex; doubled backslashes alone do not count.
    bool odd = false;
    for (size_t at = 0; at < text.size();) {
        size_t length = utf8Length(text, at);
        if (length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at]));
            escaped += hex;
            odd = true;
            ++at;
        } else {
            // Doubling keeps a backslash that was in the text apart from one that starts a \xHH:
            // the bytes 5C FF come out as \\\xFF.
            escaped += text[at] == '\\' ? std::string("\\\\") : text.substr(at, length);
            at += length;
        }
    }
    return odd ? escaped : "";
}

bool writeRunReport(FILE* file, const RunReport& report) {
    // The whole line is built in memory and written by a single call at the end. While the run is
    // going, the numeric status is passed over in favour of "running".
    std::string line =
        "{\"status\": " + (report.running ? std::string("\"running\"") : std::to_string(report.status)) +
        ", \"reason\": " + jsonString(report.reason) + ", \"passes\": " + std::to_string(report.passes) +
        ", \"stoppedBy\": " + (report.stoppedBy.empty() ? "null" : jsonString(report.stoppedBy)) +
        ", \"conditions\": [";
    for (size_t i = 0; i < report.conditions.size(); ++i) {
        line += (i > 0 ? ", " : "") + jsonString(report.conditions[i]);
    }
    line += "], \"differingPixels\": " +
            (report.differingPixels < 0 ? std::string("null") : std::to_string(report.differingPixels)) +
            ", \"outputs\": [";
    for (size_t i = 0; i < report.outputs.size(); ++i) {
        const std::string& path = report.outputs[i].second;
        // jsonString turns every bad byte into the same U+FFFD, so the path alone may not identify
        // the file; this second form, empty for a clean UTF-8 path, keeps the bytes.
        const std::string bytes = escapedBytes(path);
        line += std::string(i > 0 ? ", " : "") + "{\"option\": " + jsonString(report.outputs[i].first) +
                ", \"path\": " + jsonString(path) +
                (bytes.empty() ? std::string() : ", \"pathBytes\": " + jsonString(bytes)) + "}";
    }
    line += "], \"warnings\": [";
    for (size_t i = 0; i < report.warnings.size(); ++i) {
        line += (i > 0 ? ", " : "") + jsonString(report.warnings[i]);
    }
    line += "], \"notWritten\": [";
    for (size_t i = 0; i < report.notWritten.size(); ++i) {
        const RunReport::NotWritten& failed = report.notWritten[i];
        line += std::string(i > 0 ? ", " : "") + "{\"option\": " + jsonString(failed.option) +
                ", \"path\": " + jsonString(failed.path) + ", \"reason\": " + jsonString(failed.why) + "}";
    }
    line += "]";
    if (report.messages >= 0) {
        line += ", \"messages\": " + std::to_string(report.messages);
    }
    // Masked to 16 bits, the address always takes four hex digits, so 0x0150 and its terminator
    // fit. The text is used only when stopPass is above 0.
    char instruction[16];
    std::snprintf(instruction, sizeof instruction, "0x%04X",
                  static_cast<unsigned>(report.stopInstruction & 0xFFFF));
    line += ", \"stoppedAt\": " + (report.stopPass > 0 ? "{\"pass\": " + std::to_string(report.stopPass) +
                                                             ", \"instruction\": \"" + instruction + "\"}"
                                                       : std::string("null"));
    line += ", \"rom\": {\"path\": " + jsonString(report.romPath) + ", \"sha256\": " +
            (report.romSha256.empty() ? std::string("null") : jsonString(report.romSha256)) + "}";
    // The cut counts bytes, so a UTF-8 sequence split by it ends the text with replacement
    // characters; serialBytes still gives the full count.
    line += ", \"version\": " + jsonString(report.version) +
            ", \"serial\": " + jsonString(report.serial.substr(0, REPORT_SERIAL_MAX)) +
            ", \"serialBytes\": " + std::to_string(report.serialBytes);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", report.seconds);
    line += std::string(", \"seconds\": ") + (report.seconds < 0 ? "null" : seconds);
    line += "}\n";
    return std::fputs(line.c_str(), file) >= 0 && !std::ferror(file);
}

namespace {

// text for an XML attribute or element: the five markup characters as entities, and whatever XML
// 1.0 cannot hold (control bytes other than tab and newline, bytes that are not UTF-8) as \xHH.
std::string xmlText(const std::string& text) {
    std::string xml;
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8Length(text, at);
        // The hex form takes one byte and skips the step at the loop's end, which is meant for
        // whole sequences.
        if (length == 0 || (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            xml += hex;
            ++at;
            continue;
        }
        // The first byte is enough to choose: the markup characters are single bytes, and a longer
        // sequence starts at 0xC2 or above, so it falls to default and is copied whole.
        switch (c) {
            case '&': xml += "&amp;"; break;
            case '<': xml += "&lt;"; break;
            case '>': xml += "&gt;"; break;
            case '"': xml += "&quot;"; break;
            case '\'': xml += "&apos;"; break;
            default: xml.append(text, at, length); break;
        }
        at += length;
    }
    return xml;
}

}  // namespace

bool writeJunitReport(FILE* file, const RunReport& report) {
    // Status 0 sets neither flag and no status sets both, so the single testcase gets at most one
    // child element for its outcome.
    const bool error = report.status == 1 || report.status == 2;
    const bool failure = report.status >= 3;
    // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, which keeps the whole
    // path; "roms/a.gb" has its slash at 4 and gives "a.gb".
    std::string name = report.romPath.substr(report.romPath.find_last_of('/') + 1);
    char seconds[32];
    // An unmeasured time is written as 0.000, since the attribute takes a number and has no null
    // as the JSON report does.
    std::snprintf(seconds, sizeof seconds, "%.3f", report.seconds < 0 ? 0.0 : report.seconds);
    // Shared by both outer elements: with one suite holding one test, their totals are the same.
    const std::string counts = std::string(" tests=\"1\" failures=\"") + (failure ? "1" : "0") +
                               "\" errors=\"" + (error ? "1" : "0") + "\" time=\"" + seconds + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"pelmora-headless\"" + counts + ">\n";
    xml += "  <testsuite name=\"pelmora-headless\"" + counts + " skipped=\"0\">\n";
    xml += "    <testcase name=\"" + xmlText(name) + "\" classname=\"pelmora-headless\" time=\"" + seconds +
           "\">\n";
    if (failure || error) {
        const char* element = failure ? "failure" : "error";
        xml += std::string("      <") + element + " message=\"" + xmlText(report.reason) +
               "\" type=\"status " + std::to_string(report.status) + "\">" + xmlText(report.reason) + "</" +
               element + ">\n";
    }
    // Unlike in the JSON report, the serial text is not cut here.
    xml += "      <system-out>" + xmlText(report.serial) + "</system-out>\n";
    std::string warnings;
    for (const std::string& warning : report.warnings) {
        warnings += warning + "\n";
    }
    xml += "      <system-err>" + xmlText(warnings) + "</system-err>\n";
    xml += "    </testcase>\n  </testsuite>\n</testsuites>\n";
    return std::fputs(xml.c_str(), file) >= 0 && !std::ferror(file);
}
