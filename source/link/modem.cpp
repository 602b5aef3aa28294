#include "link/modem.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "core/codepage.h"
#include "core/common.h"
#include "link/connection.h"
#include "link/outside.h"
#include "platform/clock.h"
#include "platform/files.h"

// Lines that a hand-written file leaves out keep these.
modem_config mv_modem_config = default_modem_config();
bool modem_config_saved = false;
std::optional<serial_device> mv_serial;

namespace {
struct {
    termios initial{};  // the open device's settings as found, given back at close
    bool have_initial = false;
    bool init_sent = false;    // the init string goes once a program run, at the first configure
    bool gone = false;         // the open device was unplugged: it has no settings left to restore
    bool closed_gone = false;  // the last port closed because its device went away
} port;

// A modem command on its way out, and a hang-up under way. Their pauses are kept by the main loop's
// passes, not by sleeping, so that the screen is drawn and keys are read meanwhile; the line carries
// nothing else until they are done.
struct modem_job {
    std::string text;  // the command still to send, from `at`
    std::size_t at = 0;
    // No step before this time (the platform clock's milliseconds). A pause counts from the byte or
    // the pause before it, so that a late pass does not make the pauses after it longer.
    std::int64_t resume_ms = 0;
    bool hanging_up = false;
    bool dtr_down = false;       // DTR has fallen; carrier detect is read at `resume_ms`
    std::function<void()> then;  // what follows the hang-up
};
modem_job job;

constexpr const char* baud_texts[] = {"300",   "1200",  "2400",  "4800",   "9600",
                                      "19200", "38400", "57600", "115200", "230400"};
constexpr int baud_values[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
constexpr const char* data_bits_texts[] = {"8", "7", "6", "5"};
constexpr const char* stop_bits_texts[] = {"1", "2"};
constexpr const char* parity_texts[] = {"none", "even", "odd", "mark", "space"};
constexpr const char* parity_letters[] = {"N", "E", "O", "M", "S"};

std::filesystem::path config_path(const std::filesystem::path& file) {
    return file.empty() ? get_prefs_filename("modem.cfg") : file;
}

void sleep_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool job_paused() {
    return clock_milliseconds() < job.resume_ms;
}

// A command begins now.
void start_command(std::string_view text) {
    job.text = text;
    job.at = 0;
    job.resume_ms = clock_milliseconds();
}

// Sends the command up to its next pause. A byte the line will not take at once is given up: the
// command holds every other write, and must not hold them, or the hang-up, for ever on a stopped line.
void send_due_command() {
    while (job.at < job.text.size() && !job_paused()) {
        auto byte = static_cast<unsigned char>(job.text[job.at++]);
        if (byte == '~') {
            job.resume_ms += 500;
            continue;
        }
        if (byte == '^') {
            if (job.at == job.text.size()) break;
            byte = static_cast<unsigned char>(job.text[job.at++] - 64);
        }
        mivro_write_ahead(std::span<const std::uint8_t>(&byte, 1));
        job.resume_ms = clock_milliseconds();
    }
    if (job.at >= job.text.size()) job.text.clear();
}

// A call that was up counts as a call of the entry that made it.
void end_call() {
    if (mv_status.online) link_connection_ended();
    mv_status.online = false;
}

void finish_hangup() {
    end_call();
    auto then = std::move(job.then);
    job = {};
    if (then) then();
}

// Carrier detect a second after DTR fell: off, the call is over; still on, the hang-up string goes.
void after_dtr_down() {
    job.dtr_down = false;
    bool over = query_serial_port() && !mv_status.serial_line.dcd;
    serial_set_dtr(*mv_serial, true);
    if (over) {
        finish_hangup();
        return;
    }
    start_command(mv_modem_config.hangup_string);
}

void notice_with_error(const char* format, const std::string& name) {
    link_notice(error_with_name(format, name));
}

template <typename Enum, std::size_t N>
bool match_text(const char* const (&texts)[N], std::string_view value, Enum& out) {
    for (std::size_t i = 0; i < N; ++i)
        if (value == texts[i]) {
            out = static_cast<Enum>(i);
            return true;
        }
    return false;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// One "key = value" line; keys match by their beginning, in the order the file writes them.
void read_config_line(modem_config& config, std::string_view key, std::string_view value) {
    auto is = [&](std::string_view name) { return key.starts_with(name); };
    std::string text(value);
    if (is("name"))
        config.name = utf8_decode(text);
    else if (is("dev_name"))
        config.dev_name = text;
    else if (is("lock_dir"))
        config.lock_dir = text;
    else if (is("init_string"))
        config.init_string = text;
    else if (is("hangup_string"))
        config.hangup_string = text;
    else if (is("dial_string"))
        config.dial_string = text;
    else if (is("host_init_string"))
        config.host_init_string = text;
    else if (is("answer_string"))
        config.answer_string = text;
    else if (is("baud"))
        match_text(baud_texts, value, config.line.baud);
    else if (is("data_bits"))
        match_text(data_bits_texts, value, config.line.data_bits);
    else if (is("parity")) {
        if (match_text(parity_texts, value, config.line.parity) &&
            (config.line.parity == MV_PARITY_MARK || config.line.parity == MV_PARITY_SPACE))
            config.line.data_bits = MV_DATA_BITS_7;
    } else if (is("stop_bits"))
        match_text(stop_bits_texts, value, config.line.stop_bits);
    else if (is("xonxoff"))
        config.line.xonxoff = value == "true";
    else if (is("rtscts"))
        config.line.rtscts = value == "true";
    else if (is("lock_dte_baud"))
        config.line.lock_dte_baud = value == "true";
}

void take_line_settings() {
    mv_status.serial = mv_modem_config.line;
    mv_status.connect_speed = 0;
}

line_settings device_line(const serial_settings& settings, bool hardware_flow) {
    static constexpr char parities[] = {'N', 'E', 'O', 'M', 'S'};
    return {.baud = baud_bits_per_second(settings.baud),
            .data_bits = 8 - static_cast<int>(settings.data_bits),
            .stop_bits = settings.stop_bits == MV_STOP_BITS_2 ? 2 : 1,
            .parity = parities[settings.parity],
            .rtscts = hardware_flow,
            .xonxoff = settings.xonxoff};
}
}  // namespace

const char* baud_string(serial_baud baud) {
    return baud_texts[baud];
}
const char* data_bits_string(serial_data_bits bits) {
    return data_bits_texts[bits];
}
const char* stop_bits_string(serial_stop_bits bits) {
    return stop_bits_texts[bits];
}
const char* parity_string(serial_parity parity, bool short_form) {
    return short_form ? parity_letters[parity] : parity_texts[parity];
}
int baud_bits_per_second(serial_baud baud) {
    return baud >= MV_BAUD_300 && baud <= MV_BAUD_230400 ? baud_values[baud] : 9600;
}

modem_config default_modem_config() {
    return {.line = {.rtscts = true,
                     .xonxoff = false,
                     .lock_dte_baud = true,
                     .baud = MV_BAUD_115200,
                     .data_bits = MV_DATA_BITS_8,
                     .stop_bits = MV_STOP_BITS_1,
                     .parity = MV_PARITY_NONE},
            .name = L"The Modem",
            .dev_name = "/dev/ttyS0",
            .lock_dir = "/var/lock",
            .init_string = "AT &F &B1 &H1&R2 &K1 &M4 E1 F1Q0 V1 X4 &A3 &C1 &D2 &R2 &S0 ^M",
            .hangup_string = "+~+~+~~~~ATH0^M",
            .dial_string = "ATDT",
            .host_init_string = "ATE1Q0V1M1H0S0=0^M",
            .answer_string = "ATA^M"};
}

bool load_modem_config(const std::filesystem::path& file) {
    auto path = config_path(file);
    auto lines = read_lines(path);
    if (!lines) {
        if (errno != ENOENT) {
            notice_with_error("Error opening file \"%s\": %s", path.string());
            mv_modem_config = default_modem_config();
            take_line_settings();
            return false;
        }
        mv_modem_config = default_modem_config();
        take_line_settings();
        return save_modem_config(path);
    }
    // Numbers the file does not give keep their values; texts it does not give become empty.
    modem_config config;
    config.line = mv_modem_config.line;
    for (const auto& raw : *lines) {
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view value = trim(line.substr(equals + 1));
        if (value.empty()) continue;
        read_config_line(config, line.substr(0, equals), value);
    }
    mv_modem_config = config;
    take_line_settings();
    modem_config_saved = true;
    return true;
}

bool save_modem_config(const std::filesystem::path& file) {
    const auto& c = mv_modem_config;
    auto flag = [](bool on) { return on ? "true" : "false"; };
    std::string text = "# Mivro modem configuration file\n#\n";
    text += "name = " + utf8_encode(c.name) + "\n";
    text += "dev_name = " + c.dev_name + "\n";
    text += "lock_dir = " + c.lock_dir + "\n";
    text += "init_string = " + c.init_string + "\n";
    text += "hangup_string = " + c.hangup_string + "\n";
    text += "dial_string = " + c.dial_string + "\n";
    text += "host_init_string = " + c.host_init_string + "\n";
    text += "answer_string = " + c.answer_string + "\n";
    text += std::string("baud = ") + baud_string(c.line.baud) + "\n";
    text += std::string("data_bits = ") + data_bits_string(c.line.data_bits) + "\n";
    text += std::string("parity = ") + parity_string(c.line.parity) + "\n";
    text += std::string("stop_bits = ") + stop_bits_string(c.line.stop_bits) + "\n";
    text += std::string("xonxoff = ") + flag(c.line.xonxoff) + "\n";
    text += std::string("rtscts = ") + flag(c.line.rtscts) + "\n";
    text += std::string("lock_dte_baud = ") + flag(c.line.lock_dte_baud) + "\n";
    auto path = config_path(file);
    if (!replace_file(path, text)) {
        notice_with_error("Error opening file \"%s\" for writing: %s", path.string());
        return false;
    }
    modem_config_saved = true;
    return true;
}

bool open_serial_port() {
    finish_modem_command();
    const auto& name = mv_modem_config.dev_name;
    mv_serial = serial_open(name, mv_modem_config.lock_dir);
    if (!mv_serial) {
        if (errno == EBUSY) {
            link_notice("Error opening \"" + name + "\": the port is in use by another program");
        } else {
            notice_with_error("Error opening \"%s\": %s", name);
        }
        return false;
    }
    port.have_initial = false;
    port.closed_gone = false;
    mv_status.serial_open = true;
    sleep_ms(150);
    if (!configure_serial_port()) return false;
    purge_serial_port();  // what the line held before it was ours, the init string's answer among it
    return true;
}

bool configure_serial_port() {
    if (!mv_serial) return false;
    const auto& name = mv_modem_config.dev_name;
    if (!port.have_initial) {
        if (!serial_get_settings(*mv_serial, port.initial)) {
            notice_with_error("Error reading terminal parameters from \"%s\": %s", name);
            serial_close(*mv_serial);
            mv_serial.reset();
            mv_status.serial_open = false;
            return false;
        }
        port.have_initial = true;
    }
    // Hardware flow control only when the other side shows it is there.
    bool hardware_flow = mv_status.serial.rtscts && query_serial_port() && mv_status.serial_line.dsr;
    termios settings = serial_apply(port.initial, device_line(mv_status.serial, hardware_flow));
    if (!serial_put_settings(*mv_serial, settings)) {
        notice_with_error("Error setting terminal parameters for \"%s\": %s", name);
        close_serial_port();
        return false;
    }
    mv_status.connect_speed = baud_bits_per_second(mv_status.serial.baud);
    if (!port.init_sent) {
        port.init_sent = true;
        send_modem_string(mv_modem_config.init_string);
    }
    return true;
}

void purge_serial_port() {
    if (mv_serial) serial_drain_and_purge(*mv_serial);
}

bool close_serial_port() {
    bool restored = true;
    if (mv_serial) {
        if (port.have_initial && !port.gone && !serial_put_settings(*mv_serial, port.initial)) {
            notice_with_error("Error restoring original terminal parameters for \"%s\": %s",
                              mv_modem_config.dev_name);
            restored = false;
        }
        serial_close(*mv_serial);
        mv_serial.reset();
        port.closed_gone = port.gone;
    }
    job = {};  // a command or hang-up under way ends with the line
    port.have_initial = false;
    port.gone = false;
    mv_status.serial_open = false;
    end_call();
    discard_connection_bytes();  // none of this call's bytes may reach the next one
    return restored;
}

bool serial_device_went_away() {
    return port.closed_gone;
}

bool query_serial_port() {
    mv_status.serial_line = {};
    if (!mv_serial) return false;
    auto lines = serial_modem_lines(*mv_serial);
    if (!lines) return false;
    mv_status.serial_line.cts = lines->cts;
    mv_status.serial_line.dcd = lines->dcd;
    mv_status.serial_line.ri = lines->ri;
    mv_status.serial_line.dsr = lines->dsr;
    // Unlike some systems, this one reports the lines this side drives too.
    mv_status.serial_line.dtr = lines->dtr;
    mv_status.serial_line.rts = lines->rts;
    return true;
}

bool serial_carrier_lost() {
    return query_serial_port() && !mv_status.serial_line.dcd;
}

void hangup_modem(std::function<void()> then) {
    if (job.hanging_up) return;
    // What was still to be said to the modem is of no use now.
    job = {};
    job.hanging_up = true;
    job.then = std::move(then);
    if (mv_serial && serial_set_dtr(*mv_serial, false)) {
        job.dtr_down = true;
        job.resume_ms = clock_milliseconds() + 1000;
        return;
    }
    start_command(mv_modem_config.hangup_string);
    modem_command_step();
}

void finish_modem_command() {
    // Bounded in real time too: a test's stopped clock would otherwise never let the pauses pass.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (modem_command_running() && std::chrono::steady_clock::now() < give_up) {
        modem_command_step();
        if (modem_command_running()) sleep_ms(10);
    }
    job = {};
}

bool modem_hanging_up() {
    return job.hanging_up;
}

bool modem_command_running() {
    return job.hanging_up || !job.text.empty();
}

void modem_command_step() {
    if (!modem_command_running() || job_paused()) return;
    if (job.dtr_down) {
        after_dtr_down();
        if (!job.hanging_up) return;
    }
    send_due_command();
    if (job.hanging_up && job.text.empty()) finish_hangup();
}

void send_modem_string(std::string_view text) {
    if (job.hanging_up) return;  // the modem is being hung up: nothing more is said to it
    if (job.text.empty())
        start_command(text);
    else
        job.text += text;
    modem_command_step();
}

long serial_link_read(std::span<std::uint8_t> buffer) {
    if (!mv_serial) return 0;
    ssize_t n;
    do n = ::read(mv_serial->fd.get(), buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
    // A line that is only quiet says EAGAIN; the end of input, or EIO, means the device was unplugged
    // (or hung up), and the port is about to close.
    if (n == 0 || (n < 0 && (errno == EIO || errno == ENXIO || errno == ENODEV))) {
        link_notice("The serial device \"" + mv_modem_config.dev_name + "\" is gone; the port is closed.");
        port.gone = true;
        errno = EIO;
    }
    return n;
}

long serial_link_write(std::span<const std::uint8_t> bytes) {
    if (!mv_serial) return -1;
    ssize_t n;
    do n = ::write(mv_serial->fd.get(), bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n;
}

int serial_descriptor() {
    return mv_serial ? mv_serial->fd.get() : -1;
}

void send_break() {
    if (mv_serial) serial_break(*mv_serial, 300);
}
