#include "support/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> texts;
    for (char** e = environ; *e; ++e) texts.emplace_back(*e);
    for (const auto& added : changes) {
        std::string name = added.substr(0, added.find('=') + 1);
        std::erase_if(texts, [&](const std::string& s) { return s.starts_with(name); });
        texts.push_back(added);
    }
    return texts;
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

command_result run_command(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    // The output goes to a file, not a pipe: a program that leaves a daemon behind (tmux starting its
    // server) would hold a pipe open for ever.
    char output_name[] = "/tmp/mivro-output-XXXXXX";
    int output_fd = ::mkstemp(output_name);
    if (output_fd < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(output_name);

    const std::vector<std::string> env_strings = changed_environment(environment);
    std::vector<char*> argv = c_strings(arguments), envp = c_strings(env_strings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    // Nothing else of the test's reaches the program: a daemon it leaves behind (a tmux server) must not
    // hold a lock or a pipe of whoever runs the tests.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ::close(output_fd);
        return {127, std::string("cannot start ") + arguments[0] + ": " + std::strerror(rc)};
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    command_result result;
    char chunk[4096];
    ssize_t n;
    for (off_t offset = 0; (n = ::pread(output_fd, chunk, sizeof chunk, offset)) > 0; offset += n)
        result.output.append(chunk, static_cast<std::size_t>(n));
    ::close(output_fd);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
