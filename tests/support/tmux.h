// Drives a program in a private tmux server, the way a user at a terminal would, and reads its screen.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch.h"

using namespace std::chrono_literals;

struct tmux_options {
    int width = 80;
    int height = 25;
    std::vector<std::string> environment;  // "NAME=value", added to the program's environment
};

class tmux_session {
  public:
    // Starts `arguments` (no shell) in a new tmux server with its own socket and a throwaway HOME.
    explicit tmux_session(const std::vector<std::string>& arguments, tmux_options options = {});
    ~tmux_session();
    tmux_session(const tmux_session&) = delete;
    tmux_session& operator=(const tmux_session&) = delete;

    // Types text literally.
    void type(const std::string& text);
    // Presses keys by tmux's names: "Enter", "Escape", "M-x", "C-c", "F1", "Up".
    void press(const std::string& key);
    // Sends bytes as they stand, as a terminal would ("\033OM" is the keypad's Enter).
    void send_bytes(const std::string& bytes);
    void resize(int width, int height);

    // The visible screen, one string per row, trailing blanks removed.
    std::vector<std::string> screen();
    std::string screen_text();
    // The visible screen with the escape sequences of its colours and attributes, one string per row,
    // trailing blanks kept.
    std::vector<std::string> screen_with_colours();
    // Waits until `text` shows anywhere on the screen; false after `timeout`.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 10s);
    // Waits until `text` shows nowhere on the screen (a notice that closes by itself takes the keys
    // typed while it shows); false after `timeout`.
    bool wait_for_gone(const std::string& text, std::chrono::milliseconds timeout = 10s);
    // Waits for the program to end and gives its exit status.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s);

    // The program's process id, while it runs.
    std::optional<int> program_pid();
    // Sends a signal to the program alone.
    void signal(int signal_number);
    // Waits until the program's process is gone (also when nothing is left to record its status).
    bool wait_gone(int pid, std::chrono::milliseconds timeout = 10s);
    // A tmux format of the pane ("#{alternate_on}", "#{cursor_flag}").
    std::string pane_format(const std::string& format);
    // Ends the terminal itself, as closing its window does.
    void kill_terminal();

    const std::filesystem::path& home() const { return home_.path; }

  private:
    std::vector<std::string> tmux(std::vector<std::string> arguments);

    scratch_directory home_;
    scratch_directory work_;
    std::string socket_;
    std::filesystem::path status_file_;
};

// The program under test.
std::string mivro_binary();
