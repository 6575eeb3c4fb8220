#pragma once

// Runs the built lumora-upload binary as a child process with its own environment and working
// folder, collecting stdout and stderr while it runs.

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"

extern char** environ;

namespace lumora::testing {

// Holds the complete output, since wait() fills it after both readers have ended.
struct CliResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class CliProcess {
  public:
    static constexpr int CANNOT_BIND_PERMISSIONS = 125;

    // `environment`: values to set (nullopt removes the variable) on top of this process's.
    // `on_terminal`: stdout is a pseudo-terminal instead of a pipe.
    // `bound_by_permissions`: file permission bits bind the program even when the tests run as
    // the superuser (it starts without the capabilities that override them); when they cannot be
    // given up, the program is not started and the exit code is CANNOT_BIND_PERMISSIONS.
    CliProcess(const std::vector<std::string>& arguments,
               const std::map<std::string, std::optional<std::string>>& environment,
               const std::filesystem::path& working_folder, bool on_terminal = false,
               bool bound_by_permissions = false) {
        std::map<std::string, std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const auto eq = text.find('=');
            if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
        }
        for (const auto& [name, value] : environment) {
            if (value) {
                env[name] = *value;
            } else {
                env.erase(name);
            }
        }
        std::vector<std::string> env_texts;
        for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
        std::vector<std::string> argv_texts = {cli_program().string()};
        argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());

        // Everything the child needs is ready before fork: it may not allocate.
        std::vector<char*> argv, envp;
        for (auto& text : argv_texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        for (auto& text : env_texts) envp.push_back(text.data());
        envp.push_back(nullptr);
        const std::string folder = working_folder.string();

        int out_pipe[2], err_pipe[2];
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        if (on_terminal) {
            // The terminal's master side takes the pipe's read end, its slave the write end.
            const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                throw std::runtime_error("no pseudo-terminal");
            const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
            termios mode{};
            tcgetattr(slave, &mode);
            mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no "\n" to "\r\n"
            tcsetattr(slave, TCSANOW, &mode);
            close(out_pipe[0]);
            close(out_pipe[1]);
            out_pipe[0] = master;
            out_pipe[1] = slave;
        }
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            close(out_pipe[0]);
            close(err_pipe[0]);
            close(out_pipe[1]);
            close(err_pipe[1]);
            if (chdir(folder.c_str()) != 0) _exit(127);
            if (bound_by_permissions && geteuid() == 0 &&
                (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                 prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
                _exit(CANNOT_BIND_PERMISSIONS);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_reader_ = std::thread([this, fd = out_pipe[0]] { drain(fd, out_); });
        err_reader_ = std::thread([this, fd = err_pipe[0]] { drain(fd, err_); });
    }

    // Destroying a std::thread that is still joinable ends the program, so the readers must be
    // joined through wait().
    ~CliProcess() {
        if (!finished_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

    // For use before wait() has reaped the child; afterwards the pid is no longer its own.
    void send(int signal_number) { kill(pid_, signal_number); }

    std::string out_so_far() {
        std::lock_guard lock(mutex_);
        return out_;
    }

    // Waits (bounded) until stdout holds the text.
    bool wait_for_out(const std::string& text,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
        // Polls to the limit even if the child ends earlier without writing the text.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (out_so_far().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits for the end (killing the process after the limit) and returns what it wrote.
    CliResult wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
        CliResult result;
        // A later call skips the reaping and returns the stored result again.
        if (!finished_) {
            const auto end = std::chrono::steady_clock::now() + limit;
            int status = 0;
            for (;;) {
                // WNOHANG returns 0 while the child runs, which leaves room to check the limit.
                const pid_t done = waitpid(pid_, &status, WNOHANG);
                if (done == pid_) break;
                if (std::chrono::steady_clock::now() > end) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            finished_ = true;
            // A death by signal becomes 128 plus its number: SIGKILL (9) gives 137, SIGINT (2)
            // gives 130.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            out_reader_.join();
            err_reader_.join();
        }
        // Locked after the joins: drain() needs this mutex to finish, so holding it earlier could
        // deadlock.
        std::lock_guard lock(mutex_);
        result.exit_code = exit_code_;
        result.out = out_;
        result.err = err_;
        return result;
    }

  private:
    void drain(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            // A closed pipe reads 0, while a pseudo-terminal whose slave side is closed reads -1
            // on Linux; both mean the end.
            if (got <= 0) break;
            std::lock_guard lock(mutex_);
            into.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
    }

    pid_t pid_ = -1;
    bool finished_ = false;
    int exit_code_ = -1;
    // Guards out_ and err_, which the readers write while the test's thread copies them.
    std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::thread out_reader_;
    std::thread err_reader_;
};

}  // namespace lumora::testing
