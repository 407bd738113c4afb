// orvel -s over the host's own test suite (Debian's libpython3.11-testsuite,
// which scripts/setup.sh installs): every top-level file that converts
// parses back with orvel (-a), every refusal is one line that names the
// construct and its line, and nothing crashes. Files that the host itself
// cannot compile (bad syntax, bad coding) are counted apart. The outcome is
// printed as a table.
#include <gtest/gtest.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "codegen/ovgen.h"
#include "host/interpreter.h"

namespace {

namespace fs = std::filesystem;
namespace py = pybind11;

const fs::path kCorpus = "/usr/lib/python3.11/test";

std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Whether the host compiles `source` (the whole compiler, as running the
// file would: coding declarations, future imports, every check).
bool host_compiles(const std::string &source, const std::string &path) {
    orvel::host::ensure_started();
    try {
        py::module_::import("builtins").attr("compile")(py::bytes(source), path, "exec", 0, true);
        return true;
    } catch (const py::error_already_set &) {
        return false;
    }
}

struct Outcome {
    std::string file;
    bool host_rejects = false;
    bool converted = false;
    bool parses_back = false;
    std::string refusal;  // the construct, or the error's first line
    std::string fault;    // what went wrong, if anything did
};

// The construct named by a refusal line "ValueError: line N: <construct> has
// no orvel form", or nothing when the line has another form.
std::string construct_of(const std::string &line) {
    static const std::regex form(R"(ValueError: line [0-9]+: (.+) has no orvel form\n)");
    std::smatch m;
    return std::regex_match(line, m, form) ? m[1].str() : std::string();
}

Outcome convert_one(const fs::path &file, bool host_rejects, const orvel_test::TempDir &work) {
    Outcome o;
    o.file = file.filename().string();
    o.host_rejects = host_rejects;
    orvel_test::RunOptions opts;
    opts.timeout_ms = 120000;
    auto r = cli_test::orvel({"-s", file.string()}, opts);
    if (r.status != 0 && r.status != 1) {
        o.fault = "status " + std::to_string(r.status) + ": " + r.err;
        return o;
    }
    if (r.status == 1) {
        bool one_line = !r.err.empty() && r.err.find('\n') == r.err.size() - 1;
        o.refusal = construct_of(r.err);
        if (!one_line || !r.out.empty())
            o.fault = "not one error line: " + r.err;
        else if (o.refusal.empty() && !host_rejects)
            o.fault = "a refusal that names no construct: " + r.err;
        if (o.refusal.empty()) o.refusal = r.err.substr(0, r.err.find(':'));
        return o;
    }
    o.converted = true;
    if (r.out.compare(0, orvel::codegen::ovgen::kHeader.size(), orvel::codegen::ovgen::kHeader) != 0) {
        o.fault = "no header";
        return o;
    }
    std::string ov = work.write(file.stem().string() + ".ov", r.out);
    auto back = cli_test::orvel({"-a", ov}, opts);
    o.parses_back = back.status == 0 && back.err.empty();
    if (!o.parses_back && !host_rejects) o.fault = "does not parse back: " + back.err.substr(0, back.err.find('\n'));
    return o;
}

TEST(OvgenCorpus, EveryConvertedFileOfTheHostsTestSuiteParsesBack) {
    if (!fs::is_directory(kCorpus)) FAIL() << kCorpus << " is missing: install libpython3.11-testsuite";
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(kCorpus))
        if (entry.is_regular_file() && entry.path().extension() == ".py") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 500u);

    // The host's verdict first, on this thread (it holds the host).
    std::vector<bool> rejected(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        rejected[i] = !host_compiles(read_file(files[i]), files[i].string());

    // Then the conversions, on two workers.
    orvel_test::TempDir work;
    std::vector<Outcome> outcomes(files.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < files.size();) outcomes[i] = convert_one(files[i], rejected[i], work);
    };
    {
        py::gil_scoped_release released;
        std::thread a(worker), b(worker);
        a.join();
        b.join();
    }

    size_t host_rejects = 0, converted = 0, parse_back = 0, refused = 0;
    std::map<std::string, size_t> reasons;
    for (const Outcome &o : outcomes) {
        if (!o.fault.empty()) ADD_FAILURE() << o.file << ": " << o.fault;
        if (o.host_rejects) {
            ++host_rejects;
            continue;
        }
        if (o.converted) {
            ++converted;
            parse_back += o.parses_back ? 1 : 0;
        } else {
            ++refused;
            ++reasons[o.refusal];
        }
    }
    std::vector<std::pair<size_t, std::string>> by_count;
    for (const auto &[reason, count] : reasons) by_count.emplace_back(count, reason);
    std::sort(by_count.begin(), by_count.end(), [](const auto &x, const auto &y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    std::printf("orvel -s over %zu files of %s\n", files.size(), kCorpus.c_str());
    std::printf("  %5zu the host itself cannot compile\n", host_rejects);
    std::printf("  %5zu converted, %zu of them parse back\n", converted, parse_back);
    std::printf("  %5zu refused:\n", refused);
    for (const auto &[count, reason] : by_count) std::printf("        %5zu %s\n", count, reason.c_str());
    EXPECT_EQ(parse_back, converted);
}

}  // namespace
