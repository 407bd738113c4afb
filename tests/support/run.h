// Helpers for tests that run the built `orvel` binary and compare its exit
// status, standard output and standard error exactly.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Starts a program with its three standard streams on pipes, feeds it input and drains both
// outputs from one poll loop, then reaps it and returns the collected bytes with its status. The
// options shape the child's directory and environment before the start, and its input and deadline
// during the loop. The temporary directory class is independent of this, but its path can serve as
// the child's working directory or hold its files.
extern char **environ;

namespace orvel_test {

struct RunResult {
    // A run killed at the deadline gives 137: 128 plus SIGKILL's 9.
    int status = -1;     // exit status; 128 + signal number when killed
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string input;                       // written to standard input
    std::string cwd;                         // working directory ("" = inherit)
    std::map<std::string, std::string> env;  // added to / overriding the environment
    int timeout_ms = 60000;  // a deadline against hanging, scaled by slowdown()
};

// How many times slower than a plain build the programs under test run:
// ORVEL_TEST_SLOWDOWN, which the sanitizer build sets; 1 otherwise.
inline int slowdown() {
    const char *s = std::getenv("ORVEL_TEST_SLOWDOWN");
    int n = s ? std::atoi(s) : 1;
    // Unset, zero, negative or non-numeric text all give 1, so the variable can lengthen a
    // deadline but never shorten it.
    return n > 1 ? n : 1;
}

// Runs `program` with `args` (not including argv[0]).
inline RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                             const RunOptions &opts = {}) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    // File actions run in order, so these closes must follow the dup2 calls. A child that kept the
    // write end of its own input pipe would never see end of file there.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&fa, fd);
    if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());

    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        // An inherited variable that the options override is dropped here, so its name does not
        // appear twice once the new value is added.
        if (eq != std::string::npos && opts.env.count(kv.substr(0, eq))) continue;
        envs.push_back(kv);
    }
    for (auto &[k, v] : opts.env) envs.push_back(k + "=" + v);
    std::vector<char *> envp;
    // These pointers refer into the strings of envs, which must not change until the spawn is
    // done.
    for (auto &s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent gives up the child's ends. If it held the write ends of the output pipes, the
    // reads below would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot spawn " + program);
    }

    RunResult r;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (opts.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large input could deadlock: the child may itself be stuck writing
        // output that nobody is reading yet.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // A child may exit without reading its input. The write then fails with an error instead of
    // ending the test process.
    signal(SIGPIPE, SIG_IGN);
    int open_outputs = 2;
    bool out_open = true, err_open = true;
    int waited = 0;
    while (open_outputs > 0) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        int n = poll(fds.data(), fds.size(), 100);
        if (n == 0) {
            // Only polls with no event count towards the deadline: with a limit of 250 ms, the
            // third silent poll brings the sum to 300 and kills the child.
            waited += 100;
            if (waited >= opts.timeout_ms * slowdown()) {
                kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (auto &p : fds) {
            if (!p.revents) continue;
            if (p.fd == in_fd) {
                ssize_t w = write(in_fd, opts.input.data() + written, opts.input.size() - written);
                if (w > 0) written += size_t(w);
                if (w < 0 || written == opts.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(p.fd, buf, sizeof buf);
            if (got > 0) {
                (p.fd == out_pipe[0] ? r.out : r.err).append(buf, size_t(got));
            } else {
                if (p.fd == out_pipe[0]) out_open = false;
                else err_open = false;
                // The loop ends when both outputs are closed, which need not be the moment the
                // child exits.
                --open_outputs;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
    return r;
}

// Runs the built orvel binary.
inline RunResult run_orvel(const std::vector<std::string> &args, const RunOptions &opts = {}) {
    return run_program(ORVEL_BIN, args, opts);
}

// A fresh temporary directory, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place, so afterwards the string holds the real name.
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvel-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken permissions away from the directory, which would block its
        // removal. The error code keeps both calls from throwing filesystem errors out of the
        // destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory when it died, while the other object still used it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string str() const { return path_.string(); }

    // Writes `content` to the file `name` (parents created) and returns its path.
    std::string write(const std::string &name, const std::string &content) const {
        auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f << content;
        return p.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace orvel_test
