#include "support/hayes_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

hayes_modem::hayes_modem(std::vector<std::string> dial_answers, std::string greeting,
                         std::filesystem::path lines_file)
    : answers_(std::move(dial_answers)), greeting_(std::move(greeting)), lines_file_(std::move(lines_file)) {
    if (!lines_file_.empty()) std::ofstream(lines_file_) << "10";  // DTR on, no carrier
    char name[256];
    int slave = -1;
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    // A serial line does not echo by itself: a pseudo-terminal in its first, cooked settings would send
    // the modem's own answers back to it while the program opens or closes the port.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);  // the program's open is then the line's only one
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    device_ = name;
    thread_ = std::thread([this] { run(); });
}

hayes_modem::~hayes_modem() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    thread_.join();
    ::close(master_);
}

std::vector<std::string> hayes_modem::commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool hayes_modem::wait_for_command(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(commands_.begin(), commands_.end(),
                           [&](auto& c) { return c.starts_with(prefix); });
    });
}

bool hayes_modem::wait_for_data(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return data_.find(text) != std::string::npos; });
}

void hayes_modem::send(const std::string& bytes) {
    write_all(bytes);
}

void hayes_modem::write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;  // nobody has the port open: the words are lost, as on a real line
        done += static_cast<std::size_t>(n);
    }
}

void hayes_modem::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        if (online_ && drop_requested_.exchange(false)) end_call(nullptr);
        if (online_ && !dtr_on()) end_call("DTR off");
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char chunk[256];
        ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) {
            // The port is closed: a modem whose DTR falls drops the call and forgets a half line.
            online_ = false;
            pluses_ = 0;
            line_.clear();
            set_carrier(false);
            std::this_thread::sleep_for(10ms);
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) hear(chunk[i]);
    }
}

void hayes_modem::set_carrier(bool on) {
    if (lines_file_.empty()) return;
    std::fstream file(lines_file_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1);
    file.put(on ? '1' : '0');
}

bool hayes_modem::dtr_on() {
    if (lines_file_.empty()) return true;
    std::ifstream file(lines_file_, std::ios::binary);
    return file.get() != '0';
}

// A modem that sees DTR fall drops the call (`why` says so); one whose far end hangs up says NO CARRIER.
void hayes_modem::end_call(const char* why) {
    online_ = false;
    pluses_ = 0;
    set_carrier(false);
    if (why) {
        std::lock_guard lock(mutex_);
        commands_.push_back(why);
        changed_.notify_all();
    } else {
        write_all("\r\nNO CARRIER\r\n");
    }
}

void hayes_modem::hear(char byte) {
    if (online_) {
        pluses_ = byte == '+' ? pluses_ + 1 : 0;
        std::lock_guard lock(mutex_);
        data_ += byte;
        if (pluses_ == 3) {
            online_ = false;
            pluses_ = 0;
            commands_.push_back("+++");
            write_all("\r\nOK\r\n");
        }
        changed_.notify_all();
        return;
    }
    write_all(std::string(1, byte));  // the modem echoes commands
    if (byte == '\r') {
        command(line_);
        line_.clear();
    } else if (byte != '\n') {
        line_ += byte;
    }
}

void hayes_modem::command(const std::string& line) {
    std::string upper = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (upper.empty()) return;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(upper);
        changed_.notify_all();
    }
    if (!upper.starts_with("AT")) {
        write_all("\r\nERROR\r\n");
        return;
    }
    if (!upper.starts_with("ATD")) {
        write_all("\r\nOK\r\n");
        return;
    }
    std::string answer = next_answer_ < answers_.size() ? answers_[next_answer_++] : "NO CARRIER";
    bool connected = answer.starts_with("CONNECT");
    if (connected) set_carrier(true);  // carrier is up before the program reads CONNECT
    write_all("\r\n" + answer + "\r\n");
    if (connected) {
        online_ = true;
        write_all(greeting_);
    }
}
