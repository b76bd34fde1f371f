#include "options.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "consolesim/script.h"

namespace consolesim_main {

namespace {

// The whole text has to be one decimal number: empty text, a sign, "12x" and a value too large for
// unsigned are refused, as is anything above max.
unsigned Number(std::string_view text, unsigned max, const std::string& what) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        throw UsageError("bad " + what + ": \"" + std::string(text) + "\"");
    return value;
}

// "HEAD=TAIL" split at the first "="; TAIL empty when there is none.
std::pair<std::string, std::string> SplitAtEquals(const std::string& text) {
    const auto at = text.find('=');
    if (at == std::string::npos) return {text, ""};
    return {text.substr(0, at), text.substr(at + 1)};
}

// "2=Hall" gives device 2 with the label "Hall"; "2" or "2=" gets the default label built from the
// number as typed. The limit of 255 is what makes the cast to one byte lossless.
ormisto::consolesim::ConsoleSetup Console(const std::string& text) {
    const auto [number, label] = SplitAtEquals(text);
    ormisto::consolesim::ConsoleSetup setup;
    setup.device = static_cast<uint8_t>(Number(number, 255, "device number"));
    setup.label = label.empty() ? "Пульт " + number : label;
    return setup;
}

ormisto::consolesim::SampleKey Sample(const std::string& text) {
    auto [id, label] = SplitAtEquals(text);
    try {
        // Called only for its check; the bytes are thrown away and the text is kept. Its exception
        // is turned into a UsageError so that a bad key is reported like other bad arguments.
        ormisto::consolesim::IButtonBytes(id);
    } catch (const std::exception& e) {
        throw UsageError(std::string("--sample: ") + e.what());
    }
    return {label.empty() ? id : label, id};
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    Options o;
    if (const char* events = std::getenv("VSERIAL_EVENTS")) o.rtsEvents = events;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " wants a value");
            return argv[++i];
        };
        if (arg == "--script")
            o.script = value();
        else if (arg == "--interactive")
            o.interactive = true;
        else if (arg == "--console")
            o.consoles.push_back(Console(value()));
        else if (arg == "--sample")
            o.samples.push_back(Sample(value()));
        else if (arg == "--title")
            o.title = value();
        else if (arg == "--device")
            o.device = value();
        else if (arg == "--baud")
            o.baud = Number(value(), 4000000, "speed");
        else if (arg == "--no-echo")
            o.echo = false;
        else if (arg == "--rts-events")
            o.rtsEvents = value();
        else if (arg == "--trace")
            o.trace = value();
        else if (arg == "--host-log")
            o.hostLog = value();
        else
            throw UsageError("unknown option " + arg);
    }
    if (o.script.empty() == !o.interactive)
        throw UsageError("give either --script FILE or --interactive");
    if (o.consoles.empty()) o.consoles.push_back(Console("1"));
    for (std::size_t i = 0; i < o.consoles.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (o.consoles[i].device == o.consoles[j].device)
                throw UsageError("device number " + std::to_string(o.consoles[i].device) +
                                 " given twice");
    return o;
}

}  // namespace consolesim_main
