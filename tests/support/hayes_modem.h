// A scripted Hayes modem on a pseudo-terminal, for tests that dial through the real serial port code.
// The program opens device() as its serial port. In command mode the modem echoes what it is sent and
// answers each command line: a dial command with the next answer of its script ("BUSY",
// "CONNECT 9600"; "NO CARRIER" once the script is used up), every other AT command with "OK". After a
// CONNECT it carries data both ways until "+++" brings it back to command mode.
// Given a file of line states (see modem_lines_preload.cpp), the modem also keeps carrier detect there:
// on from CONNECT until the call ends, and it ends the call when the program drops DTR.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class hayes_modem {
  public:
    // `greeting` is sent right after each CONNECT, as the answering system's first words.
    explicit hayes_modem(std::vector<std::string> dial_answers, std::string greeting = {},
                         std::filesystem::path lines_file = {});
    ~hayes_modem();
    hayes_modem(const hayes_modem&) = delete;
    hayes_modem& operator=(const hayes_modem&) = delete;

    const std::string& device() const { return device_; }
    // The command lines heard so far, in order and without their CR; "+++" stands for the escape and
    // "DTR off" for a call ended by the program's DTR.
    std::vector<std::string> commands();
    // Waits until a command line beginning with `prefix` has been heard; false after `timeout`.
    bool wait_for_command(const std::string& prefix, std::chrono::milliseconds timeout = 20s);
    // Waits until the data received while connected holds `text`.
    bool wait_for_data(const std::string& text, std::chrono::milliseconds timeout = 10s);
    // Sends bytes to the program as the far end of a call does.
    void send(const std::string& bytes);
    // The far end hangs up: "NO CARRIER", and carrier detect goes off.
    void drop_carrier() { drop_requested_ = true; }

  private:
    void run();
    void hear(char byte);
    void command(const std::string& line);
    void write_all(const std::string& bytes);
    void set_carrier(bool on);
    bool dtr_on();
    void end_call(const char* why);

    int master_ = -1;
    std::string device_;
    std::vector<std::string> answers_;
    std::string greeting_;
    std::filesystem::path lines_file_;
    std::atomic<bool> drop_requested_ = false;
    std::size_t next_answer_ = 0;
    bool online_ = false;
    int pluses_ = 0;
    std::string line_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> commands_;
    std::string data_;
    bool stopping_ = false;
    std::thread thread_;
};
